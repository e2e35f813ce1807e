// web_views.cpp: the pictures of many views, one hash a picture, for the
// native build and the web build (run by node) to be compared line by line:
// their math libraries differ (glibc and musl), and this shows whether any
// picture does. Reads letters.dat from the current folder; a line of input
// is a text, a tab and its keys; every key's picture is one output line.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "display/backend.h"
#include "display/graphics.h"
#include "driver/letterfile.h"
#include "driver/viewloop.h"
#include "shapes/letters.h"

using namespace velmora;

int main() {
    textfile input = {std::fopen("letters.dat", "rt"), false};
    if (!input.stream) return 2;
    const letter* first = loadletters(&input);
    std::fclose(input.stream);
    if (!first) return 2;
    setfillstyle(SOLID_FILL, WHITE);
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t tab = line.find('\t');
        const std::string text = line.substr(0, tab), keys = line.substr(tab + 1);
        viewstate view = startview;
        view.middle = {319, 239};
        for (char c : keys) {
            cleardevice();
            applykey(static_cast<signed char>(c), &view);
            put3dtext(text.c_str(), first, &view.offset, &view.rotation, &view.middle, view.zoom, view.aspect);
            uint64_t hash = 1469598103934665603u;  // FNV-1a over the pixels
            for (uint8_t p : currentscreen().pixels) hash = (hash ^ p) * 1099511628211u;
            std::printf("%016llx\n", static_cast<unsigned long long>(hash));
        }
    }
    return 0;
}
