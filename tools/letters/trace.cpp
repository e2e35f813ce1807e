// Crack following: every edge between an inside and an outside pixel is
// directed with the inside on its left, and the edges are followed corner to
// corner into loops. Where two inside pixels touch only at a corner, a loop
// turns left there (hugging the inside), so it keeps the two apart; any
// fixed choice closes every loop, since each corner has as many edges in as
// out, and gives the same even-odd fill.
#include "tools/letters/trace.h"

#include <map>
#include <utility>

namespace letters {

namespace {

using corner = std::pair<int, int>;  // (i, j): the top left corner of pixel (i, j)

struct edge {
    corner from, to;
    bool used = false;
};

// The turn at a1 from a0 to b1: negative for a left turn as drawn on the
// screen (y downward), positive for a right turn, 0 for none.
int turn(corner a0, corner a1, corner b1) {
    const int ax = a1.first - a0.first, ay = a1.second - a0.second;
    const int bx = b1.first - a1.first, by = b1.second - a1.second;
    return ax * by - ay * bx;
}

}  // namespace

glyphshape tracepixels(const grid& g, const std::vector<uint8_t>& pixels) {
    auto in = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < g.width && j < g.height && pixels[static_cast<size_t>(j) * g.width + i];
    };
    // With y downward, walking with the inside on the left goes round an
    // inside pixel counter-clockwise as seen on the screen.
    std::vector<edge> edges;
    for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++) {
            if (!in(i, j)) continue;
            if (!in(i, j - 1)) edges.push_back({{i + 1, j}, {i, j}});
            if (!in(i - 1, j)) edges.push_back({{i, j}, {i, j + 1}});
            if (!in(i, j + 1)) edges.push_back({{i, j + 1}, {i + 1, j + 1}});
            if (!in(i + 1, j)) edges.push_back({{i + 1, j + 1}, {i + 1, j}});
        }
    std::multimap<corner, size_t> leaving;
    for (size_t e = 0; e < edges.size(); e++) leaving.insert({edges[e].from, e});

    glyphshape shape;
    for (size_t start = 0; start < edges.size(); start++) {
        if (edges[start].used) continue;
        std::vector<corner> loop;
        size_t e = start;
        while (!edges[e].used) {
            edges[e].used = true;
            loop.push_back(edges[e].from);
            size_t next = e;
            int best = 0;
            const auto [first, last] = leaving.equal_range(edges[e].to);
            for (auto it = first; it != last; ++it) {
                const size_t candidate = it->second;
                if (edges[candidate].used && candidate != start) continue;
                const int t = turn(edges[e].from, edges[e].to, edges[candidate].to);
                if (next == e || t < best) next = candidate, best = t;
            }
            if (next == e) break;
            e = next;
        }
        // Only the corners of the loop, in letter units.
        contour c;
        const size_t n = loop.size();
        for (size_t k = 0; k < n; k++) {
            const corner& a = loop[(k + n - 1) % n];
            const corner& b = loop[k];
            const corner& d = loop[(k + 1) % n];
            if (turn(a, b, d) == 0) continue;
            c.push_back({g.left + b.first / g.perunit, g.top + b.second / g.perunit});
        }
        if (c.size() >= 3) shape.push_back(c);
    }
    return shape;
}

}  // namespace letters
