// The other capitals rendered once a letter on pixels lined up with its
// measure's, and a pixel set held against each moved across by whole pixels.
#include "tools/letters/rivals.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>

namespace letters {

namespace {

// Capitals this alike are the same glyph, or nearly: none is a rival.
constexpr double samebeyond = 0.95;

// Besides the shifts that put the rival's left edge on the glyph's left
// edge and its right edge on the glyph's right edge, so many units more
// either way.
constexpr double beyond = 2;

// The glyph's bounds in letter units: left, top, right, bottom.
struct bounds {
    double x0, y0, x1, y1;
};

bool boundsof(const fontface& font, unsigned code, const placement& place, bounds* b) {
    if (!loadoutline(font.face, code)) return false;
    FT_BBox box;
    FT_Outline_Get_BBox(&font.face->glyph->outline, &box);
    const point a = place.toletter(static_cast<double>(box.xMin), static_cast<double>(box.yMax));
    const point c = place.toletter(static_cast<double>(box.xMax), static_cast<double>(box.yMin));
    *b = {a.x, a.y, c.x, c.y};
    return true;
}

// The rows and columns a pixel set fills: i0 to i1 - 1, j0 to j1 - 1.
struct span {
    int i0, j0, i1, j1;
    long count;
};

span extent(const std::vector<uint8_t>& set, int width, int height) {
    span s{width, height, 0, 0, 0};
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            if (set[static_cast<size_t>(j) * width + i])
                s.i0 = std::min(s.i0, i), s.i1 = std::max(s.i1, i + 1), s.j0 = std::min(s.j0, j), s.j1 = std::max(s.j1, j + 1),
                s.count++;
    return s;
}

// The pixels a set of the letter's grid shares with the rival moved
// `shift` pixels right.
long shared(const rival& r, const std::vector<uint8_t>& set, int width, const span& s, int shift) {
    long both = 0;
    const int i0 = std::max(s.i0, r.left + shift), i1 = std::min(s.i1, r.left + shift + r.width);
    const int j0 = std::max(s.j0, r.top), j1 = std::min(s.j1, r.top + r.height);
    for (int j = j0; j < j1 && i0 < i1; j++) {
        const uint8_t* mine = &set[static_cast<size_t>(j) * width + i0];
        const uint8_t* theirs = &r.pixels[static_cast<size_t>(j - r.top) * r.width + (i0 - r.left - shift)];
        for (int i = 0; i < i1 - i0; i++) both += mine[i] & theirs[i];
    }
    return both;
}

double iouof(long both, long a, long b) { return a + b > both ? static_cast<double>(both) / static_cast<double>(a + b - both) : 0; }

// The shift of the rival that overlaps the set most, tried by half units
// and then pixel by pixel about the best; its overlap.
likeness closest(const rival& r, const grid& g, const std::vector<uint8_t>& set, const span& s) {
    likeness best{r.code, iouof(shared(r, set, g.width, s, 0), s.count, r.count), 0};
    const int step = std::max(1, static_cast<int>(std::lround(g.perunit / 2)));
    const auto tried = [&](int shift) {
        const double v = iouof(shared(r, set, g.width, s, shift), s.count, r.count);
        if (v > best.iou) best.iou = v, best.shift = shift;
    };
    for (int shift = -r.reach; shift <= r.reach; shift += step) tried(shift);
    const int around = best.shift;
    for (int shift = std::max(-r.reach, around - step + 1); shift < std::min(r.reach + 1, around + step); shift++) tried(shift);
    return best;
}

}  // namespace

std::vector<rival> rivalsof(const fontface& font, unsigned code, double scale, const grid& g,
                            const std::vector<uint8_t>& own) {
    std::vector<rival> out;
    bounds mine;
    if (!boundsof(font, code, placeglyph(font.face, code, scale), &mine)) return out;
    const span ownspan = extent(own, g.width, g.height);
    for (unsigned other = 'A'; other <= 'Z'; other++) {
        const placement place = placeglyph(font.face, other, scale);
        bounds b;
        if (other == code || !boundsof(font, other, place, &b)) continue;
        rival r;
        r.code = other;
        r.reach = static_cast<int>(std::ceil((std::fabs((b.x1 - b.x0) - (mine.x1 - mine.x0)) / 2 + beyond) * g.perunit));
        // Whole pixels of the letter's grid about the glyph's bounds.
        r.left = static_cast<int>(std::floor((b.x0 - g.left) * g.perunit)) - 1;
        r.top = static_cast<int>(std::floor((b.y0 - g.top) * g.perunit)) - 1;
        r.width = static_cast<int>(std::ceil((b.x1 - g.left) * g.perunit)) + 1 - r.left;
        r.height = static_cast<int>(std::ceil((b.y1 - g.top) * g.perunit)) + 1 - r.top;
        const grid around{g.left + r.left / g.perunit, g.top + r.top / g.perunit, g.perunit, r.width, r.height};
        r.pixels = glyphpixels(font, other, place, around);
        r.count = static_cast<long>(std::count(r.pixels.begin(), r.pixels.end(), 1));
        if (r.count == 0) continue;
        // Nearly the same glyph, moved where it overlaps most.
        const double lesser = static_cast<double>(std::min(ownspan.count, r.count)), greater = static_cast<double>(std::max(ownspan.count, r.count));
        if (lesser >= samebeyond * greater && closest(r, g, own, ownspan).iou >= samebeyond) continue;
        out.push_back(std::move(r));
    }
    return out;
}

likeness nearestrival(const std::vector<rival>& rivals, const grid& g, const std::vector<uint8_t>& fill, double below) {
    const span s = extent(fill, g.width, g.height);
    likeness nearest;
    for (const rival& r : rivals) {
        // Moved anywhere, it overlaps by no more than the lesser count of the greater.
        if (static_cast<double>(std::min(s.count, r.count)) < std::max(below, nearest.iou) * static_cast<double>(std::max(s.count, r.count)))
            continue;
        const likeness l = closest(r, g, fill, s);
        if (l.iou >= below && l.iou > nearest.iou) nearest = l;
    }
    return nearest;
}

std::vector<float> tellingweights(const std::vector<rival>& rivals, const std::string& codes, const grid& g,
                                  const std::vector<uint8_t>& own, float weight) {
    std::vector<float> weights(own.size(), 1);
    const span s = extent(own, g.width, g.height);
    for (const rival& r : rivals) {
        if (codes.find(static_cast<char>(r.code)) == std::string::npos) continue;
        const int shift = closest(r, g, own, s).shift;
        for (int j = 0; j < g.height; j++)
            for (int i = 0; i < g.width; i++) {
                const int ri = i - r.left - shift, rj = j - r.top;
                const bool theirs = ri >= 0 && ri < r.width && rj >= 0 && rj < r.height &&
                                    r.pixels[static_cast<size_t>(rj) * r.width + ri];
                const size_t at = static_cast<size_t>(j) * g.width + i;
                if ((own[at] != 0) != theirs) weights[at] = weight;
            }
    }
    return weights;
}

}  // namespace letters
