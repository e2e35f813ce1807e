// shape.h: the plain records the letter tool works on.
//
// Coordinates are letter units: x to the right, y downward, about the
// letter's middle, capitals about 100 units tall (as letters.dat holds them).
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace letters {

struct point {
    double x, y;
};

// A closed contour: the last point joins the first.
using contour = std::vector<point>;

// One glyph as contours, each flattened finely.
using glyphshape = std::vector<contour>;

// Point i of contour k of a shape; named as an edge, the one from that
// point to the next.
struct place {
    size_t k, i;
};

// Twice the signed area of a closed contour (shoelace).
inline double twicearea(const contour& c) {
    double sum = 0;
    for (size_t i = 0, n = c.size(); i < n; i++) {
        const point& a = c[i];
        const point& b = c[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

inline double distance(point a, point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace letters
