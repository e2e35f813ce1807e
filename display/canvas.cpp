// canvas.cpp: filling, lines and glyphs on a canvas.
//
// Coordinates name pixel centres: the point (x, y) is the centre of pixel
// (x, y), for lines and polygons alike.
//
// Polygons are filled by scanlines with the EVEN-ODD rule: a pixel is inside
// when a ray from its centre crosses the outline an odd number of times. So a
// letter outline with a hole joined to the outside by a thin cut (outer ring,
// cut in to the inner ring, inner ring, back out along the same cut) shows
// its hole: the two runs along the cut cancel and the inner ring bounds the
// hole. An edge counts for row y when one end has y' <= y and the other
// y' > y (so a vertex on the row is counted once, a horizontal edge never),
// and a pixel whose centre lies exactly on a crossing belongs to the span
// that starts there. The outline is drawn on top with drawline, which lights
// the pixel nearest the edge in every column (or row): since both sample the
// same exact edge, fill and outline meet without gaps.
//
// Vertices may be anywhere in 64-bit range, and two paths give the same
// pixels. When every coordinate is below 2^30 in size (always, for letters
// on the screen) the narrow path works in 64-bit integers with no division
// a row: every edge, from the row where it enters the canvas, carries the
// first pixel at or right of its crossing and the exact remainder behind
// it, and steps down row by row with additions. Each crossing toggles a bit
// at its pixel in a bitmap of the polygon's rows; the fill being even-odd,
// the bits left set are the ends of the spans, in order, so no crossings
// are ever sorted. Lines step the same way (Bresenham's, exact). Edges and
// bits are kept on the stack; a polygon of more edges than that holds, or
// wider than the bits cover, takes the wide path. The wide path works
// every crossing out exactly in 128-bit integers, from whichever end of the
// edge lies nearer the row, which keeps every product below 2^128; only
// pixels on the canvas are ever touched, and the crossings are cut to the
// canvas before they are stored. Its crossings are kept in a fixed buffer,
// no heap: a row with more crossings than it holds is done in several
// rounds (see fillrow).
#include "display/canvas.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace velmora {

namespace {

// ---- The wide path: any 64-bit vertices ----

using i128 = __int128;
using u128 = unsigned __int128;

u128 magnitude(i128 v) { return v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v); }
int signof(i128 v) { return (v > 0) - (v < 0); }

int clampto(i128 v, int low, int high) {
    return v < low ? low : v > high ? high : static_cast<int>(v);
}

// The first pixel of row `py` at or right of the crossing of the edge
// (xa, ya)-(xb, yb) with the row, cut to [0, width]. The edge must cross
// the row.
int crossingpixel(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int py, int width) {
    const i128 froma = py - static_cast<i128>(ya), fromb = py - static_cast<i128>(yb);
    // Start from the nearer end e, towards the other end o.
    const bool nearera = magnitude(froma) <= magnitude(fromb);
    const i128 xe = nearera ? xa : xb, xo = nearera ? xb : xa;
    const i128 ye = nearera ? ya : yb, yo = nearera ? yb : ya;
    const u128 rise = magnitude(nearera ? froma : fromb);  // |py - ye| <= |yo - ye| / 2
    const u128 dx = magnitude(xo - xe), dy = magnitude(yo - ye);
    const int s = signof(xo - xe);
    // The crossing is xe + s * rise * dx / dy; the first pixel is its ceiling.
    const u128 product = rise * dx;
    const i128 q = static_cast<i128>(product / dy);
    const bool exact = product % dy == 0;
    const i128 first = s > 0 ? xe + q + !exact : xe - q;
    return clampto(first, 0, width);
}

bool crossesrow(int64_t ya, int64_t yb, int py) { return (ya <= py) != (yb <= py); }

// Crossings of one row, in order, at most this many at a time. A row with
// more is taken in several rounds, each collecting the next smallest ones.
constexpr int crossingsperround = 32;

struct crossing {
    int pixel;
    int edge;  // breaks ties, so that every crossing has its own place
};

