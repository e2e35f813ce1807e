// Projection, whole pixels and the fill calls of an outline. The fills are
// watched through the display's recording, which is on while frames are
// kept: graphics run headless with VELMORA_FRAMES in a scratch folder.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "display/backend.h"
#include "display/graphics.h"
#include "geometry/rotate.h"
#include "support/run.h"

namespace velmora {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

struct projectcase {
    _3dcoords point;
    float zoom, aspect;
    coords want;
};

TEST(From3dTo2d, Examples) {
    const projectcase cases[] = {
        // Depth scale 1 + 0.5 z: exactly 0, below 0 (cut to 0), and 2.
        {{4, 6, -2}, 1, 0.5f, {0, 0}},
        {{4, 6, -3}, 1, 0.5f, {0, 0}},
        {{4, 6, 2}, 1, 0.5f, {8, 12}},
        // At depth 0, or with no depth factor, a plain scale by zoom.
        {{3, -7, 0}, 2.5f, -3, {7.5f, -17.5f}},
        {{3, -7, 100}, 2.5f, 0, {7.5f, -17.5f}},
        {{3, -7, 0}, 2.5f, 0.25f, {7.5f, -17.5f}},
        // A translation of 10 in depth with aspect 0.1 doubles the scale:
        // 1 + 10 * 0.1f is just above 2 and rounds to 2.
        {{5, -6, 10}, 1, 0.1f, {10, -12}},
        // The product z * (aspect * zoom) joins the sum unrounded: rounding it
        // to single first gives (5.666668, 17.000004).
        {{1, 3, -0x1.c92492p+1f}, 0x1.6aaaaap+4f, 0x1.ae147ap-3f, {0x1.6aaaacp+2f, 17}},
    };
    for (const projectcase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.point.x << ", " << c.point.y << ", " << c.point.z
                                        << ") zoom " << c.zoom << " aspect " << c.aspect);
        const _3dcoords keep = c.point;
        coords got = {nan, nan};
        _3dto2d(&c.point, &got, c.zoom, c.aspect);
        EXPECT_EQ(bits(got.x), bits(c.want.x)) << got.x;
        EXPECT_EQ(bits(got.y), bits(c.want.y)) << got.y;
        EXPECT_EQ(bits(c.point.x), bits(keep.x));
        EXPECT_EQ(bits(c.point.z), bits(keep.z));
    }
}

struct pixelcase {
    float projected, centre;
    bool fits;
    int64_t pixel;
};

TEST(Pixelof, TruncatesTheDoubleSumTowardZero) {
    constexpr float below1 = 0x1.fffffep-1f;      // 0.99999994
    constexpr float below2to63 = 0x1.fffffep62f;  // 2^63 - 2^39
    const pixelcase cases[] = {
        {-0.7f, 0, true, 0},
        {-1.5f, 0, true, -1},
        {318.9f, 0, true, 318},
        {0.9f, 318, true, 318},
        {-0.5f, 319, true, 318},
        // As a single the sum would be 320.
        {below1, 319, true, 319},
        // No wrap-around: pixels far off the screen stay where they are.
        {32767.5f, 0, true, 32767},
        {32448, 320, true, 32768},
        {40000, 0, true, 40000},
        {-40320, 320, true, -40000},
        {-70000, 0, true, -70000},
        {below2to63, 0, true, 9223371487098961920},
        {-0x1p63f, 0, true, std::numeric_limits<int64_t>::min()},
        // Not a number, or a whole part outside 64 bits: no pixel.
        {0x1p63f, 0, false, 0},
        {below2to63, 0x1p39f, false, 0},
        {-0x1.000002p63f, 0, false, 0},
        {1e30f, 0, false, 0},
        {inf, 0, false, 0},
        {-inf, 0, false, 0},
        {nan, 319, false, 0},
        {5, nan, false, 0},
    };
    for (const pixelcase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.projected << " + " << c.centre);
        int64_t pixel = 12345;
        ASSERT_EQ(pixelof(c.projected, c.centre, &pixel), c.fits);
        if (c.fits) {
            EXPECT_EQ(pixel, c.pixel);
        }
    }
}

// Graphics up once for all draw3d cases, recording every fill.
class Draw3dFills : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("VELMORA_DISPLAY", "headless", 1);
        setenv("VELMORA_FRAMES", testing::scratchfolder().c_str(), 1);
        int16_t driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk);
        ASSERT_TRUE(currentscreen().recording);
    }
    static void TearDownTestSuite() { closegraph(); }
};

struct drawcase {
    const char* what;
    std::vector<_3dcoords> points;
    int16_t count;
    _3dcoords offset;
    coords centre;
    float zoom, aspect;
    std::vector<int> fills;           // vertex counts of the fill calls
    std::vector<int64_t> vertices;    // all their x, y pairs
};

