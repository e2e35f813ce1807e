// fit.h: how large the window opens, and where the screen goes in it. The
// screen is shown at a whole factor, so that each of its pixels is a square
// of equal pixels; the window takes the largest factor at which it fits,
// with the frame that the window manager puts around it, into the part of
// the desktop that windows may take (the desktop less its panels and docks).
// Both window systems place the screen in the window alike (placescreen,
// screenstarts).
#pragma once

#include <algorithm>
#include <array>

#include "display/backend.h"
#include "display/backends/nearest.h"

namespace velmora {

// The frame around a window's picture, in pixels on each side.
struct frameborders {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The largest whole factor at which the screen, framed, fits `width` x
// `height`; 1 when not even that fits.
constexpr int windowfactor(int width, int height, frameborders frame = {}) {
    const int across = (width - frame.left - frame.right) / screenwidth;
    const int down = (height - frame.top - frame.bottom) / screenheight;
    return std::max(1, std::min(across, down));
}

struct screenplace {
    int x, y, width, height;
};

// Where the screen goes in a picture of w x h pixels: the largest whole
// multiple of it that fits, or, when w x h is smaller than the screen, the
// largest size of the same shape that fits; centred either way.
inline screenplace placescreen(int w, int h) {
    const int factor = std::min(w / screenwidth, h / screenheight);
    int dw, dh;
    if (factor >= 1) {
        dw = screenwidth * factor;
        dh = screenheight * factor;
    } else if (w * screenheight <= h * screenwidth) {
        dw = w;
        dh = std::max(1, w * screenheight / screenwidth);
    } else {
        dh = h;
        dw = std::max(1, h * screenwidth / screenheight);
    }
    return {(w - dw) / 2, (h - dh) / 2, dw, dh};
}

// Where each screen column (row) begins in a placed picture `length` pixels
// long: picture pixel p shows the screen pixel nearest to it (nearest.h), so
// screen pixel i covers the pixels from at[i] up to at[i + 1] (none when the
// picture is smaller than the screen).
template <int screenlength>
std::array<int, screenlength + 1> screenstarts(int length) {
    std::array<int, screenlength + 1> at;
    int next = 0;
    for (int p = 0; p < length; p++) {
        const int shown = nearestsource(p, length, screenlength);
        while (next <= shown) at[next++] = p;
    }
    while (next <= screenlength) at[next++] = length;
    return at;
}

}  // namespace velmora