bool before(crossing a, crossing b) { return a.pixel < b.pixel || (a.pixel == b.pixel && a.edge < b.edge); }

void fillspan(canvas c, int py, int from, int to, uint8_t colour) {
    if (to > from) std::memset(c.pixels + static_cast<std::ptrdiff_t>(py) * c.stride + from, colour, to - from);
}

void fillrow(canvas c, int count, const int64_t* xy, int py, uint8_t colour) {
    crossing found[crossingsperround];
    crossing last = {-1, -1};
    bool inside = false;
    int spanstart = 0;
    for (;;) {
        int n = 0;
        for (int i = 0; i < count; i++) {
            const int j = i + 1 == count ? 0 : i + 1;
            const int64_t xa = xy[2 * i], ya = xy[2 * i + 1], xb = xy[2 * j], yb = xy[2 * j + 1];
            if (!crossesrow(ya, yb, py)) continue;
            const crossing k = {crossingpixel(xa, ya, xb, yb, py, c.width), i};
            if (!before(last, k)) continue;
            if (n == crossingsperround && !before(k, found[n - 1])) continue;
            int at = n < crossingsperround ? n++ : n - 1;
            for (; at > 0 && before(k, found[at - 1]); at--) found[at] = found[at - 1];
            found[at] = k;
        }
        for (int i = 0; i < n; i++) {
            if (!inside) spanstart = found[i].pixel;
            else fillspan(c, py, spanstart, found[i].pixel, colour);
            inside = !inside;
        }
        if (n < crossingsperround) return;
        last = found[n - 1];
    }
}

// The rows of the polygon by the exact rule above, for any vertices.
void fillrowswide(canvas c, int count, const int64_t* xy, uint8_t colour) {
    int64_t top = xy[1], bottom = xy[1];
    for (int i = 1; i < count; i++) {
        top = xy[2 * i + 1] < top ? xy[2 * i + 1] : top;
        bottom = xy[2 * i + 1] > bottom ? xy[2 * i + 1] : bottom;
    }
    const int firstrow = top < 0 ? 0 : top > c.height ? c.height : static_cast<int>(top);
    const int endrow = bottom < 0 ? 0 : bottom >= c.height ? c.height : static_cast<int>(bottom);
    for (int py = firstrow; py < endrow; py++) fillrow(c, count, xy, py, colour);
}

}  // namespace

// A line by the rule at drawline, one exact division a pixel, for any ends.
void drawlinewide(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
    if (c.width <= 0 || c.height <= 0) return;
    const i128 dx = static_cast<i128>(x1) - x0, dy = static_cast<i128>(y1) - y0;
    const bool alongx = magnitude(dx) >= magnitude(dy);
    // Major and minor coordinates of the start (the end lower along the major axis).
    i128 m0 = alongx ? x0 : y0, m1 = alongx ? x1 : y1;
    i128 n0 = alongx ? y0 : x0, n1 = alongx ? y1 : x1;
    if (m1 < m0 || (m1 == m0 && n1 < n0)) {
        i128 t = m0; m0 = m1; m1 = t;
        t = n0; n0 = n1; n1 = t;
    }
    const int majorlimit = alongx ? c.width : c.height, minorlimit = alongx ? c.height : c.width;
    const u128 dmajor = magnitude(m1 - m0), dminor = magnitude(n1 - n0);
    const int s = signof(n1 - n0);
    const i128 from = m0 < 0 ? 0 : m0, to = m1 >= majorlimit ? majorlimit - 1 : m1;
    for (i128 m = from; m <= to; m++) {
        i128 n = n0;
        if (dmajor != 0) {
            const u128 product = static_cast<u128>(m - m0) * dminor;
            const u128 q = product / dmajor, r = product % dmajor;
            // nearest of n0 + s * product / dmajor, halves upward
            n += s > 0 ? static_cast<i128>(q) + (2 * r >= dmajor) : -static_cast<i128>(q) - (2 * r > dmajor);
        }
        if (n < 0 || n >= minorlimit) continue;
        const int px = static_cast<int>(alongx ? m : n), py = static_cast<int>(alongx ? n : m);
        c.pixels[static_cast<std::ptrdiff_t>(py) * c.stride + px] = colour;
    }
}

