// The two pixel sets: an even-odd scanline fill sampling pixel centres, and
// FreeType's anti-aliased rendering cut at half coverage.
#include "tools/letters/raster.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "tools/letters/freetypewords.h"

namespace letters {

grid gridfor(const glyphshape& shape, double perunit, double margin) {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const contour& c : shape)
        for (const point& p : c) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    if (shape.empty()) x0 = y0 = x1 = y1 = 0;
    const double left = std::floor(x0 - margin), top = std::floor(y0 - margin);
    return {left, top, perunit, static_cast<int>(std::ceil((x1 + margin - left) * perunit)),
            static_cast<int>(std::ceil((y1 + margin - top) * perunit))};
}

std::vector<uint8_t> glyphcoverage(const fontface& font, unsigned code, const placement& place, const grid& g) {
    FT_Face face = font.face;
    if (!loadoutline(face, code)) throw std::runtime_error("no outline to render");
    const FT_Outline& source = face->glyph->outline;

    // A copy of the outline in the bitmap's 26.6 pixel coordinates (y up
    // from the bitmap's bottom edge), made the way placement makes letter
    // units, so the two pixel sets lie on the same grid.
    FT_Outline moved;
    if (FT_Outline_New(font.library, source.n_points, source.n_contours, &moved))
        throw std::runtime_error("no memory for an outline");
    FT_Outline_Copy(&source, &moved);
    for (int i = 0; i < moved.n_points; i++) {
        const point p = place.toletter(static_cast<double>(source.points[i].x), static_cast<double>(source.points[i].y));
        moved.points[i].x = std::lround((p.x - g.left) * g.perunit * 64);
        moved.points[i].y = std::lround((g.height - (p.y - g.top) * g.perunit) * 64);
    }

    std::vector<uint8_t> coverage(static_cast<size_t>(g.width) * g.height);
    FT_Bitmap bitmap{};
    bitmap.rows = g.height;
    bitmap.width = g.width;
    bitmap.pitch = g.width;
    bitmap.buffer = coverage.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    const FT_Error e = FT_Outline_Get_Bitmap(font.library, &moved, &bitmap);
    FT_Outline_Done(font.library, &moved);
    if (e) throw std::runtime_error("FreeType cannot render the glyph: " + freetypewords(e));

    return coverage;
}

std::vector<uint8_t> pixelset(std::vector<uint8_t> coverage) {
    for (uint8_t& c : coverage) c = c >= 128 ? 1 : 0;
    return coverage;
}

std::vector<uint8_t> glyphpixels(const fontface& font, unsigned code, const placement& place, const grid& g) {
    return pixelset(glyphcoverage(font, code, place, g));
}

scorer::scorer(const grid& area, const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& coverage, sampling counted)
    : g(area), across(counted) {
    if (across == sampling::spans) {
        coverprefix.assign(static_cast<size_t>(g.width + 1) * g.height, 0);
        for (int j = 0; j < g.height; j++) {
            double* row = &coverprefix[static_cast<size_t>(j) * (g.width + 1)];
            for (int i = 0; i < g.width; i++) {
                const size_t at = static_cast<size_t>(j) * g.width + i;
                row[i + 1] = row[i] + (coverage.empty() ? pixels[at] : coverage[at] / 255.0);
            }
            covertotal += row[g.width];
        }
    }
    prefix.assign(static_cast<size_t>(g.width + 1) * g.height, 0);
    int i0 = g.width, i1 = 0, j0 = g.height, j1 = 0;
    for (int j = 0; j < g.height; j++) {
        int* row = &prefix[static_cast<size_t>(j) * (g.width + 1)];
        for (int i = 0; i < g.width; i++) {
            const uint8_t in = pixels[static_cast<size_t>(j) * g.width + i];
            row[i + 1] = row[i] + in;
            if (in) i0 = std::min(i0, i), i1 = std::max(i1, i + 1), j0 = std::min(j0, j), j1 = std::max(j1, j + 1);
        }
        total += row[g.width];
    }
    if (total == 0) i0 = 0, i1 = g.width, j0 = 0, j1 = g.height;
    const double right = g.left + g.width / g.perunit, bottom = g.top + g.height / g.perunit;
    within = {std::max(g.left, g.left + i0 / g.perunit - 1), std::max(g.top, g.top + j0 / g.perunit - 1),
              std::min(right, g.left + i1 / g.perunit + 1), std::min(bottom, g.top + j1 / g.perunit + 1)};
}

