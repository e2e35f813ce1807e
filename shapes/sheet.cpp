// The alphabet sheet: each letter filled white on black about the middle of
// its cell, its points placed in whole pixels as the program places them.
#include "shapes/sheet.h"

#include <algorithm>
#include <cmath>

#include "display/canvas.h"
#include "display/png.h"

namespace velmora {

namespace {

constexpr double cellwidth = 150, cellheight = 200, margin = 25;  // in world units
constexpr uint8_t black = 0, white = 15;

// A point of the outline in whole pixels about the cell centre: scaled by
// zoom and stored as a float, then moved and truncated as the program does.
int64_t pixel(float coordinate, float zoom, double centre) {
    const float scaled = coordinate * zoom;
    return static_cast<int64_t>(std::trunc(scaled + centre));
}

void drawupright(canvas sheet, const letter* shape, float zoom, double cx, double cy) {
    const int count = shape->numpoints < maxdrawn ? shape->numpoints : maxdrawn;
    std::vector<int64_t> xy;
    for (int m = 0; m < count; m++) {
        xy.push_back(pixel(shape->points[m].x, zoom, cx));
        xy.push_back(pixel(shape->points[m].y, zoom, cy));
    }
    fillpolygon(sheet, count, xy.data(), white, white);
}

}  // namespace

std::vector<uint8_t> alphabetsheet(const letter* first, float zoom) {
    const int width = std::max(640, static_cast<int>(std::ceil((sheetcolumns * cellwidth + 2 * margin) * zoom)));
    const int height = std::max(480, static_cast<int>(std::ceil((sheetrows * cellheight + 2 * margin) * zoom)));
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
    const canvas sheet{pixels.data(), width, height, width};
    fillcanvas(sheet, black);

    const letter* shape = first;
    for (int n = 0; n < sheetcolumns * sheetrows && shape; n++, shape = shape->next) {
        const double cx = (margin + (n % sheetcolumns + 0.5) * cellwidth) * zoom;
        const double cy = (margin + (n / sheetcolumns + 0.5) * cellheight) * zoom;
        drawupright(sheet, shape, zoom, cx, cy);
    }
    return encodepalettepng(pixels.data(), width, height, width, palette, 16);
}

}  // namespace velmora
