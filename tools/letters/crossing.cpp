// Keeping clear: the distance between two segments is zero when they cross
// (each one's ends on opposite sides of the other's line), else the least
// distance from an end of one to the other.
//
// A pinch, where two contours (or one contour twice) pass through one and
// the same point, is clear when neither edge pair folds onto the other there
// and the one pair's two edges lie on one side of the other pair's: the
// contours touch at the point and do not cross through it.
#include "tools/letters/crossing.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace letters {

namespace {

double cross(point o, point a, point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool same(point a, point b) { return a.x == b.x && a.y == b.y; }

double topoint(point p, point a, point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool crossing(point a, point b, point c, point d) {
    const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

double apart(point a, point b, point c, point d) {
    if (std::max(a.x, b.x) + gap < std::min(c.x, d.x) || std::max(c.x, d.x) + gap < std::min(a.x, b.x) ||
        std::max(a.y, b.y) + gap < std::min(c.y, d.y) || std::max(c.y, d.y) + gap < std::min(a.y, b.y))
        return gap;  // their boxes lie apart
    if (crossing(a, b, c, d)) return 0;
    return std::min({topoint(a, c, d), topoint(b, c, d), topoint(c, a, b), topoint(d, a, b)});
}

// The turn from direction u to direction v, in [0, 2 pi).
double turn(point o, point u, point v) {
    const double t = std::atan2(v.y - o.y, v.x - o.x) - std::atan2(u.y - o.y, u.x - o.x);
    return t < 0 ? t + 2 * M_PI : t;
}

}  // namespace

bool touching(point o, point p1, point p2, point q1, point q2) {
    const double split = turn(o, p1, p2);
    return (turn(o, p1, q1) < split) == (turn(o, p1, q2) < split);
}

bool edgesclear(point a, point b, point c, point d) {
    if (same(a, c) && same(b, d)) return false;
    if (same(a, d) && same(b, c)) return false;
    if (same(a, c)) return topoint(b, c, d) >= gap && topoint(d, a, b) >= gap;
    if (same(a, d)) return topoint(b, c, d) >= gap && topoint(c, a, b) >= gap;
    if (same(b, c)) return topoint(a, c, d) >= gap && topoint(d, a, b) >= gap;
    if (same(b, d)) return topoint(a, c, d) >= gap && topoint(c, a, b) >= gap;
    return apart(a, b, c, d) >= gap;
}

namespace {

using edge = place;  // from point i of contour k to the next

point from(const glyphshape& s, edge e) { return s[e.k][e.i]; }
point to(const glyphshape& s, edge e) { return s[e.k][(e.i + 1) % s[e.k].size()]; }

// Whether two edges of the shape are neighbours in one contour.
bool neighbours(const glyphshape& s, edge e, edge f) {
    if (e.k != f.k) return false;
    const size_t n = s[e.k].size();
    return (e.i + 1) % n == f.i || (f.i + 1) % n == e.i;
}

// Edges of the shape that are not neighbours share no point, but at a
// pinch, where they end at one and the same point.
bool pairclear(const glyphshape& s, edge e, edge f) {
    const point a = from(s, e), b = to(s, e), c = from(s, f), d = to(s, f);
    if (neighbours(s, e, f) || same(a, c) || same(a, d) || same(b, c) || same(b, d)) return edgesclear(a, b, c, d);
    return apart(a, b, c, d) >= gap;
}

// The pinches of the shape that cross through their point, and points
// passed through more than twice.
int badpinches(const glyphshape& s) {
    int bad = 0;
    for (size_t k = 0; k < s.size(); k++)
        for (size_t i = 0; i < s[k].size(); i++) {
            int seen = 0;
            for (size_t l = k; l < s.size(); l++)
                for (size_t j = l == k ? i + 1 : 0; j < s[l].size(); j++) {
                    if (!same(s[k][i], s[l][j])) continue;
                    const size_t n = s[k].size(), m = s[l].size();
                    bad += ++seen > 1 || !touching(s[k][i], s[k][(i + n - 1) % n], s[k][(i + 1) % n],
                                                   s[l][(j + m - 1) % m], s[l][(j + 1) % m]);
                }
        }
    return bad;
}

}  // namespace

int meetings(const glyphshape& shape) {
    std::vector<edge> edges;
    for (size_t k = 0; k < shape.size(); k++)
        for (size_t i = 0; i < shape[k].size(); i++) edges.push_back({k, i});
    int met = 0;
    for (size_t x = 0; x < edges.size(); x++)
        for (size_t y = x + 1; y < edges.size(); y++)
            if (!pairclear(shape, edges[x], edges[y])) met++;
    return met + badpinches(shape);
}

bool clear(const glyphshape& shape) {
    for (const contour& c : shape)
        if (c.size() < 3) return false;
    return meetings(shape) == 0;
}

std::vector<place> edgesat(const glyphshape& shape, const std::vector<place>& points) {
    std::vector<place> out;
    for (const place& p : points) {
        const size_t n = shape[p.k].size();
        for (const size_t e : {(p.i + n - 1) % n, p.i})
            if (std::none_of(out.begin(), out.end(), [&](const place& o) { return o.k == p.k && o.i == e; }))
                out.push_back({p.k, e});
    }
    return out;
}

int meetingsat(const glyphshape& shape, const std::vector<place>& at) {
    int met = 0;
    for (size_t x = 0; x < at.size(); x++) {
        for (size_t y = x + 1; y < at.size(); y++) met += !pairclear(shape, at[x], at[y]);
        for (size_t l = 0; l < shape.size(); l++)
            for (size_t j = 0; j < shape[l].size(); j++) {
                const bool mine = std::any_of(at.begin(), at.end(), [&](const edge& a) { return a.k == l && a.i == j; });
                if (!mine) met += !pairclear(shape, at[x], {l, j});
            }
    }
    return met + badpinches(shape);
}

bool cutclear(const glyphshape& shape, point a, point b) {
    for (const contour& c : shape)
        for (size_t i = 0, n = c.size(); i < n; i++)
            if (!edgesclear(a, b, c[i], c[(i + 1) % n])) return false;
    return true;
}

bool outlineclear(const contour& outline) {
    const size_t n = outline.size();
    if (n < 3) return false;
    // A point passed twice, other than at the two ends of a cut, is a pinch.
    for (size_t x = 0; x < n; x++)
        for (size_t y = x + 1; y < n; y++) {
            const point p1 = outline[(x + n - 1) % n], p2 = outline[(x + 1) % n];
            const point q1 = outline[(y + n - 1) % n], q2 = outline[(y + 1) % n];
            if (!same(outline[x], outline[y]) || same(p1, q1) || same(p1, q2) || same(p2, q1) || same(p2, q2)) continue;
            if (!touching(outline[x], p1, p2, q1, q2)) return false;
        }
    for (size_t x = 0; x < n; x++) {
        const point a = outline[x], b = outline[(x + 1) % n];
        if (same(a, b)) return false;
        for (size_t y = x + 1; y < n; y++) {
            const point c = outline[y], d = outline[(y + 1) % n];
            if (same(a, d) && same(b, c)) continue;  // a cut, gone in and out
            if (!edgesclear(a, b, c, d)) return false;
        }
    }
    return true;
}

}  // namespace letters
