// Polygon fill and lines on a canvas, checked against a brute-force
// point-in-polygon test at every pixel centre, and against the plain exact
// fill and line on many random shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "display/canvas.h"
#include "tests/support/golden.h"

using namespace velmora;

namespace {

constexpr uint8_t background = 1, fillc = 14, outlinec = 15;

struct picture {
    int width, height;
    std::vector<uint8_t> pixels;
    picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, background) {}
    canvas view() { return {pixels.data(), width, height, width}; }
    uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

using i128 = __int128;

// Even-odd at the pixel centre, which is the point (px, py): count the
// edges that straddle the row (one end at or above it, one below) and cross
// it at or left of the centre, by the sign of a cross product.
bool insidebybruteforce(const std::vector<int64_t>& xy, int px, int py) {
    const int n = static_cast<int>(xy.size() / 2);
    bool inside = false;
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        const i128 xa = xy[2 * i], ya = xy[2 * i + 1], xb = xy[2 * j], yb = xy[2 * j + 1];
        if ((ya <= py) == (yb <= py)) continue;
        // crossing x <= px  <=>  (xa - px)(yb - ya) + (py - ya)(xb - xa) <= 0, for yb > ya
        i128 side = (xa - px) * (yb - ya) + (py - ya) * (xb - xa);
        if (yb < ya) side = -side;
        if (side <= 0) inside = !inside;
    }
    return inside;
}

picture expectedfill(const std::vector<int64_t>& xy, int width, int height) {
    picture p(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (insidebybruteforce(xy, x, y)) p.pixels[static_cast<std::size_t>(y) * width + x] = fillc;
    const int n = static_cast<int>(xy.size() / 2);
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        drawline(p.view(), xy[2 * i], xy[2 * i + 1], xy[2 * j], xy[2 * j + 1], outlinec);
    }
    return p;
}

picture filled(const std::vector<int64_t>& xy, int width, int height) {
    picture p(width, height);
    fillpolygon(p.view(), static_cast<int>(xy.size() / 2), xy.data(), fillc, outlinec);
    return p;
}

// A pixel that differs, for the message: "(x,y): got not wanted".
template <typename value>
std::string difference(std::size_t x, std::size_t y, value got, value wanted) {
    std::ostringstream out;
    out << "(" << x << "," << y << "): " << +got << " not " << +wanted;
    return out.str();
}

// The first pixel where the two differ, for the message.
std::string firstdifference(const picture& a, const picture& b) {
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            if (a.at(x, y) != b.at(x, y)) return difference(x, y, a.at(x, y), b.at(x, y));
    return "none";
}

struct fillcase {
    const char* name;
    std::vector<int64_t> xy;
};

// A comb of 40 teeth: every row through the teeth crosses 80 edges, more
// than the fill keeps at once.
std::vector<int64_t> comb() {
    std::vector<int64_t> xy = {0, 70};
    for (int t = 0; t < 40; t++) {
        const int64_t x = 3 + 4 * t;
        xy.insert(xy.end(), {x, 70, x, 2, x + 2, 2, x + 2, 70});
    }
    xy.insert(xy.end(), {163, 70, 163, 80, 0, 80});
    return xy;
}

const fillcase fillcases[] = {
    {"Triangle", {10, 5, 150, 40, 40, 90}},
    {"Concave", {5, 5, 150, 5, 80, 40, 150, 95, 5, 95}},
    // Four spikes reaching far off the canvas on every side.
    {"FarOffEverySide", {-40000, 40, 60, 40, 80, -50000, 100, 40, 680000, 45, 100, 60, 80, 520000, 60, 60}},
    {"FarWedge", {-1000000, -999999, 999999, 47, -999997, 1000000}},
    {"StarSelfCrossing", {80, 2, 110, 95, 20, 35, 140, 35, 50, 95}},
    // Outer ring, cut in, inner ring the other way, back out the same cut.
    {"RingByCut", {20, 10, 140, 10, 140, 90, 20, 90, 20, 50, 50, 50, 50, 70, 110, 70, 110, 30, 50, 30, 50, 50, 20, 50}},
    {"CombManyCrossings", comb()},
    {"ThinSliver", {0, 0, 160, 1, 0, 2}},
    {"VerticesOnCentresAndEdges", {0, 0, 160, 0, 160, 100, 0, 100}},
};

