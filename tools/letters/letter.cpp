// Making one letter: flatten, measure on pixels sized to the glyph, bound a
// glyph of absurd size (reduce.h), choose
// the contours by what they add to the overlap with the glyph, simplify to
// the budget two ways, refine on the pixel measure, keep the best outline
// that keeps clear of itself, try its contours pinched, polish, join by
// cuts.
#include "tools/letters/letter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/letters/bridges.h"
#include "tools/letters/crossing.h"
#include "tools/letters/fewest.h"
#include "tools/letters/flatten.h"
#include "tools/letters/letterfile.h"
#include "tools/letters/raster.h"
#include "tools/letters/reduce.h"
#include "tools/letters/refine.h"
#include "tools/letters/simplify.h"
#include "tools/letters/trace.h"

namespace letters {

namespace {

// The least intersection over union of a glyph's own contours, filled
// even-odd, with its rendering: flattening alone stays far above it.
constexpr double tracedbelow = 0.99;

// The measure's pixels: 400 over the capital height (fine enough that an
// outline fitted to which pixel centres it covers fits how much of each
// pixel it covers too), but never more than 1200 over the glyph's longer
// side, so that time and memory stay bounded whatever the glyph's size.
constexpr double capitalpixels = 400, mostpixels = 1200;

// Room around the glyph: 8 letter units, but no more than 20 pixels.
constexpr double margin = 8, marginpixels = 20;

// Choices of contours whose first outlines score within this much of the
// best one's are refined too, at most `tries` of them.
constexpr double withinbest = 0.1;
constexpr size_t tries = 3;

// A letter whose best outline overlaps its glyph by less than this (where
// the tool warns) is refined further, out of its nearest optimum, so many
// times.
constexpr double shakebelow = 0.8;
constexpr int shakes = 60;
// Only where the budget leaves points to shape with: below it nearly every
// letter falls under shakebelow, the outline is what the few points allow,
// and shaking costs ten times the face's time for next to nothing (DejaVu
// Sans Bold at 8 points: its worst letter 0.658 against 0.660).
constexpr int shakefrom = 12;

// An outline from points shared out otherwise than by the least area is
// taken only when it overlaps the glyph by so much more: less is within
// what the measure's pixels make of it.
constexpr double clearlybetter = 0.002;

// Contours this near another (in letter units at the wanted pixels) are
// tried joined to it by a neck, in glyphs of at most so many contours.
constexpr double neckwithin = 6;
constexpr size_t mostjoined = 6;

glyphshape largestfirst(glyphshape shape) {
    std::stable_sort(shape.begin(), shape.end(), [](const contour& a, const contour& b) {
        return std::fabs(twicearea(a)) > std::fabs(twicearea(b));
    });
    return shape;
}

glyphshape aswritten(glyphshape shape) {
    for (contour& c : shape)
        for (point& p : c) p = {asread(p.x), asread(p.y)};
    return shape;
}

glyphshape leastareato(const glyphshape& shape, const std::vector<int>& share) {
    glyphshape out;
    for (size_t k = 0; k < shape.size(); k++) out.push_back(leastarea(shape[k], share[k]));
    return out;
}

double longerside(const glyphshape& shape) {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const contour& c : shape)
        for (const point& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return shape.empty() ? 0 : std::max(x1 - x0, y1 - y0);
}

// Which of the glyph's contours an outline holds, by their place in it.
using choice = std::vector<size_t>;

// The points left for the contours themselves once the cuts are paid.
int pointsfor(int budget, size_t contours) { return budget - 2 * (static_cast<int>(contours) - 1); }
bool fits(int budget, size_t contours) {
    return contours >= 1 && pointsfor(budget, contours) >= 3 * static_cast<int>(contours);
}

struct outcome {
    contour outline;  // empty when no outline of the choice keeps clear
    glyphshape shape;  // its contours before they are joined
    double iou = -1, leastareaiou = 0;
};

// The contours, joined, become the outcome's outline when that keeps clear
// of itself, within the budget, and overlaps the glyph by more than `over`.
void offer(outcome* o, const glyphshape& shape, const scorer& score, int budget, double over) {
    const contour outline = joincontours(shape);
    const double v = score.iou({outline});
    if (static_cast<int>(outline.size()) <= budget && v > over && clear(shape) && outlineclear(outline))
        o->outline = outline, o->iou = v, o->shape = shape;
}

struct maker {
    const glyphshape& glyph;
    const scorer& score;
    int budget;
    effort how;
    std::vector<fewestpoints> fewestof;  // each contour's, up to the whole budget
    std::vector<int> holds;              // how many of the glyph's contours each stands for
    bool moves = true;                   // starts with a point moved between contours tried too

