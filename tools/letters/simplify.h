// simplify.h: fewer points for a contour, and a budget shared among contours.
#pragma once

#include <vector>

#include "tools/letters/shape.h"

namespace letters {

// The contour reduced to `count` points by removing, one at a time, the
// point whose triangle with its two neighbours has the least area.
contour leastarea(const contour& c, int count);

// How many points each contour gets, `budget` in all and at least 3 each,
// spent where removing points by least area would lose the most area. The
// contours must number at most budget / 3.
std::vector<int> sharepoints(const glyphshape& shape, int budget);

}  // namespace letters
