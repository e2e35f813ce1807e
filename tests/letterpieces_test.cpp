// The letter tool's parts: the numbers it writes as the program reads them,
// cuts that join contours, least-area removal, the pixel measure and the
// refinement on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "shapes/file.h"
#include "tests/support/scratchfile.h"
#include "tools/letters/bridges.h"
#include "tools/letters/crossing.h"
#include "tools/letters/face.h"
#include "tools/letters/fewest.h"
#include "tools/letters/flatten.h"
#include "tools/letters/letterfile.h"
#include "tools/letters/raster.h"
#include "tools/letters/refine.h"
#include "tools/letters/simplify.h"
#include "tools/letters/trace.h"

using namespace letters;

namespace {

contour square(double x, double y, double size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

// A pixel set given by a test of each pixel centre, in letter units.
template <typename F>
std::vector<uint8_t> pixelsof(const grid& g, F inside) {
    std::vector<uint8_t> pixels(static_cast<size_t>(g.width) * g.height);
    for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++)
            pixels[static_cast<size_t>(j) * g.width + i] =
                inside(g.left + (i + 0.5) / g.perunit, g.top + (j + 0.5) / g.perunit) ? 1 : 0;
    return pixels;
}

bool insquare(double x, double y, double x0, double y0, double size) {
    return x >= x0 && x < x0 + size && y >= y0 && y < y0 + size;
}

const grid plane{-50, -50, 2, 200, 200};

TEST(LetterPieces, NumbersReadBackAsWritten) {
    for (const double v : {0.0, 12.5, -15.4, 49.999, -0.004, 1e-7, 123.456, -99.995, 1234.5678}) {
        const std::string text = numbertext(v);
        EXPECT_EQ(text.find_first_not_of("-.0123456789"), std::string::npos) << text;
        EXPECT_LE(text.size(), 19u);
        EXPECT_NEAR(std::stod(text), v, 0.005 + 1e-12) << text;
        velmora::testing::scratchfile f("#" + text + " ");
        EXPECT_EQ(velmora::getvalue(&f.input), static_cast<float>(asread(v))) << text;
    }
    EXPECT_EQ(numbertext(-0.004), "0.00");
    EXPECT_EQ(numbertext(1e-7), "0.00");
}

TEST(LetterPieces, NumbersAsReadAreWorkedOutAsTheTextGivesThem) {
    // Without the text, the same single: random values, values a hair either
    // side of each hundredth, and halves of a hundredth that are exact
    // (m / 8: "%.2f" rounds them to even) or not (x.xx5 is not).
    std::mt19937_64 pick(7);
    std::uniform_real_distribution<double> anywhere(-3000, 3000);
    std::vector<double> values = {0.0, -0.0, 0.004, -0.004, 0.005, -0.005, 0.015, 2.675, -1.005, 1e-300, 1e7, -123456.785};
    for (int n = 0; n < 200000; n++) values.push_back(anywhere(pick));
    for (int k = -20000; k <= 20000; k++) {
        const double h = k / 100.0;
        values.insert(values.end(), {h, std::nextafter(h, 1e9), std::nextafter(h, -1e9), k / 8.0, (k + 0.5) / 100.0});
    }
    int differ = 0;
    for (const double v : values) {
        const double fast = asread(v), text = asreadbytext(v);
        if (std::memcmp(&fast, &text, sizeof fast) != 0 && differ++ < 5) ADD_FAILURE() << v << ": " << fast << " against " << text;
    }
    EXPECT_EQ(differ, 0);
}

TEST(LetterPieces, HeadingHoldsNoMarker) {
    const std::string file = letterfile({square(0, 0, 1)}, "Font #1\x1b[2J");
    EXPECT_EQ(file.substr(0, file.find('\n')), "Font ?1?[2J");
    velmora::testing::scratchfile f(file);
    EXPECT_EQ(velmora::getvalue(&f.input), 1.0f);  // the letter count comes first
    EXPECT_EQ(velmora::getvalue(&f.input), 4.0f);
}

TEST(LetterPieces, MeasureCountsPixelCentres) {
    const grid g{0, 0, 2, 40, 40};
    // A 10 by 10 square against its left half: 100 of 400 pixels... 200 of 400.
    const scorer half(g, pixelsof(g, [](double x, double y) { return insquare(x, y, 5, 5, 10) && x < 10; }));
    EXPECT_DOUBLE_EQ(half.iou({square(5, 5, 10)}), 0.5);
    // Apart: nothing shared.
    EXPECT_DOUBLE_EQ(half.iou({square(15.5, 15.5, 2)}), 0.0);
    // The even-odd rule: a square inside a square is a hole.
    const scorer ring(g, pixelsof(g, [](double x, double y) {
        return insquare(x, y, 2, 2, 16) && !insquare(x, y, 6, 6, 8);
    }));
    EXPECT_DOUBLE_EQ(ring.iou({square(2, 2, 16), square(6, 6, 8)}), 1.0);
}

TEST(LetterPieces, WeighedMeasureCountsEachPixelAsItsWeight) {
    // A 10 by 10 square (400 pixels) with a 2 by 10 tail on its right (80):
    // its outline without the tail scores 400 / 480 by count, but with the
    // tail's pixels weighed 6 times 400 / 880, and a move of its points is
    // scored by the pixels turned over as by filling again.
    const grid g{0, 0, 2, 40, 40};
    const auto intail = [](double x, double y) { return x >= 15 && x < 17 && y >= 5 && y < 15; };
    const std::vector<uint8_t> pixels = pixelsof(g, [&](double x, double y) { return insquare(x, y, 5, 5, 10) || intail(x, y); });
    scorer::weights weighed{pixelsof(g, intail)};
    for (uint8_t& w : weighed.each) w = w ? 6 : 1;
    const scorer plain(g, pixels), weighted(g, pixels, weighed);
    const glyphshape without = {square(5, 5, 10)};
    EXPECT_DOUBLE_EQ(plain.iou(without), 400.0 / 480);
    EXPECT_DOUBLE_EQ(weighted.iou(without), 400.0 / 880);
    const glyphshape with = {{{5, 5}, {17, 5}, {17, 15}, {5, 15}}};
    EXPECT_DOUBLE_EQ(weighted.iou(with), 1.0);
    // Beyond the tail, a pixel weighs 1 again: 880 / 960 for 80 more pixels.
    EXPECT_DOUBLE_EQ(weighted.iou({{{5, 5}, {19, 5}, {19, 15}, {5, 15}}}), 880.0 / 960);
    scorer::bits bits = weighted.fillbits(without);
    EXPECT_DOUBLE_EQ(weighted.turned(&bits, {{{15, 5}, {15, 15}}, {{17, 5}, {17, 15}}}, true), 1.0);
}

TEST(LetterPieces, MeasureBySpansFindsAnEdgeWithinAPixel) {
    // A glyph 10.3 pixels wide, 10 tall: its pixel set is 10 wide, and the
    // eleventh pixel of each row is covered 0.3 (76 of 255).
    const grid g{0, 0, 1, 20, 20};
    std::vector<uint8_t> pixels(400, 0), coverage(400, 0);
    for (int j = 0; j < 10; j++)
        for (int i = 0; i <= 10; i++) pixels[j * 20 + i] = i < 10, coverage[j * 20 + i] = i < 10 ? 255 : 76;
    const scorer centres(g, pixels), spans(g, pixels, coverage, scorer::sampling::spans);
    const auto wide = [](double w) { return glyphshape{{{0, 0}, {w, 0}, {w, 10}, {0, 10}}}; };
    // By centres, any edge between 9.5 and 10.5 holds the same pixels.
    EXPECT_DOUBLE_EQ(centres.iou(wide(10)), 1.0);
    EXPECT_DOUBLE_EQ(centres.iou(wide(10.3)), 1.0);
    // By spans, a row overlaps 10 + min(w - 10, 76 / 255) of the glyph's
    // 10 + 76 / 255, and covers w.
    const double glyph = 10 + 76 / 255.0;
    EXPECT_NEAR(spans.iou(wide(10)), 10 / glyph, 1e-12);
    EXPECT_NEAR(spans.iou(wide(10.2)), 10.2 / glyph, 1e-12);
    EXPECT_NEAR(spans.iou(wide(10.3)), glyph / 10.3, 1e-12);
    EXPECT_GT(spans.iou(wide(10.3)), spans.iou(wide(10.2)));
    // Without a coverage, each pixel of the set is covered whole.
    EXPECT_DOUBLE_EQ(scorer(g, pixels, {}, scorer::sampling::spans).iou(wide(10)), 1.0);
}

// The even-odd fill worked out pixel by pixel: a pixel is inside when an odd
// number of edges cross its row at or left of its centre, an edge crossing a
// row when one end lies at or above the centre's height and the other below.
std::vector<uint8_t> evenoddpixels(const grid& g, const glyphshape& shape) {
    std::vector<uint8_t> pixels(static_cast<size_t>(g.width) * g.height);
    for (int j = 0; j < g.height; j++) {
        const double y = g.top + (j + 0.5) / g.perunit;
        for (int i = 0; i < g.width; i++) {
            int crossed = 0;
            for (const contour& c : shape)
                for (size_t k = 0; k < c.size(); k++) {
                    const point a = c[k], b = c[(k + 1) % c.size()];
                    if ((a.y <= y) == (b.y <= y)) continue;
                    const double x = ((a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) - g.left) * g.perunit;
                    if (x <= i + 0.5) crossed++;
                }
            pixels[static_cast<size_t>(j) * g.width + i] = crossed % 2;
        }
    }
    return pixels;
}

TEST(LetterPieces, MeasureFillsRowsWhereTheirCentresMeetTheCorners) {
    // Corners on pixel-centre rows, where a row belongs to the edge below it
    // and not to the one above; on a grid of whole units and one of thirds.
    const grid units{0, 0, 1, 24, 24}, thirds{-1, -2, 3, 60, 45};
    auto centre = [](const grid& g, int j) { return g.top + (j + 0.5) / g.perunit; };
    for (const grid& g : {units, thirds}) {
        const double top = centre(g, 3), middle = centre(g, 10), bottom = centre(g, 17);
        const std::vector<glyphshape> shapes = {
            {{{4, top}, {15, bottom}, {2, bottom}}},                                 // a triangle
            {{{8, top}, {14, middle}, {8, bottom}, {2, middle}}},                    // a diamond
            {{{2, top}, {16, top}, {16, middle}, {9, middle}, {9, bottom}, {2, bottom}}},  // an L, flat edges on rows
            {{{2, top}, {14, top}, {14, bottom}, {2, bottom}}, {{6, middle}, {10, middle}, {8, centre(g, 14)}}},  // a hole
            {{{3, g.top - 4}, {12, g.top - 4}, {12, g.top + 40}, {3, g.top + 40}}},  // beyond the grid's rows
        };
        for (size_t n = 0; n < shapes.size(); n++) {
            const std::vector<uint8_t> pixels = evenoddpixels(g, shapes[n]);
            EXPECT_GT(std::count(pixels.begin(), pixels.end(), 1), 20) << n;
            EXPECT_DOUBLE_EQ(scorer(g, pixels).iou(shapes[n]), 1.0) << "shape " << n << ", " << g.perunit << " a unit";
            EXPECT_DOUBLE_EQ(scorer(g, pixels).iou({joincontours(shapes[n])}), 1.0) << n;
        }
    }
}

TEST(LetterPieces, CutsJoinContoursIntoOneOutlineWithTheSameFill) {
    // An outer square with a square hole, and a second piece with a hole.
    const glyphshape shape = {square(-40, -40, 40), square(-30, -30, 10), square(10, -40, 30), square(20, -30, 10)};
    const contour outline = joincontours(shape);
    EXPECT_EQ(outline.size(), 4u * 4 + 2 * 3);
    const scorer score(plane, pixelsof(plane, [](double x, double y) {
        return (insquare(x, y, -40, -40, 40) && !insquare(x, y, -30, -30, 10)) ||
               (insquare(x, y, 10, -40, 30) && !insquare(x, y, 20, -30, 10));
    }));
    EXPECT_DOUBLE_EQ(score.iou({outline}), 1.0);
    // Each cut is gone in and out along the same segment: its two ends
    // appear twice each, and the corner (10, -40) where two cuts meet three
    // times: 4 pairs of equal points, and 3 for that corner.
    int shared = 0;
    for (size_t i = 0; i < outline.size(); i++)
        for (size_t j = i + 1; j < outline.size(); j++)
            if (outline[i].x == outline[j].x && outline[i].y == outline[j].y) shared++;
    EXPECT_EQ(shared, 7);
    // The shortest cuts: from each hole to its square's nearest corner, and
    // from the second square to the nearest corner of the first (10 long).
    double length = 0;
    for (size_t i = 0; i < outline.size(); i++) {
        const point a = outline[i], b = outline[(i + 1) % outline.size()];
        for (size_t j = 0; j < outline.size(); j++)
            if (j != i && outline[j].x == b.x && outline[j].y == b.y && outline[(j + 1) % outline.size()].x == a.x &&
                outline[(j + 1) % outline.size()].y == a.y)
                length += distance(a, b) / 2;
    }
    EXPECT_NEAR(length, 10 + 2 * std::sqrt(200.0), 1e-9);
}

TEST(LetterPieces, TracedContoursFillThePixelsTheyCameFrom) {
    const grid g{0, 0, 1, 8, 8};
    auto pixels = [&](const char* rows) {
        std::vector<uint8_t> p;
        for (const char* c = rows; *c; c++) p.push_back(*c == '#');
        return p;
    };
    // A ring: two contours of 4 corners. Two pixels meeting at a corner: two
    // contours. An L: 6 corners.
    const std::vector<std::pair<const char*, std::vector<size_t>>> cases = {
        {"........"
         ".######."
         ".#....#."
         ".#....#."
         ".######."
         "........"
         "........"
         "........", {4, 4}},
        {"##......"
         "##......"
         "..#....."
         "........"
         "........"
         "........"
         "........"
         "........", {4, 4}},
        {"........"
         ".#......"
         ".#......"
         ".###...."
         "........"
         "........"
         "........"
         "........", {6}},
    };
    for (const auto& [rows, sizes] : cases) {
        const std::vector<uint8_t> p = pixels(rows);
        const glyphshape shape = tracepixels(g, p);
        std::vector<size_t> got;
        for (const contour& c : shape) got.push_back(c.size());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, sizes) << rows;
        EXPECT_DOUBLE_EQ(scorer(g, p).iou(shape), 1.0) << rows;
        EXPECT_DOUBLE_EQ(scorer(g, p).iou({joincontours(shape)}), 1.0) << rows;
    }
}

