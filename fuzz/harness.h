// harness.h: what the fuzz targets run on each input, shared with the
// regression tests that replay the inputs they once failed on.
//
// lettersinput: the bytes as letters.dat through loadletters, then every
// letter of the list drawn in a few views, and the whole alphabet drawn as a
// text by the fast path and by the step-by-step one, which must agree.
//
// keysinput: the bytes up to the first zero as the text, the rest as keys,
// run through the key loop on the headless screen with the project's
// letters.dat; the last picture must agree with the step-by-step path's.
//
// Each gives false when the two paths disagree; a crash or a sanitizer
// report is a failure of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/backend.h"
#include "display/graphics.h"
#include "driver/viewloop.h"
#include "shapes/fastdraw.h"
#include "shapes/letters.h"

namespace velmora::fuzzing {

// Graphics up once, headless, no frames kept.
inline bool graphicsup() {
    static const bool up = [] {
        setenv("VELMORA_DISPLAY", "headless", 1);
        unsetenv("VELMORA_FRAMES");
        int16_t driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        setfillstyle(SOLID_FILL, WHITE);
        return graphresult() == grOk;
    }();
    return up;
}

inline viewstate centred(viewstate v) {
    v.middle = {static_cast<float>(getmaxx() / 2), static_cast<float>(getmaxy() / 2)};
    return v;
}

// The picture of the text by both paths; true when they agree.
inline bool bothpathsagree(const char* text, const letter* first, const viewstate& v) {
    static uint8_t fast[screenwidth * screenheight];
    cleardevice();
    put3dtextfast(text, first, &v.offset, &v.rotation, &v.middle, v.zoom, v.aspect);
    std::memcpy(fast, currentscreen().pixels, sizeof fast);
    cleardevice();
    put3dtextplain(text, first, &v.offset, &v.rotation, &v.middle, v.zoom, v.aspect);
    return std::memcmp(fast, currentscreen().pixels, sizeof fast) == 0;
}

inline void givebackletters(letter* list) {
    while (list) {
        letter* next = list->next;
        std::free(list->points);
        std::free(list);
        list = next;
    }
}

inline bool lettersinput(const uint8_t* data, std::size_t size) {
    if (!graphicsup()) return false;
    std::FILE* stream = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
    if (!stream) return true;
    textfile input = {stream, false};
    letter* list = loadletters(&input);
    std::fclose(stream);
    if (!list) return true;

    viewstate views[3] = {centred(startview), centred(startview), centred(startview)};
    views[1].rotation = {0.6f, 0.4f, 0.2f};
    views[1].zoom = 0.5f;
    views[1].aspect = 0.003f;
    views[2].rotation = {-1.4f, 2.2f, 0.2f};
    views[2].zoom = 3.0f;
    bool agree = true;
    for (const viewstate& v : views) {
        for (const letter* l = list; l; l = l->next) {
            const _3dcoords place = {0, 0, 0};
            drawletter(l, &place, &v.rotation, &v.middle, v.zoom, v.aspect);
        }
        agree = agree && bothpathsagree("AbCdEfGhIjKlMnOpQrStUvWxYz HELLO", list, v);
    }
    givebackletters(list);
    return agree;
}

inline const letter* projectletters() {
    static const letter* list = [] {
        const std::string path = std::string(VELMORA_SOURCE_DIR) + "/letters.dat";
        textfile input = {std::fopen(path.c_str(), "r"), false};
        const letter* l = input.stream ? loadletters(&input) : nullptr;
        if (input.stream) std::fclose(input.stream);
        return l;
    }();
    return list;
}

// Keys beyond this many are not used: every key is one redraw.
constexpr std::size_t mostkeys = 120;

inline bool keysinput(const uint8_t* data, std::size_t size) {
    if (!graphicsup() || !projectletters()) return false;
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t textsize = strnlen(bytes, size);
    const std::string text(bytes, textsize);
    const std::size_t keysat = textsize < size ? textsize + 1 : size;
    const std::size_t keys = size - keysat < mostkeys ? size - keysat : mostkeys;

    viewstate v = centred(startview);
    setheadlesskeys(bytes + keysat, keys);
    viewloop(text.c_str(), projectletters(), &v);
    setheadlesskeys(nullptr, 0);
    return bothpathsagree(text.c_str(), projectletters(), v);
}

}  // namespace velmora::fuzzing
