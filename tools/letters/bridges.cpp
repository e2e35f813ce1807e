// Joining contours: a spanning tree of the shortest cuts between points of
// different contours, then one walk around it. Walking a contour from the
// point where its cut arrives, every cut met on the way is gone out along,
// its contour walked whole, and come back along. Contours that share a point
// are joined there, at no cost: the outline passes that point twice.
#include "tools/letters/bridges.h"

#include <cmath>
#include <functional>
#include <limits>

#include "tools/letters/crossing.h"

namespace letters {

namespace {

struct cut {
    size_t from, fromindex, to, toindex;  // contour and point at each end
};

}  // namespace

contour joincontours(const glyphshape& shape) {
    if (shape.empty()) return {};
    size_t first = 0;
    for (size_t k = 1; k < shape.size(); k++)
        if (std::fabs(twicearea(shape[k])) > std::fabs(twicearea(shape[first]))) first = k;

    std::vector<bool> joined(shape.size(), false);
    joined[first] = true;
    std::vector<cut> cuts;
    glyphshape walls = shape;  // the contours and the cuts made so far, which a cut must keep clear of
    for (size_t added = 1; added < shape.size(); added++) {
        cut best{};
        double shortest = std::numeric_limits<double>::max();
        bool clean = false;  // whether `best` keeps clear of every edge
        for (size_t a = 0; a < shape.size(); a++) {
            if (!joined[a]) continue;
            for (size_t b = 0; b < shape.size(); b++) {
                if (joined[b]) continue;
                for (size_t i = 0; i < shape[a].size(); i++)
                    for (size_t j = 0; j < shape[b].size(); j++) {
                        const double length = distance(shape[a][i], shape[b][j]);
                        if (clean && length >= shortest) continue;
                        // Contours that pinch (share a point) are joined there,
                        // by a cut of no length.
                        const bool free = length == 0 || cutclear(walls, shape[a][i], shape[b][j]);
                        if ((free && !clean) || (free == clean && length < shortest))
                            best = {a, i, b, j}, shortest = length, clean = free;
                    }
            }
        }
        joined[best.to] = true;
        cuts.push_back(best);
        if (shortest > 0) walls.push_back({shape[best.from][best.fromindex], shape[best.to][best.toindex]});
    }

    // Each contour is walked one way round (`way` 1) or the other (-1); one
    // reached by a pinch the way that touches at the pinch rather than
    // crosses through it.
    contour out;
    std::function<void(size_t, size_t, int)> walk = [&](size_t k, size_t start, int way) {
        const contour& c = shape[k];
        const size_t n = c.size();
        const auto at = [&](size_t i, int by) { return (i + n + static_cast<size_t>(by * way)) % n; };
        for (size_t t = 0, i = start; t < n; t++, i = at(i, 1)) {
            out.push_back(c[i]);
            for (const cut& e : cuts)
                if (e.from == k && e.fromindex == i) {
                    const contour& d = shape[e.to];
                    const size_t m = d.size(), j = e.toindex;
                    const bool pinch = distance(c[i], d[j]) == 0;
                    const bool crosses = pinch && !touching(c[i], c[at(i, -1)], d[(j + 1) % m], d[(j + m - 1) % m], c[at(i, 1)]);
                    walk(e.to, j, crosses ? -1 : 1);
                    out.push_back(d[j]);
                    out.push_back(c[i]);
                }
        }
    };
    walk(first, 0, 1);
    // A cut of no length gives each of its points twice over: once is the
    // pinch.
    contour once;
    for (const point& p : out)
        if (once.empty() || p.x != once.back().x || p.y != once.back().y) once.push_back(p);
    while (once.size() > 1 && once.back().x == once.front().x && once.back().y == once.front().y) once.pop_back();
    return once;
}

}  // namespace letters
