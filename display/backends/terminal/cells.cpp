#include "display/backends/terminal/cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "display/backends/nearest.h"

namespace velmora {

namespace {

constexpr char32_t quadrants[16] = {U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C',
                                    U'\u259E', U'\u259B', U'\u2597', U'\u259A', U'\u2590', U'\u259C',
                                    U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// Braille dots 1..8 by grid point (row-major over 2 x 4).
constexpr int brailledot[8] = {0, 3, 1, 4, 2, 5, 6, 7};

int fullmask(symbolset set) { return (1 << (gridwidth(set) * gridheight(set))) - 1; }

int distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int e = static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff);
        d += e * e;
    }
    return d;
}

// What a grid point covers of the screen: the colour most of its pixels
// have (the lower index on a tie), the colour most of them have but the
// background's, and the share of its pixels not in the background colour.
struct part {
    uint8_t common = 0, stroke = 0;
    float share = 0;
};

void countcolours(const uint8_t* pixels, int stride, int x0, int x1, int y0, int y1, int counts[16]) {
    std::fill(counts, counts + 16, 0);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) counts[pixels[static_cast<std::size_t>(y) * stride + x] & 15]++;
}

uint8_t mostof(const int counts[16]) { return static_cast<uint8_t>(std::max_element(counts, counts + 16) - counts); }

part coverpart(const uint8_t* pixels, int stride, int x0, int x1, int y0, int y1, uint8_t background) {
    part p;
    if (x1 - x0 == 1 && y1 - y0 == 1) {
        p.common = p.stroke = pixels[static_cast<std::size_t>(y0) * stride + x0] & 15;
        p.share = p.common != background;
        return p;
    }
    int counts[16];
    countcolours(pixels, stride, x0, x1, y0, y1, counts);
    p.common = mostof(counts);
    const int total = (x1 - x0) * (y1 - y0);
    p.share = static_cast<float>(total - counts[background]) / static_cast<float>(total);
    counts[background] = -1;
    p.stroke = mostof(counts);
    return p;
}

// The share of a part the strokes (all that is not the background) must
// cover for the part to show them, where the colour most of its pixels have
// would show less of them than they cover of the screen, in parts (strokes
// thinner than a part: a small terminal, a far word): the most covered
// parts show them, as many as the parts' worth they cover (one at least, so
// that the word never vanishes). Zero where the colour most of its pixels
// have shows enough (the word as large as it is sharp).
float strokeshare(const std::vector<part>& parts) {
    std::vector<float> shares;
    double covered = 0;
    std::size_t half = 0;
    for (const part& p : parts) {
        if (p.share <= 0) continue;
        shares.push_back(p.share);
        covered += p.share;
        half += p.share >= 0.5f;
    }
    if (covered <= 0) return 0;
    const auto keep = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(covered)));
    if (half >= keep) return 0;
    std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(keep - 1), shares.end(),
                     std::greater<float>());
    return shares[keep - 1];
}

// [from, to) of the source that point i of n covers: the nearest pixel when
// the points are as many as the pixels or more, else the point's share
// (at least one pixel).
std::pair<int, int> span(int i, int n, int source) {
    if (n >= source) {
        const int x = nearestsource(i, n, source);
        return {x, x + 1};
    }
    return {static_cast<int>(static_cast<int64_t>(i) * source / n),
            static_cast<int>(static_cast<int64_t>(i + 1) * source / n)};
}

symbolcell makecell(const uint8_t* points, int count, const uint32_t* palette) {
    int counts[16] = {};
    for (int i = 0; i < count; i++) counts[points[i]]++;
    const int first = static_cast<int>(std::max_element(counts, counts + 16) - counts);
    counts[first] = -counts[first] - 1;
    const int second = static_cast<int>(std::max_element(counts, counts + 16) - counts);
    symbolcell c;
    if (counts[second] <= 0) {
        c.ink = c.paper = static_cast<uint8_t>(first);
        return c;
    }
    // The paper is the lower index; a third colour goes with the nearer of the two.
    c.paper = static_cast<uint8_t>(std::min(first, second));
    c.ink = static_cast<uint8_t>(std::max(first, second));
    for (int i = 0; i < count; i++) {
        const int p = points[i];
        const bool ink = p == c.ink || (p != c.paper && distance(palette[p], palette[c.ink]) <
                                                            distance(palette[p], palette[c.paper]));
        c.mask |= static_cast<uint8_t>(ink << i);
    }
    return c;
}