    int kept(const choice& c) const {
        int n = 0;
        for (size_t k : c) n += holds[k];
        return n;
    }

    glyphshape contoursof(const choice& c) const {
        glyphshape kept;
        for (size_t k : c) kept.push_back(glyph[k]);
        return kept;
    }

    // The fewest-points outline of the choice as the file gives it; fewer
    // contours than chosen when one cannot be placed.
    std::vector<int> fewestshare(const choice& c) const {
        std::vector<fewestpoints> chosen;
        for (size_t k : c) chosen.push_back(fewestof[k]);
        return sharefewest(chosen, pointsfor(budget, c.size()));  // 0 for one it cannot place
    }
    glyphshape programmed(const choice& c) const { return programmed(c, fewestshare(c)); }
    glyphshape programmed(const choice& c, const std::vector<int>& share) const {
        glyphshape shape;
        for (size_t k = 0; k < c.size(); k++)
            if (const contour& fewest = fewestof[c[k]].bycount[share[k]]; fewest.size() >= 3) shape.push_back(fewest);
        return aswritten(shape);
    }

    // How much a choice is worth before refining: its fewest-points outline's
    // overlap with the glyph.
    double firstscore(const choice& c) const {
        const glyphshape shape = programmed(c);
        return shape.size() == c.size() ? score.iou(shape) : 0;
    }

