// Local search on the pixel measure itself. Every candidate is scored by
// filling it; at about 200 pixels a letter that takes some microseconds, so
// a few thousand candidates a letter are cheap.
#include "tools/letters/refine.h"

#include "tools/letters/letterfile.h"

#include <algorithm>
#include <cmath>

namespace letters {

namespace {

constexpr double steps[] = {4, 2, 1, 0.5, 0.25, 0.125};
constexpr double directions[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                     {0.7071, 0.7071}, {-0.7071, 0.7071}, {0.7071, -0.7071}, {-0.7071, -0.7071}};

// A point kept where the scorer allows, and given as the letter file gives
// it, so the score is the one drawn.
point placed(point p, const scorer& score) {
    const scorer::box& b = score.room();
    return {asread(std::clamp(p.x, b.left, b.right)), asread(std::clamp(p.y, b.top, b.bottom))};
}

// Slides one point while that helps, from `first` step size on; the score
// goes up or stays.
bool slide(glyphshape* shape, size_t k, size_t i, const scorer& score, double* best, int first) {
    bool moved = false;
    for (int s = first; s < static_cast<int>(std::size(steps)); s++) {
        bool better = true;
        while (better) {
            better = false;
            const point at = (*shape)[k][i];
            for (const auto& d : directions) {
                (*shape)[k][i] = placed({at.x + d[0] * steps[s], at.y + d[1] * steps[s]}, score);
                const double v = score.iou(*shape);
                if (v > *best + 1e-12) {
                    *best = v, better = moved = true;
                    break;
                }
                (*shape)[k][i] = at;
            }
        }
    }
    return moved;
}

// Sweeps over every point, sliding each, until a sweep changes nothing.
void sweep(glyphshape* shape, const scorer& score, double* best, int passes) {
    for (int pass = 0; pass < passes; pass++) {
        bool moved = false;
        for (size_t k = 0; k < shape->size(); k++)
            for (size_t i = 0; i < (*shape)[k].size(); i++) moved |= slide(shape, k, i, score, best, 0);
        if (!moved) break;
    }
}

// The point whose removal costs least: its contour, its index, the score
// without it. Contours of 3 points give none.
bool cheapest(const glyphshape& shape, const scorer& score, size_t* ck, size_t* ci, double* without) {
    bool found = false;
    for (size_t k = 0; k < shape.size(); k++) {
        if (shape[k].size() <= 3) continue;
        for (size_t i = 0; i < shape[k].size(); i++) {
            glyphshape trial = shape;
            trial[k].erase(trial[k].begin() + static_cast<long>(i));
            const double v = score.iou(trial);
            if (!found || v > *without) *without = v, *ck = k, *ci = i, found = true;
        }
    }
    return found;
}

// Takes the point that serves least away and puts a new one on the edge
// where, slid into place, it serves most; true when the exchange scores
// better than before.
bool exchange(glyphshape* shape, const scorer& score, double* best) {
    size_t rk = 0, ri = 0;
    double without = 0;
    if (!cheapest(*shape, score, &rk, &ri, &without)) return false;
    glyphshape less = *shape;
    less[rk].erase(less[rk].begin() + static_cast<long>(ri));

    glyphshape bestshape;
    double bestscore = *best;
    for (size_t k = 0; k < less.size(); k++)
        for (size_t i = 0; i < less[k].size(); i++) {
            glyphshape trial = less;
            const point a = trial[k][i], b = trial[k][(i + 1) % trial[k].size()];
            trial[k].insert(trial[k].begin() + static_cast<long>(i) + 1, placed({(a.x + b.x) / 2, (a.y + b.y) / 2}, score));
            double v = score.iou(trial);
            slide(&trial, k, i + 1, score, &v, 1);
            if (v > bestscore + 1e-9) bestscore = v, bestshape = trial;
        }
    if (bestshape.empty()) return false;
    *shape = bestshape;
    *best = bestscore;
    return true;
}

// Takes away every point that the score does without.
void prune(glyphshape* shape, const scorer& score, double* best) {
    size_t k = 0, i = 0;
    double without = 0;
    while (cheapest(*shape, score, &k, &i, &without) && without >= *best) {
        (*shape)[k].erase((*shape)[k].begin() + static_cast<long>(i));
        *best = without;
    }
}

}  // namespace

void refine(glyphshape* shape, const scorer& score, const effort& how) {
    double best = score.iou(*shape);
    sweep(shape, score, &best, how.passes);
    for (int n = 0; n < how.exchanges; n++) {
        if (!exchange(shape, score, &best)) break;
        sweep(shape, score, &best, how.passes);
    }
    prune(shape, score, &best);
}

}  // namespace letters
