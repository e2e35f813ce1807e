// scale.h: where the picture goes in the terminal, and the screen scaled to
// it by nearest pixel.
//
// The screen is 640 x 480 palette indices. In a pixel form (sixel, kitty) the
// picture is exactly 4:3 in pixels: its width a multiple of 4, its height
// three quarters of it. It is as large as the room below the console text
// allows, never larger than the terminal takes (the largest sixel it says it
// shows) and never larger than a fixed bound, so that memory and bytes stay
// small on any terminal; it is centred in whole cells. In character cells
// the picture is as many cells as fit at 4:3 of the cells' own shape, also
// bounded, and centred.
//
// The screen is scaled by nearest pixel (nearest.h).
#pragma once

#include <cstdint>
#include <vector>

#include "display/backends/nearest.h"

namespace velmora {

// The largest picture in a pixel form, and in character cells.
constexpr int largestpicturewidth = 1920, largestpictureheight = 1440;
constexpr int largestpicturecols = 400, largestpicturerows = 200;

struct picturearea {
    int left, top;        // cells, from the top left of the terminal
    int cols, rows;       // cells it covers
    int width, height;    // pixels in a pixel form; in character cells, cols and rows
    bool operator==(const picturearea&) const = default;
};

// The room for the picture in cells (starting at row `top`), the terminal's
// cell size in pixels, and the largest graphic it takes (0: no limit). A
// picture of width 0 when there is no room.
picturearea pixelarea(int roomcols, int roomrows, int top, int cellwidth, int cellheight, int maxwidth,
                      int maxheight);
picturearea cellarea(int roomcols, int roomrows, int top, int cellwidth, int cellheight);

// `source` (width x height, rows `stride` apart) scaled to w x h.
std::vector<uint8_t> scalenearest(const uint8_t* source, int width, int height, int stride, int w, int h);

}  // namespace velmora