TEST(LetterPieces, LeastAreaRemovalDropsWhatAddsNothing) {
    // A square with points along its edges: the corners stay.
    const contour c = {{0, 0}, {5, 0}, {10, 0}, {10, 3}, {10, 10}, {4, 10}, {0, 10}, {0, 1}};
    const contour out = leastarea(c, 4);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_DOUBLE_EQ(std::fabs(twicearea(out)), 200);
}

TEST(LetterPieces, LeastAreaRemovalKeepsClearOfOtherContours) {
    // A square whose top edge dips to (50, 97), and a small piece in the dip
    // reaching above the square's top. Least-area removal to 4 points takes
    // the point on the right edge, then the dip (the least triangles left),
    // and the straight top then runs through the piece; kept clear, a corner
    // goes instead.
    const glyphshape shape = {{{0, 0}, {100, 0}, {100, 50}, {100, 100}, {50, 97}, {0, 100}},
                              {{45, 98}, {55, 98}, {50, 101}}};
    ASSERT_TRUE(clear(shape));
    const glyphshape plain = {leastarea(shape[0], 4), shape[1]};
    EXPECT_FALSE(clear(plain));
    glyphshape kept;
    ASSERT_TRUE(leastareaclear(shape, {4, 3}, &kept));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].size(), 4u);
    EXPECT_EQ(kept[1].size(), 3u);
    EXPECT_TRUE(clear(kept));
    EXPECT_TRUE(std::any_of(kept[0].begin(), kept[0].end(), [](point p) { return p.x == 50 && p.y == 97; }));
    // Joined, the outline still keeps clear but along its cut.
    EXPECT_TRUE(outlineclear(joincontours(kept)));
    EXPECT_FALSE(outlineclear(joincontours(plain)));
}

