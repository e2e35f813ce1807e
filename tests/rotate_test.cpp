// Turns of plane and space points, checked against values worked out by hand
// and in a separate float32 model, and against the closed forms of the turns.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/rotate.h"

namespace velmora {
namespace {

constexpr float halfpi = 1.5707963705062866f;  // pi/2 as the nearest single

// Expected field: exact (bit for bit, so -0.0 is not 0.0) when tolerance is
// 0, else within tolerance.
struct expected {
    float value;
    double tolerance;
};

void expectfield(float actual, expected want, const char* name) {
    if (want.tolerance == 0) {
        EXPECT_EQ(std::bit_cast<uint32_t>(actual), std::bit_cast<uint32_t>(want.value))
            << name << " = " << actual << ", want exactly " << want.value;
    } else {
        EXPECT_NEAR(actual, want.value, want.tolerance) << name;
    }
}

struct planecase {
    coords point;
    float radians;
    expected x, y;
};

TEST(Rotate, Examples) {
    const planecase cases[] = {
        {{0, 0}, 1.25f, {0, 0}, {0, 0}},
        {{-0.0f, 0.0f}, -2.0f, {-0.0f, 0}, {0.0f, 0}},
        {{0, 5}, 0, {0, 0}, {5, 0}},
        {{0, -5}, 0, {0, 0}, {-5, 0}},
        {{3, 4}, 0, {3, 0}, {4, 0}},
        // asin(1) stored as single is a little above pi/2.
        {{5, 0}, 0, {5, 0}, {-2.1855695e-7f, 0}},
        {{-5, 0}, 0, {-5, 0}, {-2.1855695e-7f, 0}},
        // Just off the first axis the length rounds to |x|, asin sees 1, and
        // the second coordinate is lost.
        {{5, 1e-4f}, 0, {5, 0}, {-2.1855695e-7f, 0}},
        {{0, 1}, halfpi, {1, 0}, {-4.37e-8f, 5e-11}},
        {{1, 0}, halfpi, {-8.74e-8f, 5e-11}, {-1, 0}},
        {{1, -1}, 0.1f, {0.89517075f, 5e-9}, {-1.0948375f, 5e-8}},
        {{3, -4}, 0.2f, {2.1455224f, 5e-8}, {-4.5162745f, 5e-8}},
        // The quotient x / h goes to asin unrounded: rounding it to single
        // first gives (-4.1758194, 41.239391).
        {{-33.25f, 24.75f}, 0.83f, {-0x1.0b4096p+2f, 0}, {0x1.49ea48p+5f, 0}},
        // sin and cos are multiplied by h unrounded: rounding sin to single
        // first gives x = 20.764883, rounding cos gives y = 79.811928.
        {{16.75f, 80.75f}, 0.05f, {0x1.4c3cf8p+4f, 0}, {0x1.3f3f6cp+6f, 0}},
    };
    for (const planecase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.point.x << ", " << c.point.y << ") by "
                                        << c.radians);
        coords p = c.point;
        rotate(&p, c.radians);
        expectfield(p.x, c.x, "x");
        expectfield(p.y, c.y, "y");
    }
}

struct spacecase {
    _3dcoords point;
    float xrot, yrot, zrot;
    expected x, y, z;
};

TEST(Rotate3d, Examples) {
    constexpr expected one = {1, 5e-8}, minusone = {-1, 5e-8}, zero = {0, 5e-8};
    constexpr expected tiny = {-4.37e-8f, 5e-11}, twotiny = {-8.74e-8f, 5e-11};
    const spacecase cases[] = {
        {{0, 1, 0}, 0, 0, halfpi, one, tiny, tiny},        // onto +x
        {{0, 1, 0}, halfpi, 0, 0, zero, tiny, one},        // onto +z
        {{1, 0, 0}, 0, halfpi, 0, twotiny, tiny, minusone},  // onto -z
        {{0, 0, 1}, 0, halfpi, 0, one, tiny, tiny},        // onto +x
        {{10, 20, 0}, 0.2f, 0.4f, 0.6f, {18.843458f, 5e-7}, {10.643804f, 5e-7}, {-5.624364f, 5e-7}},
    };
    for (const spacecase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.point.x << ", " << c.point.y << ", "
                                        << c.point.z << ") by " << c.xrot << ", " << c.yrot
                                        << ", " << c.zrot);
        _3dcoords p = c.point;
        _3drotate(1, &p, c.xrot, c.yrot, c.zrot);
        expectfield(p.x, c.x, "x");
        expectfield(p.y, c.y, "y");
        expectfield(p.z, c.z, "z");
    }
}

