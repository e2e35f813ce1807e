// The fast drawing path against the step-by-step one: the same turned
// points bit for bit, place bounds that hold, and the same pixels (and,
// while fills are recorded, the same fill calls) over many seeded random
// views and texts, extreme ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/graphics.h"
#include "shapes/fastdraw.h"
#include "shapes/letters.h"
#include "tests/support/run.h"

using namespace velmora;

namespace {

// Draws the same seeded random angles, views and texts through two implementations and demands
// equal results. One dice object feeds a whole test, so what a trial gets depends on the draws
// before it. The turn tests compare turnplace and turnpoint with _3drotate, and boundplace with
// turnplace. The redraw tests go through drawn, which clears the one shared screen, runs a drawer
// and copies the result into a picture, first for the plain path and then for the fast one.
// startgraphics has to run before them and closegraph after.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Compares representations instead of values: == would let 0.0 pass for -0.0, and would call a NaN
// different from itself.
bool samebits(_3dcoords a, _3dcoords b) {
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

std::string show(_3dcoords p) {
    char text[160];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", p.x, p.y, p.z);
    return text;
}

// ---- Random views, with a good share of extreme ones ----

struct dice {
    // The helpers below all advance this one engine, so adding, removing or reordering a draw
    // changes the cases that follow under the same seed.
    std::mt19937_64 engine;
    explicit dice(uint64_t seed) : engine(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
    // n must be above zero: it is the divisor, and a negative one would become a huge unsigned
    // number.
    int below(int n) { return static_cast<int>(engine() % static_cast<uint64_t>(n)); }
    bool chance(double p) { return uniform(0, 1) < p; }
    template <typename T, std::size_t n>
    T pick(const T (&from)[n]) { return from[below(static_cast<int>(n))]; }
};

// Six equal chances, of which 4 and 5 both fall to the default, so a third of the angles are plain
// values between -7 and 7.
float angle(dice& r) {
    switch (r.below(6)) {
        case 0: return r.pick({0.0f, -0.0f, 0.2f, -0.2f, 0.6f, 0.4f, 1e-40f, -3e-39f, 1e-20f, -2e-7f});
        case 1: {
            // Near a multiple of pi/2, a few floats either side of it.
            float a = static_cast<float>(r.below(17) - 8) * static_cast<float>(std::numbers::pi / 2);
            // k starts between -3 and 3 and counts towards zero, its sign giving the direction: -2
            // takes two steps down, 0 leaves the multiple as rounded.
            for (int k = r.below(7) - 3; k != 0; k += k > 0 ? -1 : 1) a = std::nextafter(a, k > 0 ? 100.0f : -100.0f);
            return a;
        }
        case 2: {  // a key-step sum, as the view loop makes it
            float a = 0;
            // Each step adds in double and rounds back to float, so the sum carries rounding that
            // one product k * 0.2 would not. With k from -32 to 31 it ends between about -6.4 and
            // 6.2.
            for (int k = r.below(64) - 32; k != 0; k += k > 0 ? -1 : 1) a = static_cast<float>(a + (k > 0 ? 0.2 : -0.2));
            return a;
        }
        case 3: return static_cast<float>(r.uniform(-1000, 1000));
        default: return static_cast<float>(r.uniform(-7, 7));
    }
}

// Braces evaluate their parts from left to right, so x, y and z take their draws in a fixed order.
_3dcoords rotation(dice& r) { return {angle(r), angle(r), angle(r)}; }

struct view {
    _3dcoords offset, rotation;
    coords middle;
    float zoom, aspect;
};

view randomview(dice& r) {
    view v;
    v.rotation = rotation(r);
    // 0x1.99999ap-30 is 0.1f halved 26 times. The other branch draws evenly between two
    // logarithms, which spreads the zoom over all orders of magnitude from 0.0001 to 20 instead of
    // crowding it near the top.
    v.zoom = r.chance(0.3) ? r.pick({0.1f, 0.5f, 0x1.99999ap-30f, 0.01f, 0.11f, 3.0f, 1e-5f, 1e3f, 0.0f, -0.1f})
                           : static_cast<float>(std::exp(r.uniform(std::log(1e-4), std::log(20.0))));
    v.aspect = r.chance(0.4) ? r.pick({0.0015f, 0.003f, 0.0f, -0.0005f, 2.4e-11f, 10.0f, -10.0f, 1e6f, -1e6f})
                             : static_cast<float>(r.uniform(-0.01, 0.01));
    const float shift[] = {0.0f, 20.0f, -20.0f, 2000.0f, -1e4f, 1e7f, -1e7f, 3e5f};
    v.offset.x = r.chance(0.5) ? r.pick(shift) : static_cast<float>(r.uniform(-5000, 5000));
    v.offset.y = r.chance(0.5) ? r.pick(shift) : static_cast<float>(r.uniform(-5000, 5000));
    v.offset.z = r.chance(0.7) ? 0.0f : r.pick({300.0f, -300.0f, -666.7f, 1e6f, -1e6f, 12.5f});
    v.middle = r.chance(0.8) ? coords{319, 239}
                             : coords{static_cast<float>(r.uniform(-700, 1400)), static_cast<float>(r.uniform(-500, 1000))};
    return v;
}

// Hexadecimal floats are exact, so a view copied from a failure message is the very view that
// failed.
std::string describe(const view& v) {
    char text[400];
    std::snprintf(text, sizeof text, "rotation (%a, %a, %a) offset (%a, %a, %a) middle (%a, %a) zoom %a aspect %a",
                  v.rotation.x, v.rotation.y, v.rotation.z, v.offset.x, v.offset.y, v.offset.z, v.middle.x,
                  v.middle.y, v.zoom, v.aspect);
    return text;
}

// Texts: short, long, letters and not, bytes from 128 up; now and then as
// long as an argument can be, but sparse in letters so that the step-by-step
// path stays quick.
std::string randomtext(dice& r) {
    int size;
    switch (r.below(5)) {
        case 0: size = r.below(4); break;
        case 1: size = 4 + r.below(40); break;
        case 2: size = 200; break;
        case 3: size = 1000 + r.below(9000); break;
        default: size = r.chance(0.3) ? 131071 : 20000 + r.below(100000); break;
    }
    const double letters = size > 5000 ? 0.004 : r.uniform(0.3, 1.0);
    std::string text(static_cast<std::size_t>(size), ' ');
    // Positions that no branch takes stay spaces. No branch makes a zero byte, so c_str() in drawn
    // passes the whole text.
    for (char& c : text) {
        if (r.chance(letters)) c = static_cast<char>((r.chance(0.5) ? 'a' : 'A') + r.below(26));
        else if (r.chance(0.3)) c = static_cast<char>(r.pick({'.', '1', '!', '\t'}));
        else if (r.chance(0.1)) c = static_cast<char>(128 + r.below(128));
    }
    // The middle of the row always gets a letter: its place is the origin.
    if (size > 0 && r.chance(0.5)) text[static_cast<std::size_t>(size / 2)] = 'M';
    return text;
}

// ---- Letters ----

const letter* projectletters() {
    // Loaded on the first call and kept for all the tests, a failed load included: that stays
    // nullptr and is not tried again.
    static const letter* list = [] {
        const std::string path = std::string(VELMORA_SOURCE_DIR) + "/letters.dat";
        textfile in = {std::fopen(path.c_str(), "r"), false};
        const letter* l = in.stream ? loadletters(&in) : nullptr;
        if (in.stream) std::fclose(in.stream);
        return l;
    }();
    return list;
}

// An odd alphabet: a short list (no Z), letters of 1, 2, 25 and 45 points,
// of no points, points off the plane z = 0 and points far out.
struct oddletters {
    // The records point into these vectors, so neither points nor records may grow once the
    // constructor is done; both get their 25 entries up front for that reason.
    std::vector<std::vector<_3dcoords>> points;
    std::vector<letter> records;
    explicit oddletters(dice& r) : points(25), records(25) {
        for (int k = 0; k < 25; k++) {
            const int count = k == 0 ? 1 : k == 1 ? 2 : k == 2 ? 25 : k == 3 ? 45 : 3 + r.below(18);
            for (int n = 0; n < count; n++) {
                const double reach = k == 4 ? 1e7 : 60;
                const float z = k == 5 ? static_cast<float>(r.uniform(-50, 50)) : k == 6 ? -0.0f : 0.0f;
                points[k].push_back({static_cast<float>(r.uniform(-reach, reach)),
                                     static_cast<float>(r.uniform(-reach, reach)), z});
            }
            // Letters 7 and 8 claim 0 and -2 points although their arrays hold some, so the count
            // and the pointer disagree on purpose.
            const int16_t numpoints = k == 7 ? 0 : k == 8 ? -2 : static_cast<int16_t>(count);
            // data() is taken after this letter's last push_back, as growth would move the points.
            // The 25th record ends the list, so a search for a 26th letter runs off it.
            records[k] = {numpoints, points[k].data(), k + 1 < 25 ? &records[k + 1] : nullptr};
        }
    }
    const letter* first() const { return &records[0]; }
};

// ---- The turns ----

TEST(FastTurns, PlacesAndPointsTurnBitForBitAsThePlainTurns) {
    dice r(1);
    const letter* letters = projectletters();
    ASSERT_NE(letters, nullptr);
    for (int trial = 0; trial < 3000; trial++) {
        const _3dcoords angles = rotation(r);
        const turns t = turnsfor(&angles);
        SCOPED_TRACE(show(angles));
        // The factor runs from -65535 to 65535, the letters either side of the middle of 131071.
        // The farthest place, 7864200, lies below 2^24, so each place is exact as a float. About
        // one in five becomes place 0.
        for (int k = 0; k < 20; k++) {
            // Letter places: multiples of 120 out to the longest text.
            const float x = static_cast<float>(120 * (r.below(131071) - 65535) * (r.chance(0.2) ? 0 : 1));
            _3dcoords want = {x, 0, 0};
            _3drotate(1, &want, angles.x, angles.y, angles.z);
            const _3dcoords got = turnplace(&t, x);
            ASSERT_TRUE(samebits(got, want)) << "place " << x << ": " << show(got) << " for " << show(want);
        }
        // Steps of 1 to 4 sample the points: a letter's first is checked in every trial, the
        // others by chance, which 3000 trials make up for.
        for (const letter* l = letters; l; l = l->next)
            for (int n = 0; n < l->numpoints; n += 1 + r.below(4)) {
                _3dcoords want = l->points[n];
                _3drotate(1, &want, angles.x, angles.y, angles.z);
                const _3dcoords got = turnpoint(&t, l->points[n]);
                ASSERT_TRUE(samebits(got, want)) << show(l->points[n]) << ": " << show(got) << " for " << show(want);
            }
        for (int k = 0; k < 10; k++) {
            const _3dcoords p = {static_cast<float>(r.uniform(-1e3, 1e3)), static_cast<float>(r.uniform(-1e3, 1e3)),
                                 r.pick({0.0f, -0.0f, static_cast<float>(r.uniform(-9, 9))})};
            _3dcoords want = p;
            _3drotate(1, &want, angles.x, angles.y, angles.z);
            const _3dcoords got = turnpoint(&t, p);
            ASSERT_TRUE(samebits(got, want)) << show(p) << ": " << show(got) << " for " << show(want);
        }
    }
}

TEST(FastTurns, TheBoundOfAPlaceHoldsTheTurnedPlace) {
    dice r(2);
    // Of 3000 * 40 = 120000 places more than 108000 must get a bound, or a boundplace that always
    // refused would pass.
    int bounded = 0;
    for (int trial = 0; trial < 3000; trial++) {
        const _3dcoords angles = rotation(r);
        const turns t = turnsfor(&angles);
        for (int k = 0; k < 40; k++) {
            const float x = static_cast<float>(120 * (r.below(131071) - 65535));
            placebox box;
            if (!boundplace(&t, x, &box)) continue;
            bounded++;
            const _3dcoords p = turnplace(&t, x);
            // y must match exactly, while x and z may differ by up to reach, the edge included. A
            // NaN makes the condition false and fails the test. The limit on reach below comes to
            // about 7864 at the farthest place.
            ASSERT_TRUE(std::fabs(p.x - box.x) <= box.reach && p.y == box.y && std::fabs(p.z - box.z) <= box.reach)
                << "angles " << show(angles) << " place " << x << " turned " << show(p) << " outside the box about ("
                << box.x << ", " << box.y << ", " << box.z << ") reaching " << box.reach;
            // The bound is of use: within a few letters even at the far end.
            ASSERT_LT(box.reach, 1e-3 * std::fabs(x) + 1e-3);
        }
    }
    // Nearly every place is bounded; only odd angles leave a side unbounded.
    EXPECT_GT(bounded, 3000 * 40 * 9 / 10);
}

// ---- Whole redraws ----

struct picture {
    std::vector<uint8_t> pixels;
    std::vector<int> counts;
    std::vector<int64_t> points;
};

using drawer = void (*)(const char*, const letter*, const _3dcoords*, const _3dcoords*, const coords*, float, float);

picture drawn(drawer draw, const std::string& text, const letter* first, const view& v) {
    cleardevice();
    draw(text.c_str(), first, &v.offset, &v.rotation, &v.middle, v.zoom, v.aspect);
    // A reference to the live screen, hence the copies: the next drawing overwrites it. sizeof
    // gives the number of pixels only while a pixel is one byte.
    const screen& s = currentscreen();
    return {std::vector<uint8_t>(s.pixels, s.pixels + sizeof s.pixels), s.fillcounts, s.fillpoints};
}

// Graphics headless, with or without the fill record.
void startgraphics(bool recorded) {
    setenv("VELMORA_DISPLAY", "headless", 1);
    // The else matters as much: a folder left by the environment or an earlier test would turn
    // recording on when it is not wanted.
    if (recorded) setenv("VELMORA_FRAMES", velmora::testing::scratchfolder().c_str(), 1);
    else unsetenv("VELMORA_FRAMES");
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    ASSERT_EQ(fillsrecorded(), recorded);
    setfillstyle(SOLID_FILL, WHITE);
}

void compare(bool recorded, uint64_t seed, int trials) {
    dice r(seed);
    oddletters odd(r);
    for (int trial = 0; trial < trials; trial++) {
        const view v = randomview(r);
        const std::string text = randomtext(r);
        const letter* first = r.chance(0.8) ? projectletters() : odd.first();
        const picture plain = drawn(put3dtextplain, text, first, v);
        const picture fast = drawn(put3dtextfast, text, first, v);
        // Reduced to a bool first, because EXPECT_EQ on the vectors would print pixels into the
        // failure message.
        const bool samepixels = plain.pixels == fast.pixels;
        EXPECT_TRUE(samepixels) << "trial " << trial << " of seed " << seed << ": " << describe(v) << ", "
                                << text.size() << " characters" << (first == odd.first() ? ", odd letters" : "");
        if (recorded) {
            EXPECT_EQ(plain.counts, fast.counts) << "trial " << trial << ": " << describe(v);
            EXPECT_EQ(plain.points, fast.points) << "trial " << trial << ": " << describe(v);
        }
        if (!samepixels || ::testing::Test::HasFailure()) return;
    }
}

TEST(FastDraw, SamePixelsAsThePlainPathOverRandomViews) {
    startgraphics(false);
    compare(false, 3, 600);
    closegraph();
}

TEST(FastDraw, SameFillCallsAsThePlainPathWhileFillsAreRecorded) {
    startgraphics(true);
    compare(true, 4, 250);
    closegraph();
}

// The benchmark's views of the longest text: most letters lie off the
// screen or collapse onto its centre, and are passed over.
TEST(FastDraw, SamePixelsForTheLongestTextOfMixedLetters) {
    startgraphics(false);
    dice r(5);
    std::string text;
    // Words of 1 to 9 letters. The size is tested before each append, so the text ends at exactly
    // 131071 characters.
    while (text.size() < 131071) {
        for (int n = 1 + r.below(9); n > 0 && text.size() < 131071; n--)
            text += static_cast<char>((r.chance(0.5) ? 'a' : 'A') + r.below(26));
        if (text.size() < 131071) text += ' ';
    }
    view start = {{0, 0, 0}, {0, 0, 0}, {319, 239}, 0.1f, 0.0015f};
    view turned = {{0, 0, 0}, {0.6f, 0.4f, 0.2f}, {319, 239}, 0.5f, 0.003f};
    for (const view& v : {start, turned}) {
        const picture plain = drawn(put3dtextplain, text, projectletters(), v);
        const picture fast = drawn(put3dtextfast, text, projectletters(), v);
        EXPECT_TRUE(plain.pixels == fast.pixels) << describe(v);
        // Two blank screens would be equal as well; over 1000 white pixels show that something was
        // drawn.
        EXPECT_GT(std::count(fast.pixels.begin(), fast.pixels.end(), WHITE), 1000);
    }
    closegraph();
}

}  // namespace
