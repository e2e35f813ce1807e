// fillreference.cpp: the plain exact fill and line (see fillreference.h).
//
// A pixel centre is inside by the even-odd rule; an edge counts for row y
// when one end has y' <= y and the other y' > y, and its crossing is the
// first pixel at or right of the exact crossing. Crossings are exact in
// 128-bit integers, from whichever end of the edge lies nearer the row.
// Rows with more crossings than the buffer holds are done in rounds.
#include "tests/support/fillreference.h"

#include <cstring>

namespace velmora::reference {

namespace {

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

}  // namespace

void fillpolygon(canvas c, int count, const int64_t* xy, uint8_t fill, uint8_t outline) {
    if (count < 1) return;
    int64_t top = xy[1], bottom = xy[1];
    for (int i = 1; i < count; i++) {
        top = xy[2 * i + 1] < top ? xy[2 * i + 1] : top;
        bottom = xy[2 * i + 1] > bottom ? xy[2 * i + 1] : bottom;
    }
    const int firstrow = top < 0 ? 0 : top > c.height ? c.height : static_cast<int>(top);
    const int endrow = bottom < 0 ? 0 : bottom >= c.height ? c.height : static_cast<int>(bottom);
    for (int py = firstrow; py < endrow; py++) fillrow(c, count, xy, py, fill);
    for (int i = 0; i < count; i++) {
        const int j = i + 1 == count ? 0 : i + 1;
        reference::drawline(c, xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], outline);
    }
}

// The pixels of a line are, for every step along its longer axis, the
// nearest pixel across (halves rounded towards +infinity), worked out from
// the end with the smaller coordinate along that axis; so a line is the same
// drawn either way. Only the steps that fall on the canvas are visited.
void drawline(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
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

}  // namespace velmora::reference