contour circle(double r, int n) {
    contour c;
    for (int k = 0; k < n; k++) c.push_back({r * std::cos(2 * M_PI * k / n), r * std::sin(2 * M_PI * k / n)});
    return c;
}

TEST(LetterPieces, PixelsTurnedOverScoreAMoveAsFillingAgainDoes) {
    // A ring of two octagons against a disc: points moved one by one, by
    // steps of every size and way, scored by the pixels between their
    // edges before and after, and the fill kept so.
    const scorer score(plane, pixelsof(plane, [](double x, double y) { return std::hypot(x, y) < 30; }));
    glyphshape shape = {leastarea(circle(32, 400), 8), leastarea(circle(12, 400), 8)};
    scorer::bits bits = score.fillbits(shape);
    EXPECT_DOUBLE_EQ(score.turned(&bits, {}, false), score.iou(shape));
    for (int n = 0; n < 60; n++) {
        const size_t k = n % 2, i = n % 8, before = (i + 7) % 8, after = (i + 1) % 8;
        const point was = shape[k][i];
        const point now = {was.x + 0.37 * (n % 7) - 1.1, was.y + 0.53 * (n % 5) - 1.3};
        std::vector<scorer::segment> changed = {{shape[k][before], was}, {was, shape[k][after]}};
        shape[k][i] = now;
        changed.push_back({shape[k][before], now});
        changed.push_back({now, shape[k][after]});
        EXPECT_DOUBLE_EQ(score.turned(&bits, changed, n % 3 != 0), score.iou(shape)) << n;
        if (n % 3 == 0) shape[k][i] = was;  // not kept
    }
    EXPECT_EQ(bits.in, score.fillbits(shape).in);
}

