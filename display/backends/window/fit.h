// fit.h: how large the window opens. The screen is shown at a whole
// factor, so that each of its pixels is a square of equal pixels; the
// window takes the largest factor at which it fits, with the frame that the
// window manager puts around it, into the part of the desktop that windows
// may take (the desktop less its panels and docks).
#pragma once

#include <algorithm>

#include "display/backend.h"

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

}  // namespace velmora
