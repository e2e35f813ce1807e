// Joining contours: a spanning tree of the shortest cuts between points of
// different contours, then one walk around it. Walking a contour from the
// point where its cut arrives, every cut met on the way is gone out along,
// its contour walked whole, and come back along.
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
                        const bool free = cutclear(walls, shape[a][i], shape[b][j]);
                        if ((free && !clean) || (free == clean && length < shortest))
                            best = {a, i, b, j}, shortest = length, clean = free;
                    }
            }
        }
        joined[best.to] = true;
        cuts.push_back(best);
        walls.push_back({shape[best.from][best.fromindex], shape[best.to][best.toindex]});
    }

    contour out;
    std::function<void(size_t, size_t)> walk = [&](size_t k, size_t start) {
        const contour& c = shape[k];
        for (size_t t = 0; t < c.size(); t++) {
            const size_t i = (start + t) % c.size();
            out.push_back(c[i]);
            for (const cut& e : cuts)
                if (e.from == k && e.fromindex == i) {
                    walk(e.to, e.toindex);
                    out.push_back(shape[e.to][e.toindex]);
                    out.push_back(c[i]);
                }
        }
    };
    walk(first, 0);
    return out;
}

}  // namespace letters