TEST(LetterPieces, PointsGoWhereTheyServeMost) {
    // A fine circle and a square: the square needs only its corners.
    const glyphshape shape = {circle(30, 400), square(-5, -5, 10)};
    const std::vector<int> share = sharepoints(shape, 16);
    EXPECT_EQ(share, (std::vector<int>{12, 4}));
}

TEST(LetterPieces, FewestPointsMissTheLeastArea) {
    // The best 8 of a fine circle's points make the regular octagon, which
    // misses (pi - 2 sqrt(2)) r^2 of the circle.
    const fewestpoints f = fewest(circle(30, 400), 8);
    ASSERT_EQ(f.bycount[8].size(), 8u);
    EXPECT_NEAR(f.area[8], (M_PI - 2 * std::sqrt(2.0)) * 900, 3);
    EXPECT_NEAR(std::fabs(twicearea(f.bycount[8])) / 2, 2 * std::sqrt(2.0) * 900, 3);
    for (int n = 4; n <= 8; n++) EXPECT_LT(f.area[n], f.area[n - 1]) << n;
    // A square with points along its edges and a notch of 2 by 1 cut into
    // one edge: 4 points miss the notch's area, 8 miss nothing.
    const contour notched = {{0, 0}, {4, 0}, {4, 1}, {6, 1}, {6, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}};
    const fewestpoints g = fewest(notched, 8);
    EXPECT_NEAR(g.area[4], 2, 1e-9);
    EXPECT_NEAR(g.area[8], 0, 1e-9);
    // Shared with a small circle, the split is the best of every split.
    const fewestpoints round = fewest(circle(5, 400), 20);
    const std::vector<int> share = sharefewest({round, g}, 20);
    ASSERT_EQ(share.size(), 2u);
    double least = 1e9;
    for (int a = 3; a <= 17; a++)
        if (20 - a <= 8) least = std::min(least, round.area[a] + g.area[20 - a]);
    EXPECT_EQ(share[0] + share[1], 20);
    EXPECT_DOUBLE_EQ(round.area[share[0]] + g.area[share[1]], least);
}

