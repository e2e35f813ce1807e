// simplify.h: fewer points for a contour, and a budget shared among contours.
#pragma once

#include <vector>

#include "tools/letters/shape.h"

namespace letters {

// The contour reduced to `count` points by removing, one at a time, the
// point whose triangle with its two neighbours has the least area.
contour leastarea(const contour& c, int count);

// The contours reduced to `share[k]` points each by least area, as far as
// that keeps them clear (crossing.h): a removal whose new edge would meet
// another edge is passed over for the next least. A contour that cannot be
// reduced so far keeps more points than its share; false then.
bool leastareaclear(const glyphshape& shape, const std::vector<int>& share, glyphshape* reduced);

// How many points each contour gets, `budget` in all and at least 3 each,
// spent where removing points by least area would lose the most area. The
// contours must number at most budget / 3.
std::vector<int> sharepoints(const glyphshape& shape, int budget);

}  // namespace letters
