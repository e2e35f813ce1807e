// The whole program, end to end, headless: keys on standard input, frames
// read back from the SVG record and the PNG pixels.
//
// The expected vertices come from the closed form of the turns and the
// projection, computed in double here: each vertex must lie where the
// closed form puts it, to within the whole-pixel truncation. Frames that the
// key table says must be equal are compared byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shapes/letters.h"
#include "tests/support/frames.h"
#include "tests/support/run.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

const letter* projectletters() {
    static const letter* first = [] {
        const std::string path = std::string(VELMORA_SOURCE_DIR) + "/letters.dat";
        textfile in = {std::fopen(path.c_str(), "r"), false};
        if (!in.stream) return static_cast<const letter*>(nullptr);
        const letter* list = loadletters(&in);
        std::fclose(in.stream);
        return static_cast<const letter*>(list);
    }();
    return first;
}

// The view as the key table leaves it, kept the way the program keeps it:
// floats, each step a double added and the sum rounded back to float.
struct model {
    float rx = 0, ry = 0, rz = 0, ox = 0, oy = 0, oz = 0, zoom = 0.1f, aspect = 0.0015f;

    static void add(float* v, double d) { *v = static_cast<float>(*v + d); }
    void press(char c) {
        switch (c) {
            case 'z': add(&rz, 0.2); break;
            case 'x': add(&rz, -0.2); break;
            case 'c': add(&rx, 0.2); break;
            case 'v': add(&rx, -0.2); break;
            case 'b': add(&ry, 0.2); break;
            case 'n': add(&ry, -0.2); break;
            case 'i': add(&zoom, 0.1); break;
            case 'o': add(&zoom, -0.1); break;
            case '1': add(&ox, 20); break;
            case '2': add(&ox, -20); break;
            case '3': add(&oy, 20); break;
            case '4': add(&oy, -20); break;
            case '9': add(&aspect, 0.0005); break;
            case '0': add(&aspect, -0.0005); break;
            case 'r': *this = model{}; break;
        }
        if (!(zoom > 0)) zoom = 0.01f;
    }
    static model after(const std::string& keys) {
        model m;
        for (char c : keys) m.press(c);
        return m;
    }
};

struct point2 {
    double x, y;
};

// Where the closed form draws every letter of the text, in text order.
std::vector<std::vector<point2>> closedform(const std::string& text, const model& v) {
    const double cz = std::cos(v.rz), sz = std::sin(v.rz), cx = std::cos(v.rx), sx = std::sin(v.rx),
                 cy = std::cos(v.ry), sy = std::sin(v.ry);
    auto turn = [&](double x, double y, double z, double out[3]) {
        const double x1 = x * cz + y * sz, y1 = y * cz - x * sz;
        const double z2 = z * cx + y1 * sx, y2 = y1 * cx - z * sx;
        out[0] = x1 * cy + z2 * sy;
        out[1] = y2;
        out[2] = z2 * cy - x1 * sy;
    };
    std::vector<std::vector<point2>> letters;
    const long size = static_cast<long>(text.size());
    for (long n = 0; n < size; n++) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        int index = -1;
        if (c >= 'a' && c <= 'z') index = c - 'a';
        if (c >= 'A' && c <= 'Z') index = c - 'A';
        if (index < 0) continue;
        const letter* l = projectletters();
        for (int k = 0; k < index; k++) l = l->next;
        const double origin = 120.0 * static_cast<double>(n - size / 2);
        std::vector<point2> drawn;
        for (int k = 0; k < l->numpoints && k < 20; k++) {
            double p[3];
            turn(l->points[k].x + origin, l->points[k].y, l->points[k].z, p);
            p[0] += v.ox, p[1] += v.oy, p[2] += v.oz;
            const double s = std::max(0.0, v.zoom + p[2] * (static_cast<double>(v.aspect) * v.zoom));
            drawn.push_back({p[0] * s + 319, p[1] * s + 239});
        }
        letters.push_back(drawn);
    }
    return letters;
}

// A truncated pixel lies less than one pixel from the exact position (and
// on its side of zero); the slack covers single-precision rounding.
bool near(int64_t pixel, double exact) {
    const double slack = 0.01 + 2e-6 * std::fabs(exact);
    return std::fabs(static_cast<double>(pixel) - exact) < 1 + slack;
}

