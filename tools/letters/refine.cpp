// Local search on the pixel measure itself. Every candidate is scored by
// filling it; at about 200 pixels a letter that takes some microseconds, so
// a few thousand candidates a letter are cheap. Edges that meet (crossing.h)
// count before the score: a move may not make more of them, and one that
// makes fewer is taken whatever it does to the score, so that contours that
// start clear stay clear and those that do not are worked clear. The
// points of a pinch (one place held by two points) move as one and are
// never taken away.
#include "tools/letters/refine.h"

#include "tools/letters/crossing.h"
#include "tools/letters/letterfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace letters {

namespace {

constexpr double steps[] = {4, 2, 1, 0.5, 0.25, 0.125};
constexpr double directions[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                     {0.7071, 0.7071}, {-0.7071, 0.7071}, {0.7071, -0.7071}, {-0.7071, -0.7071}};

// Where the search stands: the score, and how many pairs of edges meet.
struct standing {
    double score;
    int met;
    bool beats(const standing& o, double by) const { return met < o.met || (met == o.met && score > o.score + by); }
};

struct search {
    const scorer& score;
    double unit;
    standing now;
};

standing of(const glyphshape& shape, const search& s) { return {s.score.iou(shape), meetings(shape)}; }

// A point kept where the scorer allows, and given as the letter file gives
// it, so the score is the one drawn.
point placed(point p, const scorer& score) {
    const scorer::box& b = score.room();
    return {asread(std::clamp(p.x, b.left, b.right)), asread(std::clamp(p.y, b.top, b.bottom))};
}

// The other points at the same place as point i of contour k: those it
// pinches with.
std::vector<place> twinsof(const glyphshape& shape, size_t k, size_t i) {
    std::vector<place> out;
    const point p = shape[k][i];
    for (size_t l = 0; l < shape.size(); l++)
        for (size_t j = 0; j < shape[l].size(); j++)
            if ((l != k || j != i) && shape[l][j].x == p.x && shape[l][j].y == p.y) out.push_back({l, j});
    return out;
}

// What a move of some points is worth, and the edges that meet after it.
// Counted by pixel centres, the score is found by the pixels the move turns
// over (raster.h): those between the edges at the points before the move
// and after it. Otherwise by filling again the rows those edges cross.
struct mover {
    const scorer& score;
    glyphshape* shape;
    std::vector<place> edges;
    bool bypixels;
    scorer::bits bits;
    scorer::filled base;
    std::vector<scorer::segment> changed;
    double low = 0, high = 0;

