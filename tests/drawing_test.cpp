// The text drawn as letters: golden frames from the program, and what the
// drawing must never do (change the letters, read past the list or the
// working copy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/graphics.h"
#include "display/png.h"
#include "shapes/letters.h"
#include "tests/support/frames.h"
#include "tests/support/golden.h"
#include "tests/support/run.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// A frame PNG back as palette indices, for the golden comparison.
std::vector<uint8_t> indices(const std::string& png) {
    rgbimage image;
    std::string why;
    EXPECT_TRUE(decodepng(std::vector<uint8_t>(png.begin(), png.end()), &image, &why)) << why;
    EXPECT_EQ(image.width, screenwidth);
    EXPECT_EQ(image.height, screenheight);
    std::vector<uint8_t> out(image.pixels.size(), 0xFF);
    for (size_t i = 0; i < out.size(); i++)
        for (uint8_t c = 0; c < 16; c++)
            if (palette[c] == image.pixels[i]) out[i] = c;
    return out;
}

TEST(Drawing, GoldenFrames) {
    struct golden {
        const char* name;
        const char* keys;
        size_t frame;
    };
    const golden cases[] = {
        {"hello_start", "q", 1},
        {"hello_zoomed", "iiiii", 5},
        // Turned about every axis, with three times the depth factor.
        {"hello_turned", "iiiiizzcccbbb9999q", 18},
    };
    for (const golden& g : cases) {
        SCOPED_TRACE(g.name);
        const session s = runkeys("HELLO", g.keys);
        ASSERT_EQ(s.status, 0);
        ASSERT_GT(s.frames.size(), g.frame);
        std::vector<uint8_t> pixels = indices(s.frames[g.frame].png);
        const canvas c = {pixels.data(), screenwidth, screenheight, screenwidth};
        EXPECT_TRUE(matchesgolden(c, g.name));
    }
}

// The display in this process, recording every fill.
class Drawn : public ::testing::Test {
protected:
    void SetUp() override {
        folder = scratchfolder();
        setenv("VELMORA_DISPLAY", "headless", 1);
        setenv("VELMORA_FRAMES", folder.c_str(), 1);
        int16_t driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk);
        setfillstyle(SOLID_FILL, WHITE);
    }
    void TearDown() override { closegraph(); }

    static const letter* projectletters() {
        static const letter* loaded = nullptr;  // loaded once, and reachable to the end
        if (loaded) return loaded;
        const std::string path = std::string(VELMORA_SOURCE_DIR) + "/letters.dat";
        textfile in = {std::fopen(path.c_str(), "r"), false};
        loaded = loadletters(&in);
        std::fclose(in.stream);
        return loaded;
    }

    void draw(const char* text, const letter* first, _3dcoords rotation = {0.6f, 0.4f, 0.2f},
              float zoom = 0.5f, float aspect = 0.003f) {
        cleardevice();
        const _3dcoords offset = {0, 0, 0};
        const coords middle = {319, 239};
        put3dtext(text, first, &offset, &rotation, &middle, zoom, aspect);
    }

    std::string folder;
};

TEST_F(Drawn, SameTextTwiceSameFrameAndTheLettersStayAsLoaded) {
    const letter* first = projectletters();
    ASSERT_NE(first, nullptr);
    std::vector<_3dcoords> before;
    for (const letter* l = first; l; l = l->next)
        before.insert(before.end(), l->points, l->points + l->numpoints);

    draw("The quick brown fox", first);
    const screen& s = currentscreen();
    const std::vector<uint8_t> pixels(s.pixels, s.pixels + sizeof s.pixels);
    const std::vector<int64_t> fills = s.fillpoints;
    EXPECT_FALSE(fills.empty());
    for (int k = 0; k < 200; k++)
        draw("JUMPS OVER THE LAZY DOG", first, {0.2f * k, -0.3f * k, 0.1f * k}, 0.01f * k, -0.001f * k);
    draw("The quick brown fox", first);
    EXPECT_EQ(std::vector<uint8_t>(s.pixels, s.pixels + sizeof s.pixels), pixels);
    EXPECT_EQ(s.fillpoints, fills);

    std::vector<_3dcoords> after;
    for (const letter* l = first; l; l = l->next)
        after.insert(after.end(), l->points, l->points + l->numpoints);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(_3dcoords)), 0);
}

TEST_F(Drawn, LettersMissingFromAShortListDrawNothingAndKeepTheirSlot) {
    // Three letters, A to C, each a one-point outline at its own origin.
    _3dcoords origin[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    letter c = {1, &origin[2], nullptr}, b = {1, &origin[1], &c}, a = {1, &origin[0], &b};
    draw("AZcz!B", &a, {0, 0, 0}, 1, 0);
    const screen& s = currentscreen();
    // A, c and B drawn, at slots 0, 2 and 5 of six: origins -360, -120, 240.
    // A place on the x axis turned by 0 comes back a hair above it (y about
    // -4.4e-8 times its distance), so its pixel row truncates to 238.
    ASSERT_EQ(s.fillcounts, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(s.fillpoints, (std::vector<int64_t>{319 - 360, 238, 319 - 120, 238, 319 + 240, 238}));

    draw("HELLO", nullptr);  // no list at all
    EXPECT_TRUE(s.fillcounts.empty());
}

TEST_F(Drawn, ALetterOfMoreThanFortyPointsTurnsFortyAndDrawsTwenty) {
    // 60 points: the first 20 on a square's corners, the rest NaN, which
    // must never reach a vertex.
    std::vector<_3dcoords> points(60, _3dcoords{NAN, NAN, 0});
    for (int k = 0; k < 20; k++) points[k] = {k % 2 ? 10.0f : -10.0f, k % 4 < 2 ? -10.0f : 10.0f, 0};
    letter big = {60, points.data(), nullptr};
    letter twenty = {20, points.data(), nullptr};
    draw("A", &big, {0, 0, 0}, 1, 0);
    const screen& s = currentscreen();
    const std::vector<int64_t> drawn = s.fillpoints;
    ASSERT_EQ(s.fillcounts, std::vector<int>{20});
    draw("A", &twenty, {0, 0, 0}, 1, 0);
    EXPECT_EQ(s.fillpoints, drawn);
    EXPECT_NEAR(static_cast<double>(drawn[0]), 309, 1);
    EXPECT_NEAR(static_cast<double>(drawn[1]), 229, 1);
}

TEST_F(Drawn, LettersOfNoPointsDrawNothing) {
    _3dcoords none[1] = {{0, 0, 0}};
    letter negative = {-3, none, nullptr}, zero = {0, none, &negative};
    draw("AB", &zero, {0, 0, 0}, 1, 0);
    EXPECT_TRUE(currentscreen().fillcounts.empty());
}

}  // namespace
