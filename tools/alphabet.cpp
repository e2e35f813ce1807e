// alphabet: draws every letter of a letter shape file upright on one sheet,
// as the program draws it in its start view (no turn, depth 0), 13 letters a
// row, and writes the sheet as a PNG.
//
//   alphabet [letters.dat [docs/alphabet.png [zoom]]]
//
// zoom is pixels per world unit (1 by default); the cells grow with it, and
// the sheet is never smaller than the 640 x 480 screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/canvas.h"
#include "display/png.h"
#include "shapes/letters.h"

using namespace velmora;

namespace {

constexpr int columns = 13, rows = 2;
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

bool writefile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const char* inpath = argc > 1 ? argv[1] : "letters.dat";
    const char* outpath = argc > 2 ? argv[2] : "docs/alphabet.png";
    const float zoom = argc > 3 ? std::strtof(argv[3], nullptr) : 1.0f;
    if (!(zoom > 0.0f && zoom <= 20.0f)) {
        std::fprintf(stderr, "alphabet: zoom must lie in (0, 20]\n");
        return 2;
    }

    std::FILE* file = std::fopen(inpath, "rb");
    if (!file) {
        std::fprintf(stderr, "alphabet: cannot open %s\n", inpath);
        return 1;
    }
    textfile input{file, false};
    const letter* first = loadletters(&input);
    std::fclose(file);
    if (!first) {
        std::fprintf(stderr, "alphabet: %s holds no letter list\n", inpath);
        return 1;
    }

    const int width = std::max(640, static_cast<int>(std::ceil((columns * cellwidth + 2 * margin) * zoom)));
    const int height = std::max(480, static_cast<int>(std::ceil((rows * cellheight + 2 * margin) * zoom)));
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
    const canvas sheet{pixels.data(), width, height, width};
    fillcanvas(sheet, black);

    const letter* shape = first;
    for (int n = 0; n < columns * rows && shape; n++, shape = shape->next) {
        const double cx = (margin + (n % columns + 0.5) * cellwidth) * zoom;
        const double cy = (margin + (n / columns + 0.5) * cellheight) * zoom;
        drawupright(sheet, shape, zoom, cx, cy);
    }

    if (!writefile(outpath, encodepalettepng(pixels.data(), width, height, width, palette, 16))) {
        std::fprintf(stderr, "alphabet: cannot write %s\n", outpath);
        return 1;
    }
    return 0;
}