::testing::AssertionResult drawnas(const std::vector<polygon>& drawn,
                                   const std::vector<std::vector<point2>>& expected) {
    if (drawn.size() != expected.size())
        return ::testing::AssertionFailure()
               << drawn.size() << " polygons drawn, " << expected.size() << " expected";
    for (size_t i = 0; i < drawn.size(); i++) {
        if (drawn[i].size() != expected[i].size())
            return ::testing::AssertionFailure() << "polygon " << i << " has " << drawn[i].size()
                                                 << " vertices, expected " << expected[i].size();
        for (size_t k = 0; k < drawn[i].size(); k++)
            if (!near(drawn[i][k].x, expected[i][k].x) || !near(drawn[i][k].y, expected[i][k].y))
                return ::testing::AssertionFailure()
                       << "polygon " << i << " vertex " << k << " at " << drawn[i][k].x << ","
                       << drawn[i][k].y << ", closed form " << expected[i][k].x << ","
                       << expected[i][k].y;
    }
    return ::testing::AssertionSuccess();
}

// Runs the keys and checks that every frame after the prompt shows the view
// the keys so far give.
void expectframes(const std::string& text, const std::string& keys) {
    const session s = runkeys(text, keys);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.frames.size(), keys.size() + 1 + (keys.find('q') == std::string::npos ? 1 : 0));
    EXPECT_TRUE(s.frames[0].polygons.empty());
    for (size_t k = 0; k < keys.size(); k++) {
        const model m = model::after(keys.substr(0, k + 1));
        EXPECT_TRUE(drawnas(s.frames[k + 1].polygons, closedform(text, m)))
            << "after keys \"" << keys.substr(0, k + 1) << "\"";
    }
}

TEST(View, ModelMatchesTheKeyTablesStatedValues) {
    EXPECT_NEAR(model::after("o").zoom, 1.49e-9, 0.01e-9);
    EXPECT_EQ(model::after("oo").zoom, 0.01f);
    EXPECT_NEAR(model::after("ooi").zoom, 0.11, 1e-6);
    EXPECT_NEAR(model::after("000").aspect, 2.4e-11, 0.1e-11);
    EXPECT_NEAR(model::after("0000").aspect, -0.0005, 1e-9);
    EXPECT_NEAR(model::after(std::string(32, 'z')).rz, 6.4, 1e-5);
}

TEST(View, StartViewPlacesEverySlot) {
    for (const std::string text : {"A", "HELLO", "AB", "ABCD"}) {
        SCOPED_TRACE(text);
        expectframes(text, "q");
    }
}

TEST(View, LetterSpaceLetterLeavesTheMiddleSlotEmpty) {
    const session s = runkeys("A A", "q");
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_TRUE(drawnas(s.frames[1].polygons, closedform("A A", model{})));
    // The two letters are the same shape 240 units (24 pixels) apart.
    ASSERT_EQ(s.frames[1].polygons.size(), 2u);
    const polygon& left = s.frames[1].polygons[0];
    const polygon& right = s.frames[1].polygons[1];
    ASSERT_EQ(left.size(), right.size());
    for (size_t k = 0; k < left.size(); k++) EXPECT_NEAR(right[k].x - left[k].x, 24, 1);
}

TEST(View, EveryKeyOfTheTableTurnsZoomsShiftsAndDeepens) {
    expectframes("HELLO", "zxcvbnio12349090rq");
    expectframes("Word", "zzccbbb9999ii1133");
}

TEST(View, CaseDoesNotMatter) {
    const std::string keys = "zcb9q";
    const session upper = runkeys("HELLO", keys), lower = runkeys("hello", keys),
                  mixed = runkeys("hElLo", keys);
    ASSERT_EQ(upper.frames.size(), 6u);
    ASSERT_EQ(lower.frames.size(), 6u);
    ASSERT_EQ(mixed.frames.size(), 6u);
    for (size_t k = 1; k < upper.frames.size(); k++) {
        EXPECT_EQ(upper.frames[k].polygons, lower.frames[k].polygons);
        EXPECT_EQ(upper.frames[k].polygons, mixed.frames[k].polygons);
        EXPECT_EQ(upper.frames[k].png, lower.frames[k].png);
        EXPECT_EQ(upper.frames[k].png, mixed.frames[k].png);
    }
}

