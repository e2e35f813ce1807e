// fewest.h: the contour of so many points that lies closest to a finer one.
#pragma once

#include <vector>

#include "tools/letters/shape.h"

namespace letters {

// For every count from 3 to `most`, the contour of that many of the
// contour's own points whose edges lie closest to it (by the area between
// each edge and the stretch of contour it stands for), and that area.
struct fewestpoints {
    std::vector<contour> bycount;  // [n]: n points; empty below 3
    std::vector<double> area;      // [n]: the area it misses
};
fewestpoints fewest(const contour& c, int most);

// How many points each contour gets, `budget` in all and at least 3 each,
// so that the areas missed add up to the least.
std::vector<int> sharefewest(const std::vector<fewestpoints>& contours, int budget);

}  // namespace letters