TEST(LetterPieces, ContoursThatPinchJoinThereAtNoCost) {
    // A square whose top dips to (20, 4), and a triangular hole hanging from
    // that point: they touch there, and the outline passes it twice.
    const contour outer = {{0, 0}, {20, 4}, {40, 0}, {40, 40}, {0, 40}}, hole = {{20, 4}, {30, 20}, {10, 20}};
    const glyphshape shape = {outer, hole};
    EXPECT_TRUE(clear(shape));
    const contour outline = joincontours(shape);
    EXPECT_EQ(outline.size(), 8u);
    EXPECT_TRUE(outlineclear(outline));
    const grid g{-10, -10, 2, 120, 120};
    const scorer score(g, pixelsof(g, [](double x, double y) { return insquare(x, y, 0, 0, 40); }));
    EXPECT_DOUBLE_EQ(score.iou({outline}), score.iou(shape));
    EXPECT_LT(score.iou(shape), 0.9);  // the hole and the dip are left out

    // A figure of eight through one point: touching there is clear, crossing
    // through it is not, though no two edges cross anywhere else.
    const contour touching = {{0, 0}, {10, -10}, {10, 10}, {0, 0}, {-10, 10}, {-10, -10}};
    const contour crossing = {{0, 0}, {10, -10}, {10, 10}, {0, 0}, {-10, -10}, {-10, 10}};
    EXPECT_TRUE(outlineclear(touching));
    EXPECT_FALSE(outlineclear(crossing));
}