void PrintTo(const fillcase& c, std::ostream* os) { *os << c.name; }

class Fill : public ::testing::TestWithParam<fillcase> {};

TEST_P(Fill, MatchesBruteForce) {
    const picture actual = filled(GetParam().xy, 160, 100);
    const picture expected = expectedfill(GetParam().xy, 160, 100);
    EXPECT_TRUE(actual.pixels == expected.pixels) << "first difference " << firstdifference(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fill, ::testing::ValuesIn(fillcases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Fill, RingByCutShowsItsHole) {
    const picture p = filled(fillcases[5].xy, 160, 100);
    EXPECT_EQ(p.at(80, 50), background);  // the hole
    EXPECT_EQ(p.at(30, 20), fillc);       // the ring
    EXPECT_EQ(p.at(125, 80), fillc);
    EXPECT_EQ(p.at(35, 50), outlinec);    // the cut itself is outline
}

TEST(Fill, TriangleAsGolden) {
    // Fill yellow inside, white outline, blue around: (10,5), (70,20), (25,45).
    picture p(80, 50);
    const int64_t xy[] = {10, 5, 70, 20, 25, 45};
    fillpolygon(p.view(), 3, xy, fillc, outlinec);
    EXPECT_EQ(p.at(10, 5), outlinec);
    EXPECT_EQ(p.at(35, 20), fillc);
    EXPECT_EQ(p.at(5, 40), background);
    EXPECT_TRUE(velmora::testing::matchesgolden(p.view(), "fill_triangle"));
}

// Fill and outline in one colour leave no gap between them: every row of a
// convex polygon is one unbroken run.
TEST(Fill, OutlineMeetsFill) {
    const std::vector<int64_t> shapes[] = {
        {10, 5, 70, 20, 25, 45}, {3, 40, 77, 3, 60, 47}, {40, 1, 79, 30, 2, 25}, {5, 5, 75, 6, 74, 44, 6, 43}};
    for (const auto& xy : shapes) {
        picture p(80, 48);
        fillpolygon(p.view(), static_cast<int>(xy.size() / 2), xy.data(), outlinec, outlinec);
        for (int y = 0; y < 48; y++) {
            int runs = 0;
            for (int x = 0; x < 80; x++) runs += p.at(x, y) == outlinec && (x == 0 || p.at(x - 1, y) != outlinec);
            EXPECT_LE(runs, 1) << "row " << y << " of the shape starting " << xy[0] << "," << xy[1];
        }
    }
}

TEST(Fill, FewVertices) {
    const int64_t xy[] = {3, 4, 12, 9};
    picture none(16, 16);
    fillpolygon(none.view(), 0, xy, fillc, outlinec);
    fillpolygon(none.view(), -5, xy, fillc, outlinec);
    EXPECT_EQ(none.pixels, picture(16, 16).pixels);

    picture point(16, 16);
    fillpolygon(point.view(), 1, xy, fillc, outlinec);
    picture onepixel(16, 16);
    onepixel.pixels[4 * 16 + 3] = outlinec;
    EXPECT_EQ(point.pixels, onepixel.pixels);

    picture line(16, 16), drawn(16, 16);
    fillpolygon(line.view(), 2, xy, fillc, outlinec);
    drawline(drawn.view(), 3, 4, 12, 9, outlinec);
    EXPECT_EQ(line.pixels, drawn.pixels);
}

TEST(Fill, Int64Extremes) {
    constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    // A triangle over everything: every pixel filled, no outline in sight.
    picture all(64, 48);
    const int64_t huge[] = {lo, lo, hi, lo, 0, hi};
    fillpolygon(all.view(), 3, huge, fillc, outlinec);
    EXPECT_EQ(all.pixels, std::vector<uint8_t>(64 * 48, fillc));

    // The lower half below a diagonal that rises 48 rows over the whole
    // 64-bit range: across the canvas it stands a hair below y = 24, so
    // rows 25 on are filled, row 24 is its outline and rows above are empty.
    picture half(64, 48);
    const int64_t wedge[] = {lo, 0, hi, 48, lo, 48};
    fillpolygon(half.view(), 3, wedge, fillc, outlinec);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(half.at(x, y), y < 24 ? background : y == 24 ? outlinec : fillc) << x << "," << y;

    picture untouched(8, 8);
    const int64_t corners[] = {lo, lo, hi, hi, lo, hi, hi, lo, lo, 0, hi, 0};
    fillpolygon(untouched.view(), 6, corners, fillc, outlinec);  // must not crash or overflow
    EXPECT_EQ(untouched.at(0, 0), outlinec);  // the diagonal lo,lo - hi,hi passes (0,0)
}

// The line's pixel in column x, by its own formula: y0 + dy (x - x0) / dx,
// nearest, halves upward.
int64_t expectedrow(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x) {
    const i128 num = 2 * (static_cast<i128>(y0) * (x1 - x0) + static_cast<i128>(y1 - y0) * (x - x0)) + (x1 - x0);
    const i128 den = 2 * static_cast<i128>(x1 - x0);
    i128 q = num / den;
    if (num % den != 0 && (num < 0) != (den < 0)) q--;  // floor
    return static_cast<int64_t>(q);
}

TEST(Line, ClippedEndpointsGiveTheSamePixels) {
    struct { int64_t x0, y0, x1, y1; } lines[] = {
        {-1000000, -3, 1000000, 50}, {5, 40, 70, 2}, {-7, 30, 9000000000LL, -200000000LL}, {0, 0, 63, 47}};
    for (const auto& l : lines) {
        picture p(64, 48);
        drawline(p.view(), l.x0, l.y0, l.x1, l.y1, outlinec);
        picture expected(64, 48);
        for (int x = 0; x < 64; x++) {
            if (x < std::min(l.x0, l.x1) || x > std::max(l.x0, l.x1)) continue;
            const int64_t y = l.x0 < l.x1 ? expectedrow(l.x0, l.y0, l.x1, l.y1, x) : expectedrow(l.x1, l.y1, l.x0, l.y0, x);
            if (y >= 0 && y < 48) expected.pixels[y * 64 + x] = outlinec;
        }
        EXPECT_EQ(p.pixels, expected.pixels) << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1 << ": "
                                             << firstdifference(p, expected);
        picture back(64, 48);
        drawline(back.view(), l.x1, l.y1, l.x0, l.y0, outlinec);
        EXPECT_EQ(back.pixels, p.pixels) << "drawn the other way";
    }
}

TEST(Line, SteepAndOffCanvas) {
    picture p(16, 16);
    drawline(p.view(), 2, -100, 5, 200, outlinec);  // steep: one pixel a row
    for (int y = 0; y < 16; y++) {
        int on = 0;
        for (int x = 0; x < 16; x++) on += p.at(x, y) == outlinec;
        EXPECT_EQ(on, 1) << "row " << y;
    }
    picture off(16, 16);
    drawline(off.view(), -50, -1, 100, -1, outlinec);
    drawline(off.view(), 16, -100, 16, 100, outlinec);
    drawline(off.view(), -1000000, 1000000, 1000000, 999999, outlinec);
    EXPECT_EQ(off.pixels, picture(16, 16).pixels);
}

// ---- The same pixels as the plain exact fill and line ----

// How far out random coordinates go.
enum class spread {
    screen,     // on the canvas and a little around it
    million,    // some on the canvas, some up to 10^6 away
    powers,     // some a few units either side of +-2^k, k from 29 to 62
    huge,       // anything in 64-bit range, the extremes included
    ties,       // a handful of values: repeated vertices, horizontal and collinear edges
};

struct randomcanvas {
    int width, height, stride;
    std::vector<uint8_t> pixels;  // a random pattern, so that every write shows
    canvas view() { return {pixels.data(), width, height, stride}; }
};

randomcanvas makecanvas(std::mt19937_64& rng, int widest = 72, int highest = 56) {
    randomcanvas r;
    r.width = 1 + static_cast<int>(rng() % widest);
    r.height = 1 + static_cast<int>(rng() % highest);
    r.stride = r.width + static_cast<int>(rng() % 4);
    r.pixels.resize(static_cast<std::size_t>(r.stride) * r.height);
    for (uint8_t& p : r.pixels) p = static_cast<uint8_t>(rng() % 14);
    return r;
}

int64_t coordinate(std::mt19937_64& rng, spread s, int64_t side) {
    const auto within = [&](int64_t low, int64_t high) {
        return low + static_cast<int64_t>(rng() % static_cast<uint64_t>(high - low + 1));
    };
    const int64_t near = within(-side / 4 - 3, side + side / 4 + 3);
    switch (s) {
        case spread::screen: return near;
        case spread::million: return rng() % 2 ? near : within(-1000000, 1000000);
        case spread::powers: {
            const int64_t power = (int64_t{1} << within(29, 62)) + within(-3, 2);
            return rng() % 2 ? near : rng() % 2 ? power : -power;
        }
        case spread::huge:
            switch (rng() % 4) {
                case 0: return near;
                case 1: return within(-1000000, 1000000);
                case 2: return static_cast<int64_t>(rng());
                default: return rng() % 2 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
            }
        case spread::ties: {
            const int64_t values[] = {-1, 0, 1, side / 2, side - 1, side, side + 1};
            return values[rng() % 7];
        }
    }
    return 0;
}

// 3 to 20 vertices mostly, now and then 1, 2 or up to 90; sometimes on one
// line, sometimes with vertices repeated.
std::vector<int64_t> randompolygon(std::mt19937_64& rng, spread s, const randomcanvas& c) {
    const uint64_t shape = rng() % 16;
    const int count = shape == 0 ? 1 + static_cast<int>(rng() % 2)
                      : shape == 1 ? 21 + static_cast<int>(rng() % 70)
                                   : 3 + static_cast<int>(rng() % 18);
    std::vector<int64_t> xy;
    for (int i = 0; i < count; i++) {
        xy.push_back(coordinate(rng, s, c.width));
        xy.push_back(coordinate(rng, s, c.height));
    }
    if (shape == 2 && s == spread::screen) {
        // all on the line through the first two, at whole steps along it
        const int64_t ax = xy[0], ay = xy[1], dx = xy[2] - ax, dy = xy[3] - ay;
        for (int i = 1; i < count; i++) {
            const int64_t t = static_cast<int64_t>(rng() % 7) - 3;
            xy[2 * i] = ax + t * dx;
            xy[2 * i + 1] = ay + t * dy;
        }
    }
    if (shape == 3)
        for (int i = 1; i < count; i++)
            if (rng() % 2) {
                xy[2 * i] = xy[2 * i - 2];
                xy[2 * i + 1] = xy[2 * i - 1];
            }
    return xy;
}

std::string describe(const randomcanvas& c, const std::vector<int64_t>& xy) {
    std::ostringstream out;
    out << c.width << "x" << c.height << " (stride " << c.stride << "), vertices";
    for (std::size_t i = 0; i < xy.size(); i += 2) out << " " << xy[i] << "," << xy[i + 1];
    return out.str();
}

std::string firstdifference(const randomcanvas& a, const randomcanvas& b) {
    for (std::size_t i = 0; i < a.pixels.size(); i++)
        if (a.pixels[i] != b.pixels[i]) return difference(i % a.stride, i / a.stride, a.pixels[i], b.pixels[i]);
    return "none";
}

// Nothing is written between the end of a row and the start of the next.
bool marginskept(const randomcanvas& drawn, const randomcanvas& before) {
    for (int y = 0; y < drawn.height; y++)
        for (int x = drawn.width; x < drawn.stride; x++) {
            const std::size_t i = static_cast<std::size_t>(y) * drawn.stride + x;
            if (drawn.pixels[i] != before.pixels[i]) return false;
        }
    return true;
}

class SameAsPlainExact : public ::testing::TestWithParam<spread> {};

TEST_P(SameAsPlainExact, Fills) {
    std::mt19937_64 rng(1000 + static_cast<int>(GetParam()));
    for (int n = 0; n < 8000; n++) {
        randomcanvas actual = makecanvas(rng);
        const randomcanvas before = actual;
        randomcanvas expected = actual;
        const std::vector<int64_t> xy = randompolygon(rng, GetParam(), actual);
        const int count = static_cast<int>(xy.size() / 2);
        fillpolygon(actual.view(), count, xy.data(), fillc, outlinec);
        fillpolygonwide(expected.view(), count, xy.data(), fillc, outlinec);
        ASSERT_EQ(actual.pixels, expected.pixels)
            << "polygon " << n << ": " << describe(actual, xy) << "; first difference " << firstdifference(actual, expected);
        ASSERT_TRUE(marginskept(actual, before)) << describe(actual, xy);
    }
}

// Wide canvases: rows of many words, rows taken in several rounds, and
// polygons wider than the fill's bit buffer.
TEST(SameAsPlainExact, WideCanvases) {
    std::mt19937_64 rng(3000);
    const struct { int widest, highest, polygons; } sizes[] = {{400, 60, 300}, {1500, 300, 60}, {70000, 3, 40}};
    for (const auto& size : sizes)
        for (int n = 0; n < size.polygons; n++) {
            randomcanvas actual = makecanvas(rng, size.widest, size.highest);
            randomcanvas expected = actual;
            const std::vector<int64_t> xy = randompolygon(rng, n % 2 ? spread::screen : spread::million, actual);
            const int count = static_cast<int>(xy.size() / 2);
            fillpolygon(actual.view(), count, xy.data(), fillc, outlinec);
            fillpolygonwide(expected.view(), count, xy.data(), fillc, outlinec);
            ASSERT_EQ(actual.pixels, expected.pixels) << "polygon " << n << ": " << describe(actual, xy)
                                                      << "; first difference " << firstdifference(actual, expected);
        }
}

TEST_P(SameAsPlainExact, Lines) {
    std::mt19937_64 rng(2000 + static_cast<int>(GetParam()));
    for (int n = 0; n < 20000; n++) {
        randomcanvas actual = makecanvas(rng);
        randomcanvas expected = actual;
        int64_t xy[4];
        for (int i = 0; i < 4; i++) xy[i] = coordinate(rng, GetParam(), i % 2 ? actual.height : actual.width);
        drawline(actual.view(), xy[0], xy[1], xy[2], xy[3], outlinec);
        drawlinewide(expected.view(), xy[0], xy[1], xy[2], xy[3], outlinec);
        ASSERT_EQ(actual.pixels, expected.pixels)
            << "line " << n << ": " << describe(actual, {xy, xy + 4}) << "; first difference "
            << firstdifference(actual, expected);
    }
}

std::string spreadname(const ::testing::TestParamInfo<spread>& info) {
    const char* names[] = {"Screen", "Million", "Powers", "Huge", "Ties"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Spreads, SameAsPlainExact,
                         ::testing::Values(spread::screen, spread::million, spread::powers, spread::huge, spread::ties),
                         spreadname);

// Lines whose exact position lies half way between two pixels, in every
// direction and both ways round: the half goes up (towards +infinity).
TEST(Line, HalvesGoUp) {
    struct { int64_t x0, y0, x1, y1; int x, y; } halves[] = {
        {0, 0, 10, 5, 1, 1},    // x 1: y 0.5 -> 1
        {0, 5, 10, 0, 1, 5},    // x 1: y 4.5 -> 5
        {0, 0, 5, 10, 1, 1},    // y 1: x 0.5 -> 1
        {5, 0, 0, 10, 5, 1},    // y 1: x 4.5 -> 5
        {-10, 0, 10, 10, 1, 6}, // x 1: y 5.5 -> 6
        {10, -10, 0, 10, 5, 0}, // y 0: x 5 exactly
    };
    for (const auto& h : halves)
        for (int way = 0; way < 2; way++) {
            picture p(16, 16);
            if (way == 0) drawline(p.view(), h.x0, h.y0, h.x1, h.y1, outlinec);
            else drawline(p.view(), h.x1, h.y1, h.x0, h.y0, outlinec);
            EXPECT_EQ(p.at(h.x, h.y), outlinec) << h.x0 << "," << h.y0 << " to " << h.x1 << "," << h.y1 << " way " << way;
            const bool alongx = std::abs(h.x1 - h.x0) >= std::abs(h.y1 - h.y0);
            for (int o = 0; o < 16; o++) {
                const int x = alongx ? h.x : o, y = alongx ? o : h.y;
                if (x != h.x || y != h.y) {
                    EXPECT_NE(p.at(x, y), outlinec) << "also at " << x << "," << y;
                }
            }
        }
}

}  // namespace