void utf8(std::string* out, char32_t ch) {
    if (ch < 0x80) {
        *out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        *out += static_cast<char>(0xC0 | ch >> 6);
        *out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        *out += static_cast<char>(0xE0 | ch >> 12);
        *out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | ch >> 18);
        *out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// The xterm colour (16..255, the fixed cube and greys) nearest to rgb.
int xterm256(uint32_t rgb) {
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    int best = 16, bestdistance = 1 << 30;
    for (int n = 16; n < 256; n++) {
        uint32_t v;
        if (n < 232) {
            const int k = n - 16;
            v = static_cast<uint32_t>(level[k / 36] << 16 | level[k / 6 % 6] << 8 | level[k % 6]);
        } else {
            const uint32_t grey = static_cast<uint32_t>(8 + 10 * (n - 232));
            v = grey << 16 | grey << 8 | grey;
        }
        const int d = distance(v, rgb);
        if (d < bestdistance) best = n, bestdistance = d;
    }
    return best;
}

// The order of the ANSI colours 0..7 by our palette's first eight.
constexpr int ansiorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string colourparams(int colour, bool background, colourmode mode, const uint32_t* palette) {
    const uint32_t rgb = palette[colour];
    switch (mode) {
        case colourmode::truecolour:
            return std::string(background ? "48;2;" : "38;2;") + std::to_string(rgb >> 16) + ";" +
                   std::to_string(rgb >> 8 & 0xff) + ";" + std::to_string(rgb & 0xff);
        case colourmode::xterm256:
            return std::string(background ? "48;5;" : "38;5;") + std::to_string(xterm256(rgb));
        case colourmode::ansi16: break;
    }
    const int n = ansiorder[colour & 7];
    return std::to_string((colour < 8 ? 30 : 90) + (background ? 10 : 0) + n);
}

// What the terminal is writing with now; -1: not known.
struct pen {
    int fg = -1, bg = -1;
};

// One way to draw a cell: a symbol in fg on bg, either of which may be any
// colour (-1) when the symbol leaves it unseen.
struct drawing {
    char32_t symbol;
    int fg, bg;
};

int changes(const pen& p, const drawing& d) { return (d.fg >= 0 && d.fg != p.fg) + (d.bg >= 0 && d.bg != p.bg); }

drawing bestdrawing(const symbolcell& c, symbolset set, const pen& p) {
    drawing options[2];
    int count = 0;
    if (c.ink == c.paper) {
        options[count++] = {U' ', -1, c.paper};
        if (set != symbolset::braille && cellsymbol(set, fullmask(set))) options[count++] = {cellsymbol(set, fullmask(set)), c.ink, -1};
    } else {
        const int inverse = fullmask(set) & ~c.mask;
        if (char32_t s = cellsymbol(set, c.mask)) options[count++] = {s, c.ink, c.paper};
        if (char32_t s = cellsymbol(set, inverse)) options[count++] = {s, c.paper, c.ink};
    }
    if (count == 0) return {U' ', -1, c.paper};  // cannot happen with the sets above
    return count == 2 && changes(p, options[1]) < changes(p, options[0]) ? options[1] : options[0];
}

struct writer {
    std::string out;
    pen p;
    int row = -1, col = -1;  // the cursor; -1: not known
    symbolset set;
    colourmode mode;
    const uint32_t* palette;

    void moveto(int r, int c) {
        if (r == row && c == col) return;
        out += "\x1b[";
        if (r == row && c > col && col >= 0) {
            if (c - col != 1) out += std::to_string(c - col);
            out += 'C';
        } else {
            out += std::to_string(r + 1);
            if (c != 0) out += ';', out += std::to_string(c + 1);
            out += 'H';
        }
        row = r;
        col = c;
    }

    // Erases n cells from the cursor in the colour of `cell`, all one colour
    // (ECH fills with the current background); the cursor stays.
    void erase(const symbolcell& cell, int n) {
        if (p.bg != cell.paper) {
            out += "\x1b[" + colourparams(cell.paper, true, mode, palette) + "m";
            p.bg = cell.paper;
        }
        out += "\x1b[" + std::to_string(n) + "X";
    }

    void put(const symbolcell& cell) {
        const drawing d = bestdrawing(cell, set, p);
        std::string params;
        if (d.fg >= 0 && d.fg != p.fg) params = colourparams(d.fg, false, mode, palette), p.fg = d.fg;
        if (d.bg >= 0 && d.bg != p.bg) {
            if (!params.empty()) params += ';';
            params += colourparams(d.bg, true, mode, palette);
            p.bg = d.bg;
        }
        if (!params.empty()) out += "\x1b[" + params + "m";
        utf8(&out, d.symbol);
        col++;
    }
};

}  // namespace

int gridwidth(symbolset set) { return set == symbolset::ascii || set == symbolset::halfblocks ? 1 : 2; }