TEST(LetterPieces, RefiningKeepsAPinchAndPutsNewPointsWhereTheyServe) {
    // A ring: an octagon and a hexagon hole pinched at the top, refined
    // towards it, then given two points more.
    const scorer score(plane, pixelsof(plane, [](double x, double y) {
        return std::hypot(x, y) < 30 && std::hypot(x, y) >= 22;
    }));
    glyphshape shape = {leastarea(circle(30, 400), 8), leastarea(circle(22, 400), 6)};
    for (contour& c : shape)
        *std::min_element(c.begin(), c.end(), [](point a, point b) { return a.y < b.y; }) = {0, -26};
    const double before = score.iou(shape);
    refine(&shape, score, effort{});
    const auto pinched = [](const glyphshape& s) {
        for (const point& p : s[0])
            for (const point& q : s[1])
                if (p.x == q.x && p.y == q.y) return true;
        return false;
    };
    EXPECT_TRUE(pinched(shape));
    EXPECT_TRUE(clear(shape));
    const double refined = score.iou(shape);
    EXPECT_GT(refined, before + 0.01);
    EXPECT_EQ(joincontours(shape).size(), shape[0].size() + shape[1].size());
    grow(&shape, score, effort{}, 2);
    EXPECT_EQ(shape[0].size() + shape[1].size(), 16u);
    EXPECT_TRUE(pinched(shape));
    EXPECT_GT(score.iou(shape), refined);
}

TEST(LetterPieces, RefinementRaisesTheMeasure) {
    const scorer score(plane, pixelsof(plane, [](double x, double y) { return std::hypot(x, y) < 30; }));
    glyphshape shape = {leastarea(circle(30, 400), 8)};
    const double before = score.iou(shape);
    refine(&shape, score, effort{});
    const double after = score.iou(shape);
    EXPECT_EQ(shape[0].size(), 8u);
    // The inscribed regular octagon scores 2 sqrt(2) / pi = 0.9003; the best
    // regular octagon (apothem 29.4) 0.9609, worked out from the circle's
    // segments beyond its edges.
    EXPECT_LT(before, 0.901);
    EXPECT_GT(after, 0.955);
    EXPECT_LT(after, 0.965);
}

TEST(LetterPieces, ShakingOutRaisesARefinedOutlineTheSameEveryTime) {
    // From an octagon pushed off the circle's centre and refined,
    // points pushed aside and slid back: better than where refining stopped,
    // still 8 points and clear, and the same outline on every run.
    const scorer score(plane, pixelsof(plane, [](double x, double y) { return std::hypot(x, y) < 30; }));
    glyphshape start = {leastarea(circle(30, 400), 8)};
    for (point& p : start[0]) p.x += 6;
    refine(&start, score, effort{});
    const double before = score.iou(start);
    glyphshape once = start, twice = start;
    shakeout(&once, score, effort{}, 30);
    shakeout(&twice, score, effort{}, 30);
    EXPECT_GT(score.iou(once), before + 0.002);
    ASSERT_EQ(once[0].size(), 8u);
    EXPECT_TRUE(clear(once));
    ASSERT_EQ(twice[0].size(), 8u);
    for (size_t i = 0; i < 8; i++) EXPECT_TRUE(once[0][i].x == twice[0][i].x && once[0][i].y == twice[0][i].y) << i;
}

TEST(LetterPieces, GlyphRenderingLiesWhereItsOutlineDoes) {
    letters::fontfile file;
    file.path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    fontface font;
    std::string error;
    ASSERT_TRUE(openface(file, &font, &error)) << error;
    // I is one rectangle: flattened, 4 corners; FreeType's pixels fill it.
    const double scale = facescale(font.face);
    const placement place = placeglyph(font.face, 'I', scale);
    const glyphshape shape = flattenglyph(font.face, 'I', place);
    ASSERT_EQ(shape.size(), 1u);
    ASSERT_EQ(shape[0].size(), 4u);
    const grid g = gridfor(shape);
    const scorer score(g, glyphpixels(font, 'I', place, g));
    EXPECT_GT(score.iou(shape), 0.995);
    // Shifted by one unit across a rectangle w units wide: (w - 1) / (w + 1).
    double x0 = 1e9, x1 = -1e9;
    for (const point& p : shape[0]) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    const double w = x1 - x0;
    glyphshape moved = shape;
    for (point& p : moved[0]) p.x += 1;
    EXPECT_NEAR(score.iou(moved), (w - 1) / (w + 1), 0.005);
    EXPECT_NEAR((x0 + x1) / 2, 0, 1e-9);
}

}  // namespace
