// raster.h: pixel sets of a letter and their intersection over union.
//
// A grid of square pixels over one letter, `perunit` pixels a letter unit.
// The outline the program draws is filled by the even-odd rule, a pixel
// counting as inside when its centre is; the glyph is FreeType's own
// rendering of its outline at the same scale, a pixel counting as inside
// when at least half of it is covered.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/letters/face.h"
#include "tools/letters/shape.h"

namespace letters {

struct grid {
    double left, top, perunit;
    int width, height;
};

// A grid over the shape's bounds with `margin` units around them, `perunit`
// pixels a unit.
grid gridfor(const glyphshape& shape, double perunit = 2, double margin = 8);

// The glyph of `code` as FreeType renders it placed on the grid: one byte a
// pixel, 1 inside, rows from the top.
std::vector<uint8_t> glyphpixels(const fontface& font, unsigned code, const placement& place, const grid& g);

// Scores outlines against one fixed pixel set.
class scorer {
public:
    scorer(const grid& g, const std::vector<uint8_t>& pixels);
    // The intersection over union of the even-odd fill of the closed
    // contours, all filled together, with the pixel set. A cut that goes in
    // and out along the same edge adds nothing to an even-odd fill, so one
    // outline joined by cuts scores as its contours do.
    double iou(const glyphshape& shape) const;
    // A shape's fill counted row by row, so that a shape that differs from
    // it only between two heights is scored by filling those rows alone.
    struct filled {
        std::vector<long> perrow;  // per row: pixels inside, and of those in the set
        long inside = 0, both = 0;
    };
    filled fill(const glyphshape& shape) const;
    // The intersection over union of `changed`, whose edges differ from
    // those of the shape `base` was filled from only between the heights
    // top and bottom: the same as iou(changed).
    double iouchanged(const filled& base, const glyphshape& changed, double top, double bottom) const;
    const grid& area() const { return g; }
    // Where an outline's points may go: within a unit of the pixel set's
    // bounds, and on the grid (so every pixel it fills is counted).
    struct box {
        double left, top, right, bottom;
    };
    const box& room() const { return within; }

private:
    void count(const glyphshape& shape, int r0, int r1, long* inside, long* both, std::vector<long>* perrow) const;
    double ratio(long inside, long both) const;
    grid g;
    box within;
    std::vector<int> prefix;  // per row, width + 1 running counts
    long total = 0;
};

}  // namespace letters
