/*
 * Computes where the picture goes and resamples the screen to that size. pixelarea and cellarea
 * both fit a 4:3 shape into the room and centre it, one counting pixels and the other cells;
 * scalenearest then fills a buffer of the chosen size.
 */
#include "display/backends/terminal/scale.h"

#include <algorithm>

namespace velmora {

picturearea pixelarea(int roomcols, int roomrows, int top, int cellwidth, int cellheight, int maxwidth,
                      int maxheight) {
    int64_t width = std::min<int64_t>(static_cast<int64_t>(roomcols) * cellwidth, largestpicturewidth);
    width = std::min<int64_t>(width, static_cast<int64_t>(roomrows) * cellheight * 4 / 3);
    width = std::min<int64_t>(width, largestpictureheight * 4 / 3);
    if (maxwidth > 0) width = std::min<int64_t>(width, maxwidth);
    if (maxheight > 0) width = std::min<int64_t>(width, static_cast<int64_t>(maxheight) * 4 / 3);
    // Makes the height a whole number. A room of 80 x 24 cells of 8 x 16 allows 640 across but 384
    // * 4 / 3 = 512 by height: 512 x 384, or 64 x 24 cells.
    width -= width % 4;
    picturearea a{};
    // Also catches a cell size of 0, before the divisions below.
    if (width < 4 || roomcols < 1 || roomrows < 1) return a;
    a.width = static_cast<int>(width);
    a.height = a.width / 4 * 3;
    a.cols = (a.width + cellwidth - 1) / cellwidth;
    a.rows = (a.height + cellheight - 1) / cellheight;
    a.left = (roomcols - a.cols) / 2;
    a.top = top + (roomrows - a.rows) / 2;
    return a;
}

picturearea cellarea(int roomcols, int roomrows, int top, int cellwidth, int cellheight) {
    picturearea a{};
    if (roomcols < 1 || roomrows < 1) return a;
    // cols * cellwidth : rows * cellheight = 4 : 3
    int64_t cols = std::min(roomcols, largestpicturecols);
    // Adding half the divisor rounds to nearest. With the same room, 80 columns want 30 rows; only
    // 24 fit, so the columns are worked back to 64.
    int64_t rows = (cols * cellwidth * 3 + 2 * cellheight) / (4 * cellheight);
    const int64_t fitrows = std::min(roomrows, largestpicturerows);
    if (rows > fitrows) {
        rows = fitrows;
        cols = (rows * cellheight * 4 + (3 * cellwidth) / 2) / (3 * cellwidth);
        // Rounding to nearest can go one past the room.
        cols = std::min<int64_t>(cols, std::min(roomcols, largestpicturecols));
    }
    if (cols < 1 || rows < 1) return a;
    a.cols = a.width = static_cast<int>(cols);
    a.rows = a.height = static_cast<int>(rows);
    a.left = (roomcols - a.cols) / 2;
    a.top = top + (roomrows - a.rows) / 2;
    return a;
}

std::vector<uint8_t> scalenearest(const uint8_t* source, int width, int height, int stride, int w, int h) {
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Source columns are the same for each row, so they are looked up once.
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; x++) columns[static_cast<std::size_t>(x)] = nearestsource(x, w, width);
    uint8_t* p = out.data();
    for (int y = 0; y < h; y++) {
        const uint8_t* row = source + static_cast<std::size_t>(nearestsource(y, h, height)) * stride;
        for (int x = 0; x < w; x++) *p++ = row[columns[static_cast<std::size_t>(x)]];
    }
    return out;
}

}  // namespace velmora
