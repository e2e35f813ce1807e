// Least-area point removal (Visvalingam-Whyatt) over a closed contour, and
// the sharing of a point budget by the area each extra point saves.
#include "tools/letters/simplify.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace letters {

namespace {

double triangle(point a, point b, point c) {
    return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

// Removes points by least area down to `count`, telling `removed` the area
// each removal costs (never less than the one before, so that a point is
// never cheaper than those removed to reach it).
template <typename F>
std::vector<bool> removeby(const contour& c, int count, F removed) {
    const int n = static_cast<int>(c.size());
    std::vector<int> prev(n), next(n);
    std::vector<bool> kept(n, true);
    for (int i = 0; i < n; i++) prev[i] = (i + n - 1) % n, next[i] = (i + 1) % n;
    double floor = 0;
    for (int left = n; left > count; left--) {
        int worst = -1;
        double least = std::numeric_limits<double>::max();
        for (int i = 0; i < n; i++) {
            if (!kept[i]) continue;
            const double a = triangle(c[prev[i]], c[i], c[next[i]]);
            if (a < least) least = a, worst = i;
        }
        floor = std::max(floor, least);
        removed(floor);
        kept[worst] = false;
        next[prev[worst]] = next[worst];
        prev[next[worst]] = prev[worst];
    }
    return kept;
}

}  // namespace

contour leastarea(const contour& c, int count) {
    if (static_cast<int>(c.size()) <= count) return c;
    const std::vector<bool> kept = removeby(c, count, [](double) {});
    contour out;
    for (size_t i = 0; i < c.size(); i++)
        if (kept[i]) out.push_back(c[i]);
    return out;
}

std::vector<int> sharepoints(const glyphshape& shape, int budget) {
    // lost[k][m]: the area lost in reducing contour k to m points.
    std::vector<std::vector<double>> lost;
    for (const contour& c : shape) {
        const int n = static_cast<int>(c.size());
        std::vector<double> l(n + 1, 0.0);
        int m = n;
        double sum = 0;
        removeby(c, 3, [&](double area) { sum += area, l[--m] = sum; });
        lost.push_back(l);
    }
    std::vector<int> share(shape.size(), 3);
    int left = budget - 3 * static_cast<int>(shape.size());
    while (left > 0) {
        int best = -1;
        double gain = 0;
        for (size_t k = 0; k < shape.size(); k++) {
            const int m = share[k];
            if (m + 1 >= static_cast<int>(lost[k].size())) continue;
            const double g = lost[k][m] - lost[k][m + 1];
            if (best < 0 || g > gain) best = static_cast<int>(k), gain = g;
        }
        if (best < 0) break;
        share[best]++;
        left--;
    }
    return share;
}

}  // namespace letters