void fillpolygonwide(canvas c, int count, const int64_t* xy, uint8_t fill, uint8_t outline) {
    if (count < 1 || c.width <= 0 || c.height <= 0) return;
    fillrowswide(c, count, xy, fill);
    for (int i = 0; i < count; i++) {
        const int j = i + 1 == count ? 0 : i + 1;
        drawlinewide(c, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], outline);
    }
}

namespace {

// ---- The narrow path: coordinates below 2^30 in size ----

// With coordinates and canvas sides below this, every product below stays
// under 2^63.
constexpr int64_t narrowlimit = int64_t{1} << 30;

bool isnarrow(int64_t v) { return v > -narrowlimit && v < narrowlimit; }

bool narrowcanvas(canvas c) { return c.width <= narrowlimit && c.height <= narrowlimit; }

// Edges the narrow fill holds at once; a polygon of more takes the wide path.
constexpr int narrowedges = 64;

// An edge from its upper end (xt, yt) down to its lower end, dy rows below,
// as it crosses row after row: `x` is the first pixel at or right of the
// crossing with the current row, and `behind` is exactly (x - crossing) * dy,
// 0 <= behind < dy. The edge moves dx = wholestep * dy + reststep a row,
// 0 <= reststep < dy.
struct edgewalk {
    int64_t x, behind, dy, wholestep, reststep;
    int firstrow, endrow;  // the rows it crosses, cut to the canvas
};

// The edge as it crosses row `firstrow` (yt <= firstrow < yt + dy).
edgewalk walkfrom(int64_t xt, int64_t yt, int64_t dx, int64_t dy, int firstrow, int endrow) {
    edgewalk e = {xt, 0, dy, dx / dy, dx % dy, firstrow, endrow};
    if (e.reststep < 0) {
        e.reststep += dy;
        e.wholestep--;
    }
    if (firstrow > yt) {  // the edge enters from above the canvas
        const int64_t along = (firstrow - yt) * dx;  // (crossing - xt) * dy
        int64_t q = along / dy;
        if (along % dy > 0) q++;  // ceiling
        e.x = xt + q;
        e.behind = q * dy - along;
    }
    return e;
}

void nextrow(edgewalk& e) {
    e.x += e.wholestep;
    e.behind -= e.reststep;
    if (e.behind < 0) {
        e.behind += e.dy;
        e.x++;
    }
}

int sideways(int64_t x, int width) { return x < 0 ? 0 : x > width ? width : static_cast<int>(x); }

// Pixels [from, to) of a row. Spans of letters are short: below 32 pixels
// they are stored as two or four overlapping words, inline, since a call
// would cost as much as the stores.
[[gnu::always_inline]] inline void fillrun(uint8_t* row, int from, int to, uint8_t colour) {
    const int length = to - from;
    uint8_t* p = row + from;
    if (length >= 8) {
        if (length > 32) {
            std::memset(p, colour, length);
            return;
        }
        const uint64_t eight = 0x0101010101010101u * colour;
        std::memcpy(p, &eight, 8);
        std::memcpy(p + length - 8, &eight, 8);
        if (length > 16) {
            std::memcpy(p + 8, &eight, 8);
            std::memcpy(p + length - 16, &eight, 8);
        }
    } else if (length >= 4) {
        const uint32_t four = 0x01010101u * colour;
        std::memcpy(p, &four, 4);
        std::memcpy(p + length - 4, &four, 4);
    } else if (length > 0) {
        p[0] = p[length / 2] = p[length - 1] = colour;
    }
}

// Each crossing toggles one bit of its row, at its pixel: as the fill is
// even-odd, two crossings at one pixel cancel like the empty span between
// them, and the bits left set, in order, are where the spans start and end.
// A row's bits cover pixels [left, left + 64 * words); rows are taken in
// chunks that fit the bit buffer, every edge walked down its rows in each.
constexpr int bitwords = 1024;

// Toggles the crossings of `rows` rows of the edge, from `row` on. The
// walk is kept in a local: the bit stores could otherwise alias it.
void togglecrossings(edgewalk& edge, uint64_t* row, int rows, int words, int left, bool clip, int width) {
    edgewalk e = edge;
    uint64_t* const end = row + static_cast<std::ptrdiff_t>(rows) * words;
    if (words == 1 && !clip) {
        // The usual case, a letter on the screen: one word a row.
        e.x -= left;
        for (; row != end; row++) {
            *row ^= uint64_t{1} << e.x;
            nextrow(e);
        }
        e.x += left;
    } else if (!clip) {
        e.x -= left;
        for (; row != end; row += words) {
            row[e.x >> 6] ^= uint64_t{1} << (e.x & 63);
            nextrow(e);
        }
        e.x += left;
    } else {
        for (; row != end; row += words) {
            const int at = sideways(e.x, width) - left;
            row[at >> 6] ^= uint64_t{1} << (at & 63);
            nextrow(e);
        }
    }
    edge.x = e.x;
    edge.behind = e.behind;
}

// Fills the spans of rows [from, to) from their bits, `words` a row. A row
// has an even number of crossings, so of bits: they pair off in order.
void fillfrombits(canvas c, int from, int to, const uint64_t* bits, int words, int left, uint8_t colour) {
    uint8_t* pixels = c.pixels + static_cast<std::ptrdiff_t>(from) * c.stride;
    if (words == 1) {
        for (const uint64_t* const end = bits + (to - from); bits != end; bits++, pixels += c.stride)
            for (uint64_t m = *bits; m != 0;) {
                const int start = std::countr_zero(m);
                m &= m - 1;
                fillrun(pixels, left + start, left + std::countr_zero(m), colour);
                m &= m - 1;
            }
        return;
    }
    for (int r = from; r < to; r++, bits += words, pixels += c.stride) {
        int w = 0;
        uint64_t m = bits[0];
        for (;;) {
            while (m == 0 && ++w < words) m = bits[w];
            if (m == 0) break;
            const int start = left + 64 * w + std::countr_zero(m);
            m &= m - 1;
            while (m == 0 && ++w < words) m = bits[w];
            if (m == 0) break;
            fillrun(pixels, start, left + 64 * w + std::countr_zero(m), colour);
            m &= m - 1;
        }
    }
}

// The fill by bits, when a row of the polygon fits the buffer: pixels
// [left, right] hold every crossing.
bool fillrowsbybits(canvas c, edgewalk* edges, int n, int top, int bottom, int left, int right, bool clip,
                    uint8_t colour) {
    const int words = ((right - left) >> 6) + 1;
    if (words > bitwords) return false;
    uint64_t bits[bitwords];
    const int chunk = bitwords / words;
    for (int from = top; from < bottom; from += chunk) {
        const int to = bottom - from < chunk ? bottom : from + chunk;
        std::memset(bits, 0, sizeof(uint64_t) * words * (to - from));
        for (int k = 0; k < n; k++) {
            edgewalk& e = edges[k];
            const int first = e.firstrow > from ? e.firstrow : from, end = e.endrow < to ? e.endrow : to;
            if (first < end)
                togglecrossings(e, bits + static_cast<std::ptrdiff_t>(first - from) * words, end - first, words, left,
                                clip, c.width);
        }
        fillfrombits(c, from, to, bits, words, left, colour);
    }
    return true;
}

// The rows of the polygon, its vertices between `left` and `right` across.
// Crossings lie between the ends of their edge, so they need cutting to the
// canvas only when a vertex lies off it sideways.
void fillrowsnarrow(canvas c, int count, const int64_t* xy, int64_t left, int64_t right, uint8_t colour) {
    edgewalk edges[narrowedges];
    int n = 0, top = c.height, bottom = 0;
    int64_t xa = xy[2 * count - 2], ya = xy[2 * count - 1];
    for (int i = 0; i < count; i++) {
        const int64_t xb = xy[2 * i], yb = xy[2 * i + 1];
        if (ya != yb) {
            const bool down = ya < yb;
            const int64_t xt = down ? xa : xb, yt = down ? ya : yb, xl = down ? xb : xa, yl = down ? yb : ya;
            const int first = yt < 0 ? 0 : static_cast<int>(yt), end = yl > c.height ? c.height : static_cast<int>(yl);
            if (first < end) {
                edges[n++] = walkfrom(xt, yt, xl - xt, yl - yt, first, end);
                top = first < top ? first : top;
                bottom = end > bottom ? end : bottom;
            }
        }
        xa = xb, ya = yb;
    }
    if (n == 0) return;
    const bool clip = left < 0 || right > c.width;
    const int from = sideways(left, c.width), to = sideways(right, c.width);
    if (!fillrowsbybits(c, edges, n, top, bottom, from, to, clip, colour)) fillrowswide(c, count, xy, colour);
}

// Lines by the rule at drawline, Bresenham's way. At step k from the start
// along the major axis (k * rise / run across), the nearest pixel with halves
// rounded up is n0 + floor((2 k rise + run) / (2 run)) going up, and
// n0 - floor((2 k rise + run - 1) / (2 run)) going down; the numerator grows
// by 2 rise a step, so its quotient is carried and its remainder kept.
struct linewalk {
    int64_t m0, m1, n0, n1;  // major and minor coordinates of the ends, m0 <= m1
    int64_t run, twice, climb;  // m1 - m0, 2 run, 2 |n1 - n0|
    int s;  // the sign of n1 - n0
    bool alongx;
};

linewalk walkline(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    linewalk w;
    w.alongx = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    w.m0 = w.alongx ? x0 : y0, w.m1 = w.alongx ? x1 : y1;
    w.n0 = w.alongx ? y0 : x0, w.n1 = w.alongx ? y1 : x1;
    if (w.m1 < w.m0 || (w.m1 == w.m0 && w.n1 < w.n0)) {
        int64_t t = w.m0; w.m0 = w.m1; w.m1 = t;
        t = w.n0; w.n0 = w.n1; w.n1 = t;
    }
    w.s = (w.n1 > w.n0) - (w.n1 < w.n0);
    w.run = w.m1 - w.m0;
    w.twice = 2 * w.run;
    w.climb = 2 * (w.s < 0 ? w.n0 - w.n1 : w.n1 - w.n0);
    return w;
}

// `steps` pixels from offset `at`, the first of them `past` into its pixel
// across (the numerator less 2 run, -2 run <= past < 0). Two a round: the
// loop's own test then counts for half the pixels.
void walkpixels(uint8_t* pixels, std::ptrdiff_t at, std::ptrdiff_t majorstep, std::ptrdiff_t minorstep, int64_t steps,
                int64_t past, int64_t climb, int64_t twice, uint8_t colour) {
    const auto step = [&] {
        pixels[at] = colour;
        at += majorstep;
        past += climb;
        if (past >= 0) {
            past -= twice;
            at += minorstep;
        }
    };
    for (; steps >= 2; steps -= 2) {
        step();
        step();
    }
    if (steps > 0) pixels[at] = colour;
}

void drawlinenarrow(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
    const linewalk w = walkline(x0, y0, x1, y1);
    const int64_t majorlimit = w.alongx ? c.width : c.height, minorlimit = w.alongx ? c.height : c.width;
    const int64_t from = w.m0 < 0 ? 0 : w.m0, to = w.m1 >= majorlimit ? majorlimit - 1 : w.m1;
    if (from > to) return;
    const std::ptrdiff_t majorstride = w.alongx ? 1 : c.stride, minorstride = w.alongx ? c.stride : 1;
    if (w.run == 0) {  // one point
        if (w.n0 >= 0 && w.n0 < minorlimit) c.pixels[w.m0 * majorstride + w.n0 * minorstride] = colour;
        return;
    }
    const int64_t start = 2 * (from - w.m0) * (w.climb / 2) + w.run - (w.s < 0);
    int64_t n = w.n0 + w.s * (start / w.twice), past = start % w.twice - w.twice;
    if (w.n0 >= 0 && w.n0 < minorlimit && w.n1 >= 0 && w.n1 < minorlimit) {
        // Every pixel lies between the ends across, so on the canvas.
        walkpixels(c.pixels, from * majorstride + n * minorstride, majorstride, w.s * minorstride, to - from + 1, past,
                   w.climb, w.twice, colour);
        return;
    }
    for (int64_t m = from; m <= to; m++) {
        if (n >= 0 && n < minorlimit) c.pixels[m * majorstride + n * minorstride] = colour;
        past += w.climb;
        if (past >= 0) {
            past -= w.twice;
            n += w.s;
        }
    }
}

// A line wholly on the canvas, by the rule at drawline.
void drawsegment(uint8_t* pixels, std::ptrdiff_t stride, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 uint8_t colour) {
    int64_t dx = x1 - x0, dy = y1 - y0;
    const bool alongx = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t major = alongx ? dx : dy, minor = alongx ? dy : dx;
    if (major < 0 || (major == 0 && minor < 0)) {  // start from the lower end along the major axis
        x0 = x1, y0 = y1;
        dx = -dx, dy = -dy;
    }
    const int64_t run = alongx ? dx : dy, across = alongx ? dy : dx;
    const std::ptrdiff_t minorstep = (alongx ? stride : 1) * ((across > 0) - (across < 0));
    walkpixels(pixels, y0 * stride + x0, alongx ? 1 : stride, minorstep, run + 1, -run - (across < 0),
               2 * (across < 0 ? -across : across), 2 * run, colour);
}

// The outline of a polygon whose every vertex lies on the canvas.
void outlineoncanvas(canvas c, int count, const int64_t* xy, uint8_t colour) {
    int64_t x0 = xy[2 * count - 2], y0 = xy[2 * count - 1];
    for (int i = 0; i < count; i++) {
        const int64_t x1 = xy[2 * i], y1 = xy[2 * i + 1];
        drawsegment(c.pixels, c.stride, x0, y0, x1, y1, colour);
        x0 = x1, y0 = y1;
    }
}

}  // namespace