int gridheight(symbolset set) {
    switch (set) {
        case symbolset::ascii: case symbolset::halfblocks: case symbolset::quadrants: return 2;
        case symbolset::sextants: return 3;
        case symbolset::braille: return 4;
    }
    return 2;
}

char32_t cellsymbol(symbolset set, int mask) {
    switch (set) {
        case symbolset::ascii: return mask == 0 ? U' ' : mask == 1 ? U'"' : mask == 2 ? U'.' : 0;
        case symbolset::halfblocks: return mask == 0 ? U' ' : mask == 1 ? U'\u2580' : mask == 2 ? U'\u2584' : U'\u2588';
        case symbolset::quadrants: return quadrants[mask & 15];
        case symbolset::sextants:
            if (mask == 0) return U' ';
            if (mask == 63) return U'\u2588';
            if (mask == 21) return U'\u258C';
            if (mask == 42) return U'\u2590';
            return static_cast<char32_t>(0x1FB00 + mask - 1 - (mask > 21) - (mask > 42));
        case symbolset::braille: {
            int dots = 0;
            for (int i = 0; i < 8; i++) dots |= (mask >> i & 1) << brailledot[i];
            return static_cast<char32_t>(0x2800 + dots);
        }
    }
    return 0;
}

cellpicture picturecells(const uint8_t* pixels, int width, int height, int stride, int cols, int rows,
                         symbolset set, const uint32_t* palette) {
    cellpicture picture;
    picture.cols = cols;
    picture.rows = rows;
    picture.cells.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    const int gw = gridwidth(set), gh = gridheight(set);
    std::vector<std::pair<int, int>> xs(static_cast<std::size_t>(cols * gw)), ys(static_cast<std::size_t>(rows * gh));
    for (int i = 0; i < cols * gw; i++) xs[static_cast<std::size_t>(i)] = span(i, cols * gw, width);
    for (int i = 0; i < rows * gh; i++) ys[static_cast<std::size_t>(i)] = span(i, rows * gh, height);
    int counts[16];
    countcolours(pixels, stride, 0, width, 0, height, counts);
    const uint8_t background = mostof(counts);
    // Every grid point, row after row of points.
    std::vector<part> parts(xs.size() * ys.size());
    for (std::size_t py = 0; py < ys.size(); py++)
        for (std::size_t px = 0; px < xs.size(); px++)
            parts[py * xs.size() + px] =
                coverpart(pixels, stride, xs[px].first, xs[px].second, ys[py].first, ys[py].second, background);
    const float least = strokeshare(parts);
    uint8_t points[8];
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            for (int gy = 0; gy < gh; gy++)
                for (int gx = 0; gx < gw; gx++) {
                    const part& p = parts[static_cast<std::size_t>(r * gh + gy) * xs.size() + static_cast<std::size_t>(c * gw + gx)];
                    const bool thin = least > 0 && p.common == background && p.share >= least;
                    points[gy * gw + gx] = thin ? p.stroke : p.common;
                }
            picture.cells[static_cast<std::size_t>(r) * cols + c] = makecell(points, gw * gh, palette);
        }
    }
    return picture;
}

std::string drawcells(const cellpicture& now, const cellpicture* before, int left, int top, symbolset set,
                      colourmode mode, const uint32_t* palette, bool backcolourerase) {
    if (before && (before->cols != now.cols || before->rows != now.rows)) before = nullptr;
    writer w{{}, {}, -1, -1, set, mode, palette};
    // A stretch of unchanged cells shorter than this is written over rather than jumped.
    const int shortest = set == symbolset::ascii ? 5 : 2;
    // A run of one colour this long or longer is erased in that colour.
    const int longest = 12;
    for (int r = 0; r < now.rows; r++) {
        const symbolcell* row = &now.cells[static_cast<std::size_t>(r) * now.cols];
        const symbolcell* old = before ? &before->cells[static_cast<std::size_t>(r) * now.cols] : nullptr;
        for (int c = 0; c < now.cols; c++) {
            if (old && row[c] == old[c]) continue;
            const int x = left + c, y = top + r;
            if (w.row == y && w.col >= 0 && w.col < x && x - w.col <= shortest) {
                while (w.col < x) w.put(row[w.col - left]);
            }
            w.moveto(y, x);
            int same = 1;  // a long run of one colour is erased, not written
            if (backcolourerase && row[c].ink == row[c].paper)
                while (c + same < now.cols && row[c + same] == row[c]) same++;
            if (same >= longest) {
                w.erase(row[c], same);
                c += same - 1;
                continue;
            }
            w.put(row[c]);
        }
    }
    if (!w.out.empty()) w.out += "\x1b[0m";
    return w.out;
}

}  // namespace velmora
