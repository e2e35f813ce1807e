// shmpicture.cpp: the screen drawn into the Wayland window's pixels.
//
// Each screen row that changed is drawn once, as runs of equal pixels
// scaled along the row, into the first picture row it covers; the other
// rows it covers are copies of that one. Rows that did not change are not
// touched, so a key that changes a few rows costs a few rows.
#include "display/backends/window/shmpicture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "display/backends/window/fit.h"
#include "display/canvas.h"

namespace velmora {
namespace {

// A palette colour as a pixel of the window. Its top byte is unused
// (XRGB), but is set all ones all the same: a compositor that reads it as
// alpha (weston's pixman renderer) would otherwise show nothing.
uint32_t pixelof(uint8_t colour) { return 0xFF000000u | palette[colour & 15]; }

bool samerow(const uint8_t* a, const uint8_t* b, int row) {
    return a && b && std::memcmp(a + row * screenwidth, b + row * screenwidth, screenwidth) == 0;
}

// Adds picture rows [y, y + height) to the runs, joining it to the last run
// when they touch.
void addrows(std::vector<rowspan>* runs, int y, int height) {
    if (height <= 0) return;
    if (!runs->empty() && runs->back().y + runs->back().height == y) runs->back().height += height;
    else runs->push_back({y, height});
}

}  // namespace

std::vector<rowspan> drawpicture(uint32_t* picture, int width, int height, const uint8_t* pixels,
                                 const uint8_t* held) {
    const screenplace p = placescreen(width, height);
    const auto column = screenstarts<screenwidth>(p.width);
    const auto row = screenstarts<screenheight>(p.height);
    const size_t stride = static_cast<size_t>(width);
    std::vector<rowspan> changed;
    if (!held) {
        std::fill(picture, picture + stride * height, pixelof(0));
        changed.push_back({0, height});
    }
    for (int sy = 0; sy < screenheight; sy++) {
        const int y = p.y + row[sy], rows = row[sy + 1] - row[sy];
        if (rows == 0 || samerow(pixels, held, sy)) continue;
        uint32_t* line = picture + stride * y + p.x;
        const uint8_t* source = pixels + sy * screenwidth;
        for (int sx = 0; sx < screenwidth;) {
            const uint8_t colour = source[sx] & 15;
            int end = sx + 1;
            while (end < screenwidth && (source[end] & 15) == colour) end++;
            std::fill(line + column[sx], line + column[end], pixelof(colour));
            sx = end;
        }
        for (int r = 1; r < rows; r++) std::memcpy(line + stride * r, line, sizeof(uint32_t) * p.width);
        if (held) addrows(&changed, y, rows);
    }
    return changed;
}

std::vector<rowspan> changedrows(int width, int height, const uint8_t* a, const uint8_t* b) {
    const screenplace p = placescreen(width, height);
    const auto row = screenstarts<screenheight>(p.height);
    std::vector<rowspan> changed;
    for (int sy = 0; sy < screenheight; sy++)
        if (!samerow(a, b, sy)) addrows(&changed, p.y + row[sy], row[sy + 1] - row[sy]);
    return changed;
}

}  // namespace velmora
