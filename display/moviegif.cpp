// moviegif.cpp: the movie as an animated GIF, written by giflib.
//
// The screen's 640 x 480 with its 16 colours as the global colour table;
// the NETSCAPE2.0 application extension makes it loop for ever. The first
// frame is the whole screen; each later one only the rectangle in which it
// differs from the frame before, drawn over it (disposal: leave in place).
// A picture equal to the one before is no frame of its own: its time is
// added to that frame's. A frame's delay is known when the next different
// picture comes, so one picture waits (`pending`) beside the last one
// written (`written`): three screens of memory, whatever the run's length.
#include <gif_lib.h>

#include <cmath>
#include <cstring>

#include "display/canvas.h"
#include "display/graphics.h"
#include "display/movie.h"

namespace velmora {

struct gifmovie {
    GifFileType* file = nullptr;
    movieoutput* out = nullptr;
    std::vector<uint8_t> written, pending;  // screens of pixels, empty until there is one
    int64_t start = 0, length = 0;          // when the pending picture begins and how long it lasts, ms
    bool first = true;                      // nothing written yet
};

void gifdeleter::operator()(gifmovie* m) const {
    if (m->file) EGifCloseFile(m->file, nullptr);
    delete m;
}

namespace {

constexpr int pixels = screenwidth * screenheight;
constexpr int64_t longestdelay = 65535;  // hundredths of a second, the most a frame's 16 bits hold

int writegif(GifFileType* file, const GifByteType* bytes, int count) {
    auto* out = static_cast<movieoutput*>(file->UserData);
    putbytes(out, bytes, static_cast<std::size_t>(count));
    return out->error ? 0 : count;
}

bool refused(GifFileType* file, std::string* why) {
    *why = GifErrorString(file->Error);
    return false;
}

struct rectangle {
    int left, top, width, height;
};

// Where `now` differs from `before`; empty (width 0) when nowhere.
rectangle changed(const uint8_t* before, const uint8_t* now) {
    int top = 0, bottom = screenheight;
    auto row = [](const uint8_t* p, int y) { return p + y * screenwidth; };
    while (top < bottom && std::memcmp(row(before, top), row(now, top), screenwidth) == 0) top++;
    while (bottom > top && std::memcmp(row(before, bottom - 1), row(now, bottom - 1), screenwidth) == 0) bottom--;
    if (top == bottom) return {0, 0, 0, 0};
    int left = screenwidth, right = 0;
    for (int y = top; y < bottom; y++) {
        const uint8_t *a = row(before, y), *b = row(now, y);
        int l = 0, r = screenwidth;
        while (l < r && a[l] == b[l]) l++;
        while (r > l && a[r - 1] == b[r - 1]) r--;
        if (l < r) left = std::min(left, l), right = std::max(right, r);
    }
    return {left, top, right - left, bottom - top};
}

bool putframe(gifmovie* m, const uint8_t* picture, rectangle r, int delay, std::string* why) {
    GraphicsControlBlock control = {DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(m->file, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK ||
        EGifPutImageDesc(m->file, r.left, r.top, r.width, r.height, false, nullptr) != GIF_OK)
        return refused(m->file, why);
    for (int y = r.top; y < r.top + r.height; y++)
        if (EGifPutLine(m->file, const_cast<uint8_t*>(picture + y * screenwidth + r.left), r.width) != GIF_OK)
            return refused(m->file, why);
    return true;
}

// Hundredths of a second from the start of the movie, rounded: a frame's
// delay is the difference of its end's and its start's, so that rounding
// never adds up over a long run.
int64_t hundredths(int64_t ms) { return (ms + 5) / 10; }

// The pending picture as the next frame, and then the written one.
bool writepending(gifmovie* m, std::string* why) {
    const rectangle whole = {0, 0, screenwidth, screenheight};
    rectangle r = m->first ? whole : changed(m->written.data(), m->pending.data());
    if (r.width == 0) r = {0, 0, 1, 1};  // equal pictures with too long a time for one frame
    int64_t delay = hundredths(m->start + m->length) - hundredths(m->start);
    // A time longer than a frame holds goes on in frames of one unchanged pixel.
    for (;; r = {0, 0, 1, 1}) {
        const int64_t now = std::min(delay, longestdelay);
        if (!putframe(m, m->pending.data(), r, static_cast<int>(now), why)) return false;
        delay -= now;
        if (delay == 0) break;
    }
    m->written.swap(m->pending);
    m->first = false;
    return true;
}

}  // namespace

bool gifbegin(std::unique_ptr<gifmovie, gifdeleter>* made, movieoutput* out, std::string* why) {
    made->reset(new gifmovie);
    gifmovie* m = made->get();
    m->out = out;
    int error = 0;
    m->file = EGifOpen(out, writegif, &error);
    if (!m->file) {
        *why = GifErrorString(error);
        return false;
    }
    GifColorType colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = {static_cast<GifByteType>(palette[i] >> 16), static_cast<GifByteType>(palette[i] >> 8),
                      static_cast<GifByteType>(palette[i])};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    if (!map) {
        *why = GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM);
        return false;
    }
    EGifSetGifVersion(m->file, true);
    const bool head = EGifPutScreenDesc(m->file, screenwidth, screenheight, 4, BLACK, map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever: NETSCAPE2.0, sub-block 1, a repeat count of 0.
    static const GifByteType loop[3] = {1, 0, 0};
    if (!head || EGifPutExtensionLeader(m->file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(m->file, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(m->file, sizeof loop, loop) != GIF_OK || EGifPutExtensionTrailer(m->file) != GIF_OK)
        return refused(m->file, why);
    m->written.assign(pixels, BLACK);
    m->pending.reserve(pixels);
    return !out->error;
}

bool gifcopy(const gifmovie& from, std::unique_ptr<gifmovie, gifdeleter>* copy, movieoutput* out, std::string* why) {
    // A new file, its head written again into a scratch output and dropped
    // (`out` begins with the same head), then writing on into `out`.
    movieoutput head;
    if (!gifbegin(copy, &head, why)) return false;
    gifmovie* m = copy->get();
    m->file->UserData = out;
    m->out = out;
    m->written = from.written;
    m->pending = from.pending;
    m->start = from.start;
    m->length = from.length;
    m->first = from.first;
    return true;
}

bool gifpicture(gifmovie* m, const screen& s, int64_t previousms, std::string* why) {
    if (!m->pending.empty()) {
        m->length += previousms;
        if (std::memcmp(m->pending.data(), s.pixels, pixels) == 0) return true;
        if (!writepending(m, why)) return false;
        m->start += m->length;
        m->length = 0;
    }
    m->pending.assign(s.pixels, s.pixels + pixels);
    return !m->out->error;
}

bool gifend(gifmovie* m, int64_t lastms, std::string* why) {
    if (!m->pending.empty()) {
        m->length += lastms;
        if (!writepending(m, why)) return false;
    }
    int error = 0;
    const int closed = EGifCloseFile(m->file, &error);
    m->file = nullptr;
    if (closed != GIF_OK) {
        *why = GifErrorString(error);
        return false;
    }
    return !m->out->error;
}

}  // namespace velmora
