// raster.h: pixel sets of a letter and their intersection over union.
//
// A grid of square pixels over one letter, `perunit` pixels a letter unit.
// The outline the program draws is filled by the even-odd rule, a pixel
// counting as inside when its centre is; the glyph is FreeType's own
// rendering of its outline at the same scale, a pixel counting as inside
// when at least half of it is covered.
#pragma once

#include <cstdint>
#include <utility>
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

// The glyph of `code` as FreeType renders it placed on the grid, one byte a
// pixel, rows from the top: how much of each pixel it covers (0 to 255),
// and the pixel set (1 where at least half is).
std::vector<uint8_t> glyphcoverage(const fontface& font, unsigned code, const placement& place, const grid& g);
std::vector<uint8_t> glyphpixels(const fontface& font, unsigned code, const placement& place, const grid& g);
std::vector<uint8_t> pixelset(std::vector<uint8_t> coverage);

// Scores outlines against one fixed pixel set. An outline's fill is counted
// row by row at the pixel centres' height, either by the pixel centres it
// holds, against the pixel set (`across` centres), or by how much of each
// pixel its span along the row covers, against how much of it the glyph
// covers (`across` spans; a pixel's overlap the lesser of the two shares,
// as if both lay at the same side of it). Counted by centres, a point moved
// a little changes the score by whole pixels or not at all, and a search on
// it settles where edges merely catch centres, or meet the pixel set's
// steps rather than the glyph's edges; counted by spans, the score moves
// with the points across, and the search settles where the edges fit.
class scorer {
public:
    enum class sampling { centres, spans };
    // `coverage`, 0 to 255 a pixel, counted by spans where it is given;
    // else the pixel set covers its pixels whole.
    scorer(const grid& g, const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& coverage = {},
           sampling across = sampling::centres);
    // Counted by centres, each pixel counting as many times as its weight
    // (one a pixel, rows from the top) in the intersection and the union
    // alike: a pixel of weight 4 is worth four of weight 1, in or out.
    struct weights {
        std::vector<uint8_t> each;
    };
    scorer(const grid& g, const std::vector<uint8_t>& pixels, const weights& weighed);
    // The intersection over union of the even-odd fill of the closed
    // contours, all filled together, with the pixel set. A cut that goes in
    // and out along the same edge adds nothing to an even-odd fill, so one
    // outline joined by cuts scores as its contours do.
    double iou(const glyphshape& shape) const;
    // A shape's fill counted row by row, so that a shape that differs from
    // it only between two heights is scored by filling those rows alone.
    struct filled {
        std::vector<double> perrow;  // per row: pixels inside, and of those in the set
        double inside = 0, both = 0;
    };
    filled fill(const glyphshape& shape) const;
    // The intersection over union of `changed`, whose edges differ from
    // those of the shape `base` was filled from only between the heights
    // top and bottom: the same as iou(changed).
    double iouchanged(const filled& base, const glyphshape& changed, double top, double bottom) const;
    // Counted by centres, a fill kept pixel by pixel, so that a move is
    // scored by the pixels it turns over alone: those between the edges it
    // takes away and those it puts in their place.
    struct bits {
        std::vector<uint8_t> in;
        double inside = 0, both = 0;
    };
    bits fillbits(const glyphshape& shape) const;
    struct segment {
        point a, b;
    };
    // The intersection over union once every pixel is turned over whose row
    // crosses an odd number of the segments at or left of its centre (the
    // edges before a move and after it, each once), turned over in `*f` too
    // where `keep`.
    double turned(bits* f, const std::vector<segment>& edges, bool keep) const;
    sampling counting() const { return across; }
    const grid& area() const { return g; }
    // Where an outline's points may go: within a unit of the pixel set's
    // bounds, and on the grid (so every pixel it fills is counted).
    struct box {
        double left, top, right, bottom;
    };
    const box& room() const { return within; }

private:
    struct rowcrossings {
        int r0;
        std::vector<int> start;  // row j's crossings are x[start[j - r0]] to x[start[j - r0 + 1]]
        std::vector<double> x;
        const double* first(int j) const { return x.data() + start[j - r0]; }
        const double* last(int j) const { return x.data() + start[j - r0 + 1]; }
    };
    rowcrossings crossingsof(const std::vector<segment>& edges, int r0, int r1) const;
    static std::vector<segment> edgesof(const glyphshape& shape);
    void count(const glyphshape& shape, int r0, int r1, double* inside, double* both, std::vector<double>* perrow) const;
    double ratio(double inside, double both) const;
    // Counted by centres: the pixels from..to - 1 of row j, weighted, and
    // those of them in the set.
    double pixelsin(int j, int from, int to) const;
    double setpixelsin(int j, int from, int to) const;
    grid g;
    sampling across;
    box within;
    std::vector<int> prefix;  // per row, width + 1 running counts
    long total = 0;
    // Weighted: per row, width + 1 running sums of the weights, and of
    // those of the pixel set's pixels; their total.
    std::vector<int> weightprefix, weightsetprefix;
    long weightedtotal = 0;
    std::vector<double> coverprefix;  // counted by spans: per row, width + 1 running sums of coverage
    double covertotal = 0;
};

}  // namespace letters