    mover(const scorer& sc, glyphshape* sh, const std::vector<place>& moving)
        : score(sc), shape(sh), edges(edgesat(*sh, moving)), bypixels(sc.counting() == scorer::sampling::centres) {
        if (bypixels)
            bits = score.fillbits(*shape);
        else
            base = score.fill(*shape);
    }
    void add() {
        for (const place& e : edges) {
            const contour& c = (*shape)[e.k];
            const point a = c[e.i], b = c[(e.i + 1) % c.size()];
            changed.push_back({a, b});
            low = std::min({low, a.y, b.y}), high = std::max({high, a.y, b.y});
        }
    }
    int meetinghere() const { return meetingsat(*shape, edges); }
    // Before the points move: their edges as they are.
    void before() {
        changed.clear();
        low = std::numeric_limits<double>::max(), high = -low;
        add();
    }
    // Once they have moved: the score.
    double after() {
        add();
        return bypixels ? score.turned(&bits, changed, false) : score.iouchanged(base, *shape, low, high);
    }
    // The last move kept.
    void keep() {
        if (bypixels)
            score.turned(&bits, changed, true);
        else
            base = score.fill(*shape);
    }
};

// Slides the points (each given as a place to go to, from where they are)
// by each of `ways` at falling step sizes from `first` on, while that helps,
// the standing `*at` going up or staying.
template <typename Ways>
bool slidetogether(glyphshape* shape, const std::vector<place>& moving, const search& s, standing* at, int first, Ways ways) {
    bool moved = false;
    mover m(s.score, shape, moving);
    std::vector<point> from(moving.size()), to(moving.size());
    const auto put = [&](const std::vector<point>& where) {
        for (size_t t = 0; t < moving.size(); t++) (*shape)[moving[t].k][moving[t].i] = where[t];
    };
    for (int n = first; n < static_cast<int>(std::size(steps)); n++) {
        bool better = true;
        while (better) {
            better = false;
            for (size_t t = 0; t < moving.size(); t++) from[t] = (*shape)[moving[t].k][moving[t].i];
            const int here = at->met > 0 ? m.meetinghere() : 0;
            const auto tried = [&](double dx, double dy, const point* pair) {
                m.before();
                for (size_t t = 0; t < moving.size(); t++) to[t] = placed({pair[t].x + dx, pair[t].y + dy}, s.score);
                put(to);
                const int met = at->met - here + m.meetinghere();
                if (met <= at->met) {
                    const standing trial{m.after(), met};
                    if (trial.beats(*at, 1e-12)) {
                        *at = trial, better = moved = true;
                        m.keep();
                        return true;
                    }
                }
                put(from);
                return false;
            };
            if (!ways(steps[n] * s.unit, from, tried)) return moved;
        }
    }
    return moved;
}

// Slides one point (and its twins with it) in eight directions while that
// helps, from `first` step size on.
bool slide(glyphshape* shape, size_t k, size_t i, const search& s, standing* at, int first) {
    std::vector<place> moving{{k, i}};
    for (const place& t : twinsof(*shape, k, i)) moving.push_back(t);
    return slidetogether(shape, moving, s, at, first, [](double step, const std::vector<point>& from, const auto& tried) {
        for (const auto& d : directions)
            if (tried(d[0] * step, d[1] * step, from.data())) break;
        return true;
    });
}

// Slides the edge from point i of contour k to the next, both its points
// (and their twins) together, across itself and along itself, while that
// helps: a move no slide of one point makes, which matters where the score
// moves smoothly with the points.
bool slideedge(glyphshape* shape, size_t k, size_t i, const search& s, standing* at) {
    const size_t i2 = (i + 1) % (*shape)[k].size();
    std::vector<place> moving{{k, i}, {k, i2}};
    for (const place& t : twinsof(*shape, k, i)) moving.push_back(t);
    const size_t secondtwins = moving.size();
    for (const place& t : twinsof(*shape, k, i2)) moving.push_back(t);
    return slidetogether(shape, moving, s, at, 1, [&](double step, const std::vector<point>& from, const auto& tried) {
        const point a = from[0], b = from[1];
        const double length = distance(a, b);
        if (length == 0) return false;
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        std::vector<point> ends(moving.size());  // each point moves as its end of the edge does
        for (size_t t = 0; t < moving.size(); t++) ends[t] = t == 1 || (t >= secondtwins) ? b : a;
        for (const auto& d : {std::array<double, 2>{-uy, ux}, {uy, -ux}, {ux, uy}, {-ux, -uy}})
            if (tried(d[0] * step, d[1] * step, ends.data())) break;
        return true;
    });
}

// Sweeps over every point, sliding each (and then every edge, where asked),
// until a sweep changes nothing.
void sweep(glyphshape* shape, search* s, int passes, bool edges = false) {
    for (int pass = 0; pass < passes; pass++) {
        bool moved = false;
        for (size_t k = 0; k < shape->size(); k++)
            for (size_t i = 0; i < (*shape)[k].size(); i++) moved |= slide(shape, k, i, *s, &s->now, 0);
        for (size_t k = 0; edges && k < shape->size(); k++)
            for (size_t i = 0; i < (*shape)[k].size(); i++) moved |= slideedge(shape, k, i, *s, &s->now);
        if (!moved) break;
    }
}

// The point whose removal costs least: its contour, its index, the standing
// without it. Contours of 3 points give none, nor do pinches.
bool cheapest(const glyphshape& shape, const search& s, size_t* ck, size_t* ci, standing* without) {
    bool found = false;
    // Taking a point away changes only the rows its two edges cross.
    const scorer::filled base = s.score.fill(shape);
    for (size_t k = 0; k < shape.size(); k++) {
        const size_t n = shape[k].size();
        if (n <= 3) continue;
        for (size_t i = 0; i < n; i++) {
            if (!twinsof(shape, k, i).empty()) continue;
            glyphshape trial = shape;
            trial[k].erase(trial[k].begin() + static_cast<long>(i));
            const point a = shape[k][(i + n - 1) % n], p = shape[k][i], b = shape[k][(i + 1) % n];
            const double top = std::min({a.y, p.y, b.y}), bottom = std::max({a.y, p.y, b.y});
            const standing v{s.score.iouchanged(base, trial, top, bottom), meetings(trial)};
            if (!found || v.beats(*without, 0)) *without = v, *ck = k, *ci = i, found = true;
        }
    }
    return found;
}

// A new point put on the edge of `less` where, slid into place, it serves
// most: the shape with it, when that stands better than `best` with no more
// edges meeting than `most`.
bool addpoint(const glyphshape& less, const search& s, int most, standing* best, glyphshape* out) {
    glyphshape bestshape;
    for (size_t k = 0; k < less.size(); k++)
        for (size_t i = 0; i < less[k].size(); i++) {
            glyphshape trial = less;
            const point a = trial[k][i], b = trial[k][(i + 1) % trial[k].size()];
            trial[k].insert(trial[k].begin() + static_cast<long>(i) + 1, placed({(a.x + b.x) / 2, (a.y + b.y) / 2}, s.score));
            standing v = of(trial, s);
            if (v.met > most) continue;
            slide(&trial, k, i + 1, s, &v, 1);
            if (v.beats(*best, 1e-9)) *best = v, bestshape = trial;
        }
    if (bestshape.empty()) return false;
    *out = bestshape;
    return true;
}

// Takes the point that serves least away and puts a new one on the edge
// where, slid into place, it serves most; true when the exchange stands
// better than before.
bool exchange(glyphshape* shape, search* s) {
    size_t rk = 0, ri = 0;
    standing without{};
    if (!cheapest(*shape, *s, &rk, &ri, &without)) return false;
    glyphshape less = *shape;
    less[rk].erase(less[rk].begin() + static_cast<long>(ri));
    return addpoint(less, *s, without.met, &s->now, shape);
}

// Takes away every point that the score does without, or nearly: one that
// adds less than `earns` (a few pixels of a letter) only fits the pixels.
constexpr double earns = 1e-4;

void prune(glyphshape* shape, search* s) {
    size_t k = 0, i = 0;
    standing without{};
    while (cheapest(*shape, *s, &k, &i, &without) && without.met <= s->now.met &&
           without.score >= s->now.score - earns) {
        (*shape)[k].erase((*shape)[k].begin() + static_cast<long>(i));
        s->now = without;
    }
}

// Out of the nearest optimum: a point chosen by a generator of fixed seed
// (so that a font always gives the same letters) is pushed a few steps
// aside and the points swept again; kept when that stands better.
void shake(glyphshape* shape, search* s, int rounds) {
    std::mt19937 pick(19);
    for (int n = 0; n < rounds; n++) {
        glyphshape trial = *shape;
        const size_t k = pick() % trial.size();
        const size_t i = pick() % trial[k].size();
        if (!twinsof(trial, k, i).empty()) continue;
        const double angle = static_cast<double>(pick() % 360) * 3.14159265358979 / 180;
        const double far = s->unit * (2 + static_cast<double>(pick() % 7));
        point& p = trial[k][i];
        p = placed({p.x + far * std::cos(angle), p.y + far * std::sin(angle)}, s->score);
        search t{s->score, s->unit, of(trial, *s)};
        if (t.now.met > s->now.met) continue;
        sweep(&trial, &t, 3);
        if (t.now.beats(s->now, 1e-9)) *shape = trial, s->now = t.now;
    }
}

}  // namespace

void shakeout(glyphshape* shape, const scorer& score, const effort& how, int rounds) {
    search s{score, how.unit, {}};
    s.now = of(*shape, s);
    shake(shape, &s, rounds);
    prune(shape, &s);
}

void grow(glyphshape* shape, const scorer& score, const effort& how, int count) {
    search s{score, how.unit, {}};
    s.now = of(*shape, s);
    for (int n = 0; n < count; n++) {
        standing best{-1, s.now.met};
        if (!addpoint(*shape, s, s.now.met, &best, shape)) break;
        s.now = best;
    }
}

void refine(glyphshape* shape, const scorer& score, const effort& how) {
    search s{score, how.unit, {}};
    s.now = of(*shape, s);
    sweep(shape, &s, how.passes, how.edges);
    for (int n = 0; n < how.exchanges; n++) {
        if (!exchange(shape, &s)) break;
        sweep(shape, &s, how.passes, how.edges);
    }
    prune(shape, &s);
}

}  // namespace letters
