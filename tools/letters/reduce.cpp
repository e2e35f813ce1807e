// Bounding the search's work by the glyph's size: the search's steps take
// time that grows with the square or the cube of the points and contours
// (the clearance checks of least-area removal above all), so a glyph of
// thousands of contours or tens of thousands of points is first reduced to
// the size of a glyph of an ordinary face.
#include "tools/letters/reduce.h"

#include <algorithm>

#include "tools/letters/simplify.h"

namespace letters {

size_t pointcount(const glyphshape& glyph) {
    size_t points = 0;
    for (const contour& c : glyph) points += c.size();
    return points;
}

glyphshape bounded(const glyphshape& glyph) {
    glyphshape out(glyph.begin(), glyph.begin() + static_cast<long>(std::min(glyph.size(), mostcontours)));
    const size_t points = pointcount(out);
    if (points <= mostpoints) return out;
    for (contour& c : out) {
        const size_t share = std::max<size_t>(8, c.size() * reducedpoints / points);
        c = leastarea(c, static_cast<int>(share));
    }
    return out;
}

}  // namespace letters