// The points (k, -2k, 0) for k = 0..count-1; zoom 3 about (319, 239) puts
// them on (319 + 3k, 239 - 6k).
std::vector<_3dcoords> ladder(int count) {
    std::vector<_3dcoords> points;
    for (int k = 0; k < count; k++) points.push_back({float(k), float(-2 * k), 0});
    return points;
}
std::vector<int64_t> ladderpixels(int count) {
    std::vector<int64_t> pixels;
    for (int k = 0; k < count; k++) {
        pixels.push_back(319 + 3 * k);
        pixels.push_back(239 - 6 * k);
    }
    return pixels;
}

// Points past the 20th are poisoned: reading one would spoil the outline.
std::vector<_3dcoords> ladderthennan(int count) {
    std::vector<_3dcoords> points = ladder(20);
    while (int(points.size()) < count) points.push_back({nan, nan, nan});
    return points;
}

TEST_F(Draw3dFills, Examples) {
    const std::vector<_3dcoords> triangle = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const drawcase cases[] = {
        {"triangle", triangle, 3, {0, 0, 0}, {320, 240}, 1, 0, {3}, {320, 240, 330, 240, 320, 250}},
        {"depth translation doubles", triangle, 3, {0, 0, 10}, {320, 240}, 1, 0.1f, {3},
         {320, 240, 340, 240, 320, 260}},
        {"translation scaled with the point", triangle, 3, {1, -2, 0}, {320, 240}, 2, 0, {3},
         {322, 236, 342, 236, 322, 256}},
        {"count 25 cut to 20", ladderthennan(25), 25, {0, 0, 0}, {319, 239}, 3, 0, {20},
         ladderpixels(20)},
        {"count 20", ladder(20), 20, {0, 0, 0}, {319, 239}, 3, 0, {20}, ladderpixels(20)},
        {"count 1", ladder(1), 1, {0, 0, 0}, {319, 239}, 3, 0, {1}, {319, 239}},
        {"count 0", ladder(3), 0, {0, 0, 0}, {319, 239}, 3, 0, {}, {}},
        {"count -1", ladder(3), -1, {0, 0, 0}, {319, 239}, 3, 0, {}, {}},
        {"count -32768", ladder(3), -32768, {0, 0, 0}, {319, 239}, 3, 0, {}, {}},
        {"depth scale cut to 0 lands on the centre", {{4, 6, -3}, {4, 6, -2}, {4, 6, 2}}, 3,
         {0, 0, 0}, {319, 239}, 1, 0.5f, {3}, {319, 239, 319, 239, 327, 251}},
        {"sum not rounded to single", {{0x1.fffffep-1f, -0.7f, 0}, {-1.5f, 2, 0}, {0, 0, 0}}, 3,
         {0, 0, 0}, {319, 0}, 1, 0, {3}, {319, 0, 317, 2, 319, 0}},
        {"far off the screen, no wrap", {{39680, 0, 0}, {-40320, 0, 0}, {0, -40240, 0}}, 3,
         {0, 0, 0}, {320, 240}, 1, 0, {3}, {40000, 240, -40000, 240, 320, -40000}},
        {"not a number", {{0, 0, 0}, {nan, 0, 0}, {0, 10, 0}}, 3, {0, 0, 0}, {320, 240}, 1, 0, {}, {}},
        {"not a number from 0 times infinity", {{0, 0, 0}, {inf, 0, -3}, {0, 10, 0}}, 3, {0, 0, 0},
         {320, 240}, 1, 0.5f, {}, {}},
        {"beyond 64 bits", {{0, 0, 0}, {0, 1e19f, 0}, {0, 10, 0}}, 3, {0, 0, 0}, {320, 240}, 1, 0, {}, {}},
        {"last point beyond 64 bits", {{0, 0, 0}, {0, 10, 0}, {-1e30f, 0, 0}}, 3, {0, 0, 0}, {320, 240},
         1, 0, {}, {}},
        {"just inside 64 bits", {{0, 0, 0}, {0x1p62f, 0, 0}, {0, 10, 0}}, 3, {0, 0, 0}, {0, 0}, 1, 0,
         {3}, {0, 0, int64_t{1} << 62, 0, 0, 10}},
    };
    for (const drawcase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<_3dcoords> keep = c.points;
        const _3dcoords offset = c.offset;
        const coords centre = c.centre;
        cleardevice();
        draw3d(c.count, c.points.data(), &offset, &centre, c.zoom, c.aspect);
        EXPECT_EQ(currentscreen().fillcounts, c.fills);
        EXPECT_EQ(currentscreen().fillpoints, c.vertices);

        for (std::size_t n = 0; n < keep.size(); n++) {
            EXPECT_EQ(bits(c.points[n].x), bits(keep[n].x));
            EXPECT_EQ(bits(c.points[n].y), bits(keep[n].y));
            EXPECT_EQ(bits(c.points[n].z), bits(keep[n].z));
        }
        EXPECT_EQ(bits(offset.x), bits(c.offset.x));
        EXPECT_EQ(bits(offset.y), bits(c.offset.y));
        EXPECT_EQ(bits(offset.z), bits(c.offset.z));
        EXPECT_EQ(bits(centre.x), bits(c.centre.x));
        EXPECT_EQ(bits(centre.y), bits(c.centre.y));
    }
}

}  // namespace
}  // namespace velmora
