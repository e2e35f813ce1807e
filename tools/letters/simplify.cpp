// Least-area point removal (Visvalingam-Whyatt) over a closed contour, and
// the sharing of a point budget by the area each extra point saves.
#include "tools/letters/simplify.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "tools/letters/crossing.h"

namespace letters {

namespace {

double triangle(point a, point b, point c) {
    return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

// Removes points by least area down to `count`, telling `removed` the area
// each removal costs (never less than the one before, so that a point is
// never cheaper than those removed to reach it). The least triangle is taken
// from a heap, the one of the lowest place among equals; a triangle whose
// neighbours have changed since it was put there is passed over, its new
// one being there too.
template <typename F>
std::vector<bool> removeby(const contour& c, int count, F removed) {
    const int n = static_cast<int>(c.size());
    std::vector<int> prev(n), next(n), version(n, 0);
    std::vector<bool> kept(n, true);
    struct entry {
        double area;
        int i, version;
        bool operator>(const entry& o) const { return area != o.area ? area > o.area : i > o.i; }
    };
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> heap;
    auto put = [&](int i) { heap.push({triangle(c[prev[i]], c[i], c[next[i]]), i, ++version[i]}); };
    for (int i = 0; i < n; i++) prev[i] = (i + n - 1) % n, next[i] = (i + 1) % n;
    for (int i = 0; i < n; i++) put(i);
    double floor = 0;
    for (int left = n; left > count;) {
        const entry e = heap.top();
        heap.pop();
        if (!kept[e.i] || e.version != version[e.i]) continue;
        floor = std::max(floor, e.area);
        removed(floor);
        kept[e.i] = false;
        next[prev[e.i]] = next[e.i];
        prev[next[e.i]] = prev[e.i];
        left--;
        if (left > count) put(prev[e.i]), put(next[e.i]);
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

bool leastareaclear(const glyphshape& shape, const std::vector<int>& share, glyphshape* reduced) {
    // Every contour as a ring of the points it keeps; all are reduced
    // together, the least triangle of any contour still above its share
    // removed first, so that each new edge is checked against the others as
    // they stand.
    struct ring {
        std::vector<int> prev, next;
        std::vector<bool> kept, passed;  // passed: its removal would meet an edge
        int left;
    };
    std::vector<ring> rings;
    for (const contour& c : shape) {
        const int n = static_cast<int>(c.size());
        ring r{std::vector<int>(n), std::vector<int>(n), std::vector<bool>(n, true), std::vector<bool>(n, false), n};
        for (int i = 0; i < n; i++) r.prev[i] = (i + n - 1) % n, r.next[i] = (i + 1) % n;
        rings.push_back(r);
    }
    // Whether the edge that removing point i of contour k leaves keeps clear
    // of every other edge standing.
    auto removable = [&](size_t k, int i) {
        const point a = shape[k][rings[k].prev[i]], b = shape[k][rings[k].next[i]];
        for (size_t l = 0; l < shape.size(); l++) {
            const ring& r = rings[l];
            for (int j = 0; j < static_cast<int>(shape[l].size()); j++) {
                if (!r.kept[j] || (l == k && (j == i || j == rings[k].prev[i]))) continue;
                if (!edgesclear(a, b, shape[l][j], shape[l][r.next[j]])) return false;
            }
        }
        return true;
    };
    for (;;) {
        size_t wk = 0;
        int worst = -1;
        double least = std::numeric_limits<double>::max();
        for (size_t k = 0; k < shape.size(); k++) {
            const ring& r = rings[k];
            if (r.left <= share[k]) continue;
            for (int i = 0; i < static_cast<int>(shape[k].size()); i++) {
                if (!r.kept[i] || r.passed[i]) continue;
                const double t = triangle(shape[k][r.prev[i]], shape[k][i], shape[k][r.next[i]]);
                if (t < least) least = t, worst = i, wk = k;
            }
        }
        if (worst < 0) break;
        ring& r = rings[wk];
        if (!removable(wk, worst)) {
            r.passed[worst] = true;
            continue;
        }
        r.kept[worst] = false;
        r.next[r.prev[worst]] = r.next[worst];
        r.prev[r.next[worst]] = r.prev[worst];
        // What was passed over may be clear of the edges now standing.
        for (ring& other : rings) std::fill(other.passed.begin(), other.passed.end(), false);
        r.left--;
    }
    reduced->clear();
    bool reached = true;
    for (size_t k = 0; k < shape.size(); k++) {
        contour out;
        for (size_t i = 0; i < shape[k].size(); i++)
            if (rings[k].kept[i]) out.push_back(shape[k][i]);
        reached = reached && static_cast<int>(out.size()) <= share[k];
        reduced->push_back(out);
    }
    return reached;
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