TEST(View, KeysWithoutARowRedrawTheSameFrame) {
    // Another letter, upper case (Q and R included), digits without a row,
    // space, Enter, Escape, a byte above 127, and a two-code key (0, then 72).
    const std::string keys = std::string("z") + "aQR5678 \r\x1b\xe9" + std::string("\0H", 2) + "q";
    const session s = runkeys("HELLO", keys);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.frames.size(), keys.size() + 1);
    EXPECT_FALSE(s.frames[1].polygons.empty());
    for (size_t k = 2; k < s.frames.size(); k++) {
        EXPECT_EQ(s.frames[k].polygons, s.frames[1].polygons) << "frame " << k;
        EXPECT_EQ(s.frames[k].png, s.frames[1].png) << "frame " << k;
    }
}

TEST(View, QuitDrawsOnceMoreAndEndsAndTheEndOfInputQuits) {
    const session quit = runkeys("HELLO", "zqzzz");
    ASSERT_EQ(quit.status, 0);
    ASSERT_EQ(quit.frames.size(), 3u);  // prompt, after z, after q; the rest unread
    EXPECT_EQ(quit.frames[2].polygons, quit.frames[1].polygons);

    const session ended = runkeys("HELLO", "z");
    ASSERT_EQ(ended.status, 0);
    ASSERT_EQ(ended.frames.size(), 3u);  // the end of input reads as "q"
    EXPECT_EQ(ended.frames[2].polygons, ended.frames[1].polygons);
}

TEST(View, ZoomFloorAndDepthFactor) {
    // One "o" shrinks the word to a dot at the centre, a second hits the
    // floor; three "0" leave a tiny depth factor, the fourth a negative one.
    expectframes("HELLO", "ooi");
    expectframes("HELLO", "cb0000");
    const session s = runkeys("HELLO", "o");
    for (const polygon& p : s.frames[1].polygons)
        for (const vertex& v : p) {
            EXPECT_GE(v.x, 318);
            EXPECT_LE(v.x, 319);
            EXPECT_GE(v.y, 238);
            EXPECT_LE(v.y, 239);
        }
}

TEST(View, AnglesAreNotWrapped) { expectframes("HI", std::string(32, 'z')); }

TEST(View, ShiftOffTheScreenAndBack) {
    const std::string keys = std::string(400, '1') + std::string(400, '2') + std::string(300, '4') +
                             std::string(300, '3') + "q";
    const session s = runkeys("HELLO", keys);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.frames.size(), keys.size() + 1);
    const frame& start = s.frames.back();
    const frame& right = s.frames[400];
    const frame& up = s.frames[1100];
    for (const polygon& p : right.polygons)
        for (const vertex& v : p) EXPECT_GT(v.x, 639);
    for (const polygon& p : up.polygons)
        for (const vertex& v : p) EXPECT_LT(v.y, 0);
    EXPECT_EQ(right.png, s.frames[1100].png);  // both wholly black
    EXPECT_NE(right.png, start.png);
    EXPECT_EQ(s.frames[800].png, start.png);
    EXPECT_TRUE(drawnas(start.polygons, closedform("HELLO", model{})));
}

TEST(View, ResetAfterAMixedSequenceGivesTheStartFrame) {
    const session s = runkeys("HELLO", "zzcvb1234o9i0nr");
    const session start = runkeys("HELLO", "q");
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.frames.size(), 17u);
    EXPECT_EQ(s.frames[15].polygons, start.frames[1].polygons);
    EXPECT_EQ(s.frames[15].png, start.frames[1].png);
}

TEST(View, LongTextStaysCentred) {
    // 700 characters: the middle one (index 350) has its origin at the
    // screen centre; the row reaches 42000 units to each side.
    std::string text(700, 'I');
    const session s = runkeys(text, "q");
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.frames[1].polygons.size(), 700u);
    EXPECT_TRUE(drawnas(s.frames[1].polygons, closedform(text, model{})));
    const polygon& middle = s.frames[1].polygons[350];
    const polygon& first = s.frames[1].polygons[0];
    const polygon& last = s.frames[1].polygons[699];
    for (size_t k = 0; k < middle.size(); k++) {
        EXPECT_NEAR(static_cast<double>(middle[k].x - first[k].x), 4200, 2);
        EXPECT_NEAR(static_cast<double>(last[k].x - middle[k].x), 4188, 2);
    }
}

}  // namespace