bool samebits(const _3dcoords& a, const _3dcoords& b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

TEST(Rotate3d, TurnsExactlyTheCountedPoints) {
    const _3dcoords start[3] = {{10, 20, 0}, {-3, -4, 5}, {7, 8, 9}};
    for (int16_t count : {int16_t{0}, int16_t{-1}, int16_t{-32768}, int16_t{1}, int16_t{2}}) {
        SCOPED_TRACE(count);
        _3dcoords p[3] = {start[0], start[1], start[2]};
        _3drotate(count, p, 0.2f, 0.4f, 0.6f);
        for (int n = 0; n < 3; n++) EXPECT_EQ(samebits(p[n], start[n]), n >= count) << n;
    }
}

constexpr long double singleulp = 0x1p-23L;  // of a number from 1 to 2

// How much a turn can be off. Each turn stores the length, the angle twice
// and the results as singles: a few ulp of the length. On top of that, the
// length's rounding moves x / h, and asin magnifies that by h / |y|: a turn
// of (x, y) can be off by about |x| / |y| ulp more. So a point near the first
// axis turns less accurately; points far from it lose nothing.
long double turnerror(long double first, long double second) {
    return std::fabs(first) / std::fabs(second);
}

TEST(Rotate, MatchesClosedFormForRandomPoints) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> coordinate(-1000, 1000), angle(-7, 7);
    std::uniform_int_distribution<int> scale(-12, 12);
    for (int i = 0; i < 4000; i++) {
        const float e = std::ldexp(1.0f, scale(random));
        coords start = {coordinate(random) * e, coordinate(random) * e};
        if (i % 4 == 0) start.y = start.y * 1e-3f;  // near the first axis
        const float radians = angle(random);
        const float keep = radians;
        coords p = start;
        rotate(&p, radians);
        ASSERT_EQ(std::bit_cast<uint32_t>(radians), std::bit_cast<uint32_t>(keep));

        const long double c = std::cos(static_cast<long double>(radians));
        const long double s = std::sin(static_cast<long double>(radians));
        const long double x = start.x, y = start.y;
        const long double tolerance = 4 * singleulp * std::hypot(x, y) * (1 + turnerror(x, y));
        SCOPED_TRACE(::testing::Message() << "(" << start.x << ", " << start.y << ") by " << radians);
        ASSERT_NEAR(p.x, x * c + y * s, tolerance);
        ASSERT_NEAR(p.y, y * c - x * s, tolerance);
    }
}

// The closed form of the three turns, in long double, and the sum of the
// turns' error factors.
struct turned {
    long double x, y, z, error;
};

turned closedform(_3dcoords p, float xrot, float yrot, float zrot) {
    const long double cz = std::cos(static_cast<long double>(zrot)), sz = std::sin(static_cast<long double>(zrot));
    const long double cx = std::cos(static_cast<long double>(xrot)), sx = std::sin(static_cast<long double>(xrot));
    const long double cy = std::cos(static_cast<long double>(yrot)), sy = std::sin(static_cast<long double>(yrot));
    const long double x = p.x, y = p.y, z = p.z;
    const long double x1 = x * cz + y * sz, y1 = y * cz - x * sz;
    const long double z2 = z * cx + y1 * sx, y2 = y1 * cx - z * sx;
    const long double x3 = x1 * cy + z2 * sy, z3 = z2 * cy - x1 * sy;
    return {x3, y2, z3, turnerror(x, y) + turnerror(z, y1) + turnerror(x1, z2)};
}

// Many points in one call, turned by the same angles: a point with a negative
// second coordinate must not change the angles for the points after it.
TEST(Rotate3d, MatchesClosedFormForRandomPoints) {
    std::mt19937 random(77);
    std::uniform_real_distribution<float> coordinate(-500, 500), angle(-7, 7);
    constexpr int count = 40;
    for (int round = 0; round < 100; round++) {
        std::vector<_3dcoords> start(count), p(count);
        for (_3dcoords& q : start) q = {coordinate(random), coordinate(random), coordinate(random)};
        p = start;
        const float xrot = angle(random), yrot = angle(random), zrot = angle(random);
        const float keep[3] = {xrot, yrot, zrot};
        _3drotate(count, p.data(), xrot, yrot, zrot);
        ASSERT_EQ(std::bit_cast<uint32_t>(xrot), std::bit_cast<uint32_t>(keep[0]));
        ASSERT_EQ(std::bit_cast<uint32_t>(yrot), std::bit_cast<uint32_t>(keep[1]));
        ASSERT_EQ(std::bit_cast<uint32_t>(zrot), std::bit_cast<uint32_t>(keep[2]));

        for (int n = 0; n < count; n++) {
            const _3dcoords& q = start[n];
            SCOPED_TRACE(::testing::Message() << "(" << q.x << ", " << q.y << ", " << q.z << ") by "
                                            << xrot << ", " << yrot << ", " << zrot);
            const turned want = closedform(q, xrot, yrot, zrot);
            const long double length = std::sqrt(static_cast<long double>(q.x) * q.x +
                                                  static_cast<long double>(q.y) * q.y +
                                                  static_cast<long double>(q.z) * q.z);
            const long double tolerance = 4 * singleulp * length * (1 + want.error);
            ASSERT_NEAR(p[n].x, want.x, tolerance);
            ASSERT_NEAR(p[n].y, want.y, tolerance);
            ASSERT_NEAR(p[n].z, want.z, tolerance);

            _3dcoords alone = start[n];
            _3drotate(1, &alone, xrot, yrot, zrot);
            ASSERT_TRUE(samebits(alone, p[n])) << "point " << n << " depends on the points before it";
        }
    }
}

}  // namespace
}  // namespace velmora