const uint32_t palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void fillcanvas(canvas c, uint8_t colour) {
    for (int y = 0; y < c.height; y++) fillspan(c, y, 0, c.width, colour);
}

void fillpolygon(canvas c, int count, const int64_t* xy, uint8_t fill, uint8_t outline) {
    if (count < 1 || c.width <= 0 || c.height <= 0) return;
    bool narrow = count <= narrowedges && narrowcanvas(c);
    int64_t left = xy[0], right = xy[0], top = xy[1], bottom = xy[1];
    for (int i = 0; narrow && i < count; i++) {
        const int64_t x = xy[2 * i], y = xy[2 * i + 1];
        narrow = isnarrow(x) && isnarrow(y);
        left = x < left ? x : left, right = x > right ? x : right;
        top = y < top ? y : top, bottom = y > bottom ? y : bottom;
    }
    if (!narrow) {
        fillrowswide(c, count, xy, fill);
        for (int i = 0; i < count; i++) {
            const int j = i + 1 == count ? 0 : i + 1;
            drawline(c, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], outline);
        }
        return;
    }
    fillrowsnarrow(c, count, xy, left, right, fill);
    if (left >= 0 && right < c.width && top >= 0 && bottom < c.height) {
        outlineoncanvas(c, count, xy, outline);
        return;
    }
    for (int i = 0; i < count; i++) {
        const int j = i + 1 == count ? 0 : i + 1;
        drawlinenarrow(c, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], outline);
    }
}

// The pixels of a line are, for every step along its longer axis, the
// nearest pixel across (halves rounded towards +infinity), worked out from
// the end with the smaller coordinate along that axis; so a line is the same
// drawn either way. Only the steps that fall on the canvas are visited.
void drawline(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
    if (c.width <= 0 || c.height <= 0) return;
    if (narrowcanvas(c) && isnarrow(x0) && isnarrow(y0) && isnarrow(x1) && isnarrow(y1))
        drawlinenarrow(c, x0, y0, x1, y1, colour);
    else
        drawlinewide(c, x0, y0, x1, y1, colour);
}

}  // namespace velmora
