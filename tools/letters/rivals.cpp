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

// A capital more than this many times the letter's grid's longer side
// is no rival: it cannot overlap an outline within the grid by much, and
// rendered at the grid's pixels a crafted glyph could take any memory.
constexpr double largest = 2;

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

// A pixel set of the letter's grid as running counts along each row (width
// + 1 a row), so that the pixels it shares with a run are found at once.
struct counted {
    const grid& g;
    std::vector<int> sums;
    long count = 0;
    counted(const grid& area, const std::vector<uint8_t>& set)
        : g(area), sums(static_cast<size_t>(area.width + 1) * area.height, 0) {
        for (int j = 0; j < g.height; j++) {
            int* row = &sums[static_cast<size_t>(j) * (g.width + 1)];
            for (int i = 0; i < g.width; i++) row[i + 1] = row[i] + set[static_cast<size_t>(j) * g.width + i];
            count += row[g.width];
        }
    }
    // Of row j, the pixels from..to - 1 in the set, the row's ends kept to.
    int within(int j, int from, int to) const {
        const int* row = &sums[static_cast<size_t>(j) * (g.width + 1)];
        return row[std::clamp(to, 0, g.width)] - row[std::clamp(from, 0, g.width)];
    }
};

// The pixels the set shares with the rival moved `shift` pixels right.
long shared(const rival& r, const counted& set, int shift) {
    long both = 0;
    for (size_t n = 0; n + 1 < r.rows.size(); n++) {
        const int j = r.top + static_cast<int>(n);
        if (j < 0 || j >= set.g.height) continue;
        for (size_t k = r.rows[n]; k < r.rows[n + 1]; k++) both += set.within(j, r.runs[k].first + shift, r.runs[k].second + shift);
    }
    return both;
}

double iouof(long both, long a, long b) { return a + b > both ? static_cast<double>(both) / static_cast<double>(a + b - both) : 0; }

// The shift of the rival that overlaps the set most, tried by half units
// and then pixel by pixel about the best; its overlap.
likeness closest(const rival& r, const counted& set) {
    likeness best{r.code, iouof(shared(r, set, 0), set.count, r.count), 0};
    const int step = std::max(1, static_cast<int>(std::lround(set.g.perunit / 2)));
    const auto tried = [&](int shift) {
        const double v = iouof(shared(r, set, shift), set.count, r.count);
        if (v > best.iou) best.iou = v, best.shift = shift;
    };
    for (int shift = -r.reach; shift <= r.reach; shift += step) tried(shift);
    const int around = best.shift;
    for (int shift = std::max(-r.reach, around - step + 1); shift < std::min(r.reach + 1, around + step); shift++) tried(shift);
    return best;
}

// Whether the rival, moved anywhere, may overlap the set by `least` or more:
// by no more than the lesser count of the greater.
bool mayreach(const rival& r, long count, double least) {
    return static_cast<double>(std::min(count, r.count)) >= least * static_cast<double>(std::max(count, r.count));
}

}  // namespace

std::vector<rival> rivalsof(const fontface& font, unsigned code, double scale, const grid& g,
                            const std::vector<uint8_t>& own) {
    std::vector<rival> out;
    bounds mine;
    if (!boundsof(font, code, placeglyph(font.face, code, scale), &mine)) return out;
    const counted glyph(g, own);
    for (unsigned other = 'A'; other <= 'Z'; other++) {
        const placement place = placeglyph(font.face, other, scale);
        bounds b;
        if (other == code || !boundsof(font, other, place, &b)) continue;
        if (std::max(b.x1 - b.x0, b.y1 - b.y0) * g.perunit > largest * std::max(g.width, g.height)) continue;
        rival r;
        r.code = other;
        r.reach = static_cast<int>(std::ceil((std::fabs((b.x1 - b.x0) - (mine.x1 - mine.x0)) / 2 + beyond) * g.perunit));
        // Rendered on whole pixels of the letter's grid about the glyph's bounds.
        const int left = static_cast<int>(std::floor((b.x0 - g.left) * g.perunit)) - 1;
        r.top = static_cast<int>(std::floor((b.y0 - g.top) * g.perunit)) - 1;
        const int width = static_cast<int>(std::ceil((b.x1 - g.left) * g.perunit)) + 1 - left;
        const int height = static_cast<int>(std::ceil((b.y1 - g.top) * g.perunit)) + 1 - r.top;
        const grid around{g.left + left / g.perunit, g.top + r.top / g.perunit, g.perunit, width, height};
        const std::vector<uint8_t> pixels = glyphpixels(font, other, place, around);
        for (int j = 0; j < height; j++) {
            r.rows.push_back(r.runs.size());
            const uint8_t* row = &pixels[static_cast<size_t>(j) * width];
            for (int i = 0; i < width;) {
                if (!row[i]) {
                    i++;
                    continue;
                }
                const int from = i;
                while (i < width && row[i]) i++;
                r.runs.push_back({left + from, left + i});
                r.count += i - from;
            }
        }
        r.rows.push_back(r.runs.size());
        // None, or nearly the same glyph, moved where it overlaps most.
        if (r.count == 0 || (mayreach(r, glyph.count, samebeyond) && closest(r, glyph).iou >= samebeyond)) continue;
        out.push_back(std::move(r));
    }
    return out;
}

likeness nearestrival(const std::vector<rival>& rivals, const grid& g, const std::vector<uint8_t>& fill, double below) {
    const counted set(g, fill);
    likeness nearest;
    for (const rival& r : rivals) {
        if (!mayreach(r, set.count, std::max(below, nearest.iou))) continue;
        const likeness l = closest(r, set);
        if (l.iou >= below && l.iou > nearest.iou) nearest = l;
    }
    return nearest;
}

scorer::weights tellingweights(const std::vector<rival>& rivals, const std::string& codes, const grid& g,
                                  const std::vector<uint8_t>& own, uint8_t weight) {
    scorer::weights weights{std::vector<uint8_t>(own.size(), 1)};
    const counted glyph(g, own);
    for (const rival& r : rivals) {
        if (codes.find(static_cast<char>(r.code)) == std::string::npos) continue;
        const int shift = closest(r, glyph).shift;
        // The rival's pixels, moved; then those where it and the glyph differ.
        std::vector<uint8_t> theirs(own.size(), 0);
        for (size_t n = 0; n + 1 < r.rows.size(); n++) {
            const int j = r.top + static_cast<int>(n);
            if (j < 0 || j >= g.height) continue;
            for (size_t k = r.rows[n]; k < r.rows[n + 1]; k++)
                for (int i = std::max(0, r.runs[k].first + shift); i < std::min(g.width, r.runs[k].second + shift); i++)
                    theirs[static_cast<size_t>(j) * g.width + i] = 1;
        }
        for (size_t at = 0; at < own.size(); at++)
            if ((own[at] != 0) != (theirs[at] != 0)) weights.each[at] = weight;
    }
    return weights;
}

}  // namespace letters