    // The choice made into its best outline: least-area removal that keeps
    // clear, and the fewest points where they keep clear, each refined.
    outcome make(const choice& c) const {
        const glyphshape kept = contoursof(c);
        const int points = pointsfor(budget, c.size());
        const std::vector<int> share = sharepoints(kept, points);
        outcome out;
        out.leastareaiou = score.iou({joincontours(aswritten(leastareato(kept, share)))});

        std::vector<glyphshape> starts;
        glyphshape removal;
        if (leastareaclear(kept, share, &removal)) starts.push_back(aswritten(removal));
        const std::vector<int> share0 = fewestshare(c);
        const glyphshape fewestshape = programmed(c, share0);
        if (fewestshape.size() == c.size()) starts.push_back(fewestshape);
        const size_t firststarts = starts.size();
        // The least area missed is not the best overlap: a point moved from
        // one contour to another may serve a thin stroke better.
        for (size_t from = 0; moves && from < c.size(); from++)
            for (size_t to = 0; to < c.size(); to++) {
                std::vector<int> moved = share0;
                moved[from]--, moved[to]++;
                if (from == to || moved[from] < 3 || moved[to] >= static_cast<int>(fewestof[c[to]].bycount.size())) continue;
                const glyphshape shape = programmed(c, moved);
                if (shape.size() == c.size()) starts.push_back(shape);
            }
        for (size_t n = 0; n < starts.size(); n++) {
            glyphshape& shape = starts[n];
            refine(&shape, score, how);
            offer(&out, shape, score, budget, out.iou + (n < firststarts ? 0 : clearlybetter));
        }
        return out;
    }
};

// The choices worth making: the largest contours the budget holds; the
// contours taken one at a time, each the one that adds most to the overlap,
// while one adds something; and that last choice without each of its
// contours in turn (a hole the budget draws badly may serve worse than
// none).
std::vector<choice> choices(const maker& m) {
    std::vector<choice> out;
    choice largest;
    for (size_t k = 0; k < m.glyph.size() && fits(m.budget, k + 1); k++) largest.push_back(k);
    out.push_back(largest);

    choice grown;
    double now = 0;
    while (fits(m.budget, grown.size() + 1)) {
        choice best;
        double bestscore = now;
        for (size_t k = 0; k < m.glyph.size(); k++) {
            if (std::find(grown.begin(), grown.end(), k) != grown.end()) continue;
            choice trial = grown;
            trial.push_back(k);
            std::sort(trial.begin(), trial.end());
            const double v = m.firstscore(trial);
            if (v > bestscore + 1e-9) best = trial, bestscore = v;
        }
        if (best.empty()) break;
        grown = best, now = bestscore;
    }
    if (!grown.empty()) out.push_back(grown);
    for (size_t k = 0; grown.size() > 1 && k < grown.size(); k++) {
        choice less = grown;
        less.erase(less.begin() + static_cast<long>(k));
        out.push_back(less);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// An outline that keeps clear when no choice gave one: the largest contour
// alone, by least-area removal that keeps clear, else its three points that
// least-area removal keeps.
contour lastresort(const glyphshape& glyph, int budget) {
    glyphshape reduced;
    if (leastareaclear({glyph[0]}, {budget}, &reduced)) {
        reduced = aswritten(reduced);
        if (outlineclear(reduced[0])) return reduced[0];
    }
    return aswritten({leastarea(glyph[0], 3)})[0];
}


// Whether point p lies inside contour c (even-odd).
bool inside(point p, const contour& c) {
    bool in = false;
    for (size_t i = 0, n = c.size(); i < n; i++) {
        const point a = c[i], b = c[(i + 1) % n];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    }
    return in;
}

double gapbetween(const contour& a, const contour& b) {
    double nearest = std::numeric_limits<double>::max();
    for (const point& p : a)
        for (const point& q : b) nearest = std::min(nearest, distance(p, q));
    return nearest;
}

// Contour b, a piece lying beside piece a (neither inside the other), tied
// to a by a neck in place of a cut: from the point of a nearest to b over to
// b, around b the same way round as a, and back to a's next point.
contour necked(const contour& a, contour b) {
    if ((twicearea(a) > 0) != (twicearea(b) > 0)) b.assign(b.rbegin(), b.rend());
    size_t ai = 0, bj = 0;
    double nearest = std::numeric_limits<double>::max();
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = 0; j < b.size(); j++)
            if (distance(a[i], b[j]) < nearest) nearest = distance(a[i], b[j]), ai = i, bj = j;
    contour out(a.begin(), a.begin() + static_cast<long>(ai) + 1);
    for (size_t t = 0; t < b.size(); t++) out.push_back(b[(bj + t) % b.size()]);
    out.insert(out.end(), a.begin() + static_cast<long>(ai) + 1, a.end());
    return out;
}

// Whether contour k of the shape bounds a piece of ink, not a hole: it lies
// inside an even number of the others.
bool piece(const glyphshape& shape, size_t k) {
    int around = 0;
    for (size_t l = 0; l < shape.size(); l++)
        if (l != k && inside(shape[k][0], shape[l])) around++;
    return around % 2 == 0;
}

// Whether contour b may be tied to contour a: both pieces, neither inside
// the other, and near. A hole is never slit open (it would open a counter,
// or run two into one across the stroke between them).
bool tiable(const glyphshape& shape, size_t a, size_t b, double near) {
    return piece(shape, a) && piece(shape, b) && !inside(shape[b][0], shape[a]) && !inside(shape[a][0], shape[b]) &&
           gapbetween(shape[a], shape[b]) <= near;
}


// Contours joined at one point (a pinch) in place of a cut: the two points
// the cut took serve the shape instead, where the stroke between the two
// contours is thin enough that narrowing it to a point there costs less.
// Each contour in turn is pinched to another at the nearest pairs of their
// points (the `pinchtries` nearest, no point in two of them), the points put
// where they serve most and refined; kept where that gains clearly.
// A pinch's trials are refined with few exchanges of points: the points
// are already about where they serve (more gave the same letters, at a
// tenth more time).
constexpr size_t pinchtries = 3;
constexpr int pinchexchanges = 2;

void pinch(outcome* best, const scorer& score, int budget, const effort& how) {
    effort quick = how;
    quick.exchanges = pinchexchanges;
    struct pair {
        double apart;
        size_t l, i, j;  // point i of contour l, point j of the contour pinched
    };
    for (size_t k = 1; k < best->shape.size(); k++) {
        const glyphshape from = best->shape;
        std::vector<pair> pairs;
        for (size_t l = 0; l < from.size(); l++)
            for (size_t i = 0; l != k && i < from[l].size(); i++)
                for (size_t j = 0; j < from[k].size(); j++) pairs.push_back({distance(from[l][i], from[k][j]), l, i, j});
        std::stable_sort(pairs.begin(), pairs.end(), [](const pair& a, const pair& b) { return a.apart < b.apart; });
        if (pairs.empty() || pairs[0].apart == 0) continue;  // pinched already
        std::vector<pair> tried;
        for (const pair& p : pairs) {
            if (tried.size() == pinchtries) break;
            const bool taken = std::any_of(tried.begin(), tried.end(),
                                           [&](const pair& t) { return (t.l == p.l && t.i == p.i) || t.j == p.j; });
            if (taken) continue;
            tried.push_back(p);
            glyphshape trial = from;
            const point a = trial[p.l][p.i], b = trial[k][p.j];
            trial[p.l][p.i] = trial[k][p.j] = {asread((a.x + b.x) / 2), asread((a.y + b.y) / 2)};
            grow(&trial, score, how, budget - static_cast<int>(joincontours(trial).size()));
            refine(&trial, score, quick);
            offer(best, trial, score, budget, best->iou + clearlybetter);
        }
    }
}

// The last refinement counts the outline by the spans it covers along each
// row, against how much of each pixel the glyph covers, rather than by the
// pixel centres it holds (raster.h), so that no edge is left where it merely
// catches centres or follows the pixel set's steps: measured apart, on other
// pixels, the letters come out better for it (over the faces the letter
// quality test measures, 0.9443 to 0.9470 with pinches tried three ways).
// Points and edges slide; no point is added or taken away; the outline is
// kept whatever the centres say of it.
void polish(outcome* best, const scorer& score, const scorer& spans, int budget, const effort& how) {
    effort slides = how;
    slides.exchanges = 0;
    slides.edges = true;
    glyphshape shape = best->shape;
    refine(&shape, spans, slides);
    offer(best, shape, score, budget, -1);
}

}  // namespace

madeletter makeletter(const fontface& font, unsigned code, double scale, int budget, const effort& how) {
    madeletter made;
    const placement place = placeglyph(font.face, code, scale);
    glyphshape glyph = largestfirst(flattenglyph(font.face, code, place));
    const double capital = 2 * place.middley * place.scale;
    const double wanted = capital > 0 ? capitalpixels / capital : 2;
    const double longer = longerside(glyph);
    const double perunit = longer * wanted > mostpixels ? mostpixels / longer : wanted;
    effort within = how;
    within.unit = how.unit * wanted / perunit;  // steps as many pixels long as at the wanted size
    const grid g = gridfor(glyph, perunit, std::min(margin, marginpixels / perunit));
    const std::vector<uint8_t> coverage = glyphcoverage(font, code, place, g);
    const std::vector<uint8_t> pixels = pixelset(coverage);
    const scorer score(g, pixels);

    // Fonts fill by the nonzero rule, the program by even-odd: contours that
    // overlap (as in many variable fonts) would show their overlap as a
    // hole. Such a glyph is taken from its rendering instead, traced at twice
    // the measure's pixels a unit.
    made.traced = score.iou(glyph) < tracedbelow;
    if (made.traced) {
        const grid fine{g.left, g.top, g.perunit * 2, g.width * 2, g.height * 2};
        glyphshape traced = largestfirst(tracepixels(fine, glyphpixels(font, code, place, fine)));
        made.traced = !traced.empty();  // a glyph too thin to render keeps its own
        if (made.traced) glyph = traced;
    }
    if (glyph.empty()) return made;
    made.contours = static_cast<int>(glyph.size());
    // A glyph of absurd size is reduced, and its letter searched for in one
    // choice of contours only, from the two first starts, neither shaken nor
    // pinched: every capital of a face may be so.
    const size_t points = pointcount(glyph);
    glyph = bounded(glyph);
    const bool reduced = glyph.size() < static_cast<size_t>(made.contours) || pointcount(glyph) < points;

    // The glyph as it is; with each piece near another (a few units apart at
    // most) tied to it by a neck, which costs no points where a cut costs 2;
    // and with every piece it can reach so tied to the largest.
    std::vector<fewestpoints> own;
    for (const contour& c : glyph) own.push_back(fewest(c, budget));
    std::vector<maker> variants{{glyph, score, budget, within, own, std::vector<int>(glyph.size(), 1)}};
    std::vector<glyphshape> joined;
    joined.reserve(glyph.size() * glyph.size() + 1);
    const double near = neckwithin * within.unit;
    for (size_t b = 1; b < glyph.size() && glyph.size() <= mostjoined; b++)
        for (size_t a = 0; a < glyph.size(); a++) {
            if (a == b || !tiable(glyph, a, b, near)) continue;
            glyphshape shape;
            std::vector<fewestpoints> f;
            std::vector<int> holds;
            for (size_t k = 0; k < glyph.size(); k++) {
                if (k == b) continue;
                shape.push_back(k == a ? necked(glyph[a], glyph[b]) : glyph[k]);
                f.push_back(k == a ? fewest(shape.back(), budget) : own[k]);
                holds.push_back(k == a ? 2 : 1);
            }
            joined.push_back(shape);
            variants.push_back({joined.back(), score, budget, within, f, holds});
        }
    if (glyph.size() > 2 && glyph.size() <= mostjoined) {
        std::vector<size_t> rest;  // the contours not yet tied on
        for (size_t k = 1; k < glyph.size(); k++) rest.push_back(k);
        contour one = glyph[0];
        for (bool tied = piece(glyph, 0); tied && !rest.empty();) {
            tied = false;
            for (size_t n = 0; n < rest.size() && !tied; n++) {
                glyphshape pair{one, glyph[rest[n]]};
                tied = piece(glyph, rest[n]) && tiable(pair, 0, 1, near);
                if (tied) one = necked(one, glyph[rest[n]]), rest.erase(rest.begin() + static_cast<long>(n));
            }
        }
        if (rest.size() + 2 < glyph.size()) {  // more than one tied on: not one of the pairs above
            glyphshape shape{one};
            std::vector<fewestpoints> f{fewest(one, budget)};
            std::vector<int> holds{static_cast<int>(glyph.size() - rest.size())};
            for (size_t k : rest) shape.push_back(glyph[k]), f.push_back(own[k]), holds.push_back(1);
            joined.push_back(shape);
            variants.push_back({joined.back(), score, budget, within, f, holds});
        }
    }

    for (maker& m : variants) m.moves = !reduced;

    struct candidate {
        double first;
        const maker* from;
        choice c;
    };
    std::vector<candidate> ranked;
    for (const maker& m : variants)
        for (const choice& c : choices(m)) ranked.push_back({m.firstscore(c), &m, c});
    std::stable_sort(ranked.begin(), ranked.end(), [](const candidate& x, const candidate& y) { return x.first > y.first; });
    outcome best;
    size_t kept = 0;
    for (size_t n = 0; n < ranked.size(); n++) {
        if (n >= (reduced ? 1 : tries) || (n > 0 && ranked[n].first < ranked[0].first - withinbest)) {
            if (!best.outline.empty()) break;  // past the best few only while none keeps clear
        }
        const outcome o = ranked[n].from->make(ranked[n].c);
        if (o.iou > best.iou) best = o, kept = static_cast<size_t>(ranked[n].from->kept(ranked[n].c));
    }
    if (!best.outline.empty() && best.iou < shakebelow && budget >= shakefrom && !reduced) {
        glyphshape shape = best.shape;
        shakeout(&shape, score, within, shakes);
        offer(&best, shape, score, budget, best.iou);
    }
    if (!best.outline.empty() && best.shape.size() > 1 && !reduced) pinch(&best, score, budget, within);
    if (!best.outline.empty()) polish(&best, score, scorer(g, pixels, coverage, scorer::sampling::spans), budget, within);
    if (best.outline.empty()) {
        best.outline = lastresort(glyph, budget);
        best.iou = score.iou({best.outline});
        kept = 1;
    }
    made.outline = best.outline;
    made.iou = best.iou;
    made.leastareaiou = best.leastareaiou;
    made.kept = static_cast<int>(kept);
    return made;
}

}  // namespace letters