namespace {

// The first pixel whose centre lies at or right of x, within 0..width.
int firstcentre(double x, int width) {
    return static_cast<int>(std::clamp(std::ceil(x - 0.5), 0.0, static_cast<double>(width)));
}

// The overlap of the span [from, to) of a row (0 <= from < to <= width)
// with the glyph's coverage of it, from the row's running sums of it: the
// pixels the span covers whole give their coverage; a pixel it covers in
// part, the lesser of the two shares.
double spanoverlap(const double* sums, double from, double to, int width) {
    const auto cover = [&](int i) { return sums[i + 1] - sums[i]; };
    const int a = std::min(static_cast<int>(from), width - 1), b = std::min(static_cast<int>(to), width - 1);
    if (a == b) return std::min(to - from, cover(a));
    double shared = std::min(a + 1 - from, cover(a)) + (sums[b] - sums[a + 1]);
    if (to > b) shared += std::min(to - b, cover(b));
    return shared;
}

// The height of row j's pixel centres.
double centrey(const grid& g, int j) { return g.top + (j + 0.5) / g.perunit; }

// The first row whose centre lies at or below y, within 0..height (found by
// halving, since centrey rises with j).
int firstrowfrom(const grid& g, double y) {
    int lo = 0, hi = g.height;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (centrey(g, mid) < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

// An edge from a to b crosses the rows whose centre height y has one end at
// or above it and the other below, min(a.y, b.y) <= y < max(a.y, b.y): a run
// of rows worked out once an edge, so that each row looks only at the edges
// that cross it. The crossings of the rows r0 to r1, row by row, each row's
// in order from the left.
scorer::rowcrossings scorer::crossingsof(const std::vector<segment>& edges, int r0, int r1) const {
    struct crossing {
        int row;
        double x;  // in pixels from the grid's left
    };
    std::vector<crossing> crossings;
    rowcrossings out{r0, std::vector<int>(static_cast<size_t>(std::max(r1 - r0, 0)) + 1, 0), {}};
    for (const segment& e : edges) {
        const int from = std::max(r0, firstrowfrom(g, std::min(e.a.y, e.b.y)));
        const int to = std::min(r1, firstrowfrom(g, std::max(e.a.y, e.b.y)));
        for (int j = from; j < to; j++) {
            const double y = centrey(g, j);
            crossings.push_back({j, ((e.a.x + (y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y)) - g.left) * g.perunit});
            out.start[j - r0 + 1]++;
        }
    }
    for (int j = r0; j < r1; j++) out.start[j - r0 + 1] += out.start[j - r0];
    out.x.resize(crossings.size());
    std::vector<int> at(out.start.begin(), out.start.end() - 1);
    for (const crossing& c : crossings) out.x[at[c.row - r0]++] = c.x;
    for (int j = r0; j < r1; j++) std::sort(out.x.begin() + out.start[j - r0], out.x.begin() + out.start[j - r0 + 1]);
    return out;
}

std::vector<scorer::segment> scorer::edgesof(const glyphshape& shape) {
    std::vector<segment> edges;
    for (const contour& c : shape)
        for (size_t k = 0, n = c.size(); k < n; k++) edges.push_back({c[k], c[(k + 1) % n]});
    return edges;
}

void scorer::count(const glyphshape& shape, int r0, int r1, double* inside, double* both, std::vector<double>* perrow) const {
    const rowcrossings rows = crossingsof(edgesof(shape), r0, r1);
    *inside = *both = 0;
    for (int j = r0; j < r1; j++) {
        const double* const first = rows.first(j);
        const double* const last = rows.last(j);
        const int* row = &prefix[static_cast<size_t>(j) * (g.width + 1)];
        double in = 0, shared = 0;
        for (const double* x = first; last - x >= 2; x += 2) {  // no x + 1 past an empty row
            if (across == sampling::centres) {
                // Pixels whose centre i + 0.5 lies in [from, to).
                const int from = firstcentre(x[0], g.width), to = firstcentre(x[1], g.width);
                if (to <= from) continue;
                in += to - from;
                shared += row[to] - row[from];
            } else {
                const double from = std::clamp(x[0], 0.0, static_cast<double>(g.width));
                const double to = std::clamp(x[1], 0.0, static_cast<double>(g.width));
                if (to <= from) continue;
                in += to - from;
                shared += spanoverlap(&coverprefix[static_cast<size_t>(j) * (g.width + 1)], from, to, g.width);
            }
        }
        *inside += in, *both += shared;
        if (perrow) (*perrow)[2 * static_cast<size_t>(j)] = in, (*perrow)[2 * static_cast<size_t>(j) + 1] = shared;
    }
}

scorer::bits scorer::fillbits(const glyphshape& shape) const {
    bits f;
    f.in.assign(static_cast<size_t>(g.width) * g.height, 0);
    const rowcrossings rows = crossingsof(edgesof(shape), 0, g.height);
    for (int j = 0; j < g.height; j++) {
        const int* row = &prefix[static_cast<size_t>(j) * (g.width + 1)];
        for (const double* x = rows.first(j); rows.last(j) - x >= 2; x += 2) {
            const int from = firstcentre(x[0], g.width), to = firstcentre(x[1], g.width);
            if (to <= from) continue;
            std::fill_n(&f.in[static_cast<size_t>(j) * g.width + from], to - from, 1);
            f.inside += to - from, f.both += row[to] - row[from];
        }
    }
    return f;
}

double scorer::turned(bits* f, const std::vector<segment>& edges, bool keep) const {
    int r0 = g.height, r1 = 0;
    for (const segment& e : edges) {
        r0 = std::min(r0, firstrowfrom(g, std::min(e.a.y, e.b.y)));
        r1 = std::max(r1, firstrowfrom(g, std::max(e.a.y, e.b.y)));
    }
    const rowcrossings rows = crossingsof(edges, r0, r1);
    double inside = f->inside, both = f->both;
    for (int j = r0; j < r1; j++) {
        const int* row = &prefix[static_cast<size_t>(j) * (g.width + 1)];
        uint8_t* in = &f->in[static_cast<size_t>(j) * g.width];
        for (const double* x = rows.first(j); rows.last(j) - x >= 2; x += 2) {
            const int from = firstcentre(x[0], g.width), to = firstcentre(x[1], g.width);
            // Of the pixels turned over, those inside go out and the others
            // come in.
            int wasin = 0, wasinset = 0;
            for (int i = from; i < to; i++) wasin += in[i], wasinset += in[i] & (row[i + 1] - row[i]);
            inside += (to - from) - 2 * wasin, both += (row[to] - row[from]) - 2 * wasinset;
            if (keep)
                for (int i = from; i < to; i++) in[i] ^= 1;
        }
    }
    if (keep) f->inside = inside, f->both = both;
    return ratio(inside, both);
}

double scorer::ratio(double inside, double both) const {
    const double either = inside + (across == sampling::centres ? static_cast<double>(total) : covertotal) - both;
    return either > 0 ? both / either : 1.0;
}

double scorer::iou(const glyphshape& shape) const {
    double inside = 0, both = 0;
    count(shape, 0, g.height, &inside, &both, nullptr);
    return ratio(inside, both);
}

scorer::filled scorer::fill(const glyphshape& shape) const {
    filled f;
    f.perrow.assign(2 * static_cast<size_t>(g.height), 0);
    count(shape, 0, g.height, &f.inside, &f.both, &f.perrow);
    return f;
}

double scorer::iouchanged(const filled& base, const glyphshape& changed, double top, double bottom) const {
    const int r0 = firstrowfrom(g, top), r1 = firstrowfrom(g, bottom);
    double inside = base.inside, both = base.both;
    for (int j = r0; j < r1; j++) inside -= base.perrow[2 * static_cast<size_t>(j)], both -= base.perrow[2 * static_cast<size_t>(j) + 1];
    double rowsinside = 0, rowsboth = 0;
    count(changed, r0, r1, &rowsinside, &rowsboth, nullptr);
    return ratio(inside + rowsinside, both + rowsboth);
}

}  // namespace letters
