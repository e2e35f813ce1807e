// How well velmora-letters keeps the glyphs' shapes, face by face. Each
// letter it writes is read back as the program reads it and held against
// the glyph by a measure of this test's own: the outline filled even-odd by
// FreeType's rasterizer and the glyph filled as the font means it, both at
// 200 pixels over the capital height, a pixel inside when at least half of
// it is covered; every pair of its edges is checked for a crossing; and it
// is held against the face's other capitals' glyphs, each of which it must
// overlap less than its own (it reads as itself). The tool's own figures
// (--report) are printed beside these, and its mean held against plain
// least-area point removal to the same budget. Glyphs of any size are made
// within a bound of time.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "shapes/letters.h"
#include "tests/support/lettertool.h"
#include "tests/support/run.h"

using namespace velmora::testing;

namespace {

struct pt {
    double x, y;
};
using outline = std::vector<pt>;

// The letters as the program loads them.
std::vector<outline> readletters(const std::string& path) {
    std::vector<outline> out;
    velmora::textfile in = {std::fopen(path.c_str(), "r"), false};
    if (!in.stream) return out;
    velmora::letter* first = velmora::loadletters(&in);
    std::fclose(in.stream);
    while (first) {
        outline o;
        for (int i = 0; i < first->numpoints; i++) o.push_back({first->points[i].x, first->points[i].y});
        out.push_back(o);
        velmora::letter* next = first->next;
        std::free(first->points);
        std::free(first);
        first = next;
    }
    return out;
}

// Edge crossings: two edges cross when each one's ends lie strictly on the
// two sides of the other's line, or when they lie on one line and share more
// than a point. An edge gone back along the same two points is a cut.
int side(pt o, pt a, pt b) {
    const double d = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    return (d > 0) - (d < 0);
}

bool overlapping(pt a, pt b, pt c, pt d) {
    const bool alongx = std::fabs(a.x - b.x) >= std::fabs(a.y - b.y);
    auto at = [&](pt p) { return alongx ? p.x : p.y; };
    const double lo = std::max(std::min(at(a), at(b)), std::min(at(c), at(d)));
    const double hi = std::min(std::max(at(a), at(b)), std::max(at(c), at(d)));
    return hi > lo;
}

int crossings(const outline& o) {
    const size_t n = o.size();
    int found = 0;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++) {
            const pt a = o[i], b = o[(i + 1) % n], c = o[j], d = o[(j + 1) % n];
            if (a.x == d.x && a.y == d.y && b.x == c.x && b.y == c.y) continue;
            const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
            if (s1 * s2 < 0 && s3 * s4 < 0) found++;
            else if (s1 == 0 && s2 == 0 && overlapping(a, b, c, d)) found++;
        }
    return found;
}

TEST(LetterQuality, CrossingCheckFindsCrossingsAndPassesCuts) {
    const outline bowtie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    const outline square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A square with a square hole reached by a cut from (0, 0) to (2, 2).
    const outline holed = {{0, 0}, {2, 2}, {2, 8}, {8, 8}, {8, 2}, {2, 2}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const outline spike = {{0, 0}, {10, 0}, {5, 0}, {5, 5}};  // folds back along its first edge
    EXPECT_EQ(crossings(bowtie), 1);
    EXPECT_EQ(crossings(square), 0);
    EXPECT_EQ(crossings(holed), 0);
    EXPECT_EQ(crossings(spike), 1);
}

// A face opened with FreeType, and where the tool places its capitals: 100
// units over the capital height (the top of H), made smaller if the widest
// capital would be over 116 units; each glyph centred across, the middle of
// the capital height at 0, y downward.
struct face {
    FT_Library library = nullptr;
    FT_Face ft = nullptr;
    double capital = 0, scale = 0;
    explicit face(const systemface& file) {
        if (FT_Init_FreeType(&library) || FT_New_Face(library, file.path.c_str(), file.index, &ft)) return;
        capital = box('H').yMax;
        double widest = 0;
        for (char c = 'A'; c <= 'Z'; c++) widest = std::max(widest, static_cast<double>(box(c).xMax - box(c).xMin));
        scale = std::min(100 / capital, 116 / widest);
    }
    ~face() {
        if (ft) FT_Done_Face(ft);
        if (library) FT_Done_FreeType(library);
    }
    face(const face&) = delete;
    face& operator=(const face&) = delete;
    bool load(char c) {
        return FT_Load_Char(ft, static_cast<FT_ULong>(c), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    }
    FT_BBox box(char c) {
        FT_BBox b{0, 0, 0, 0};
        if (load(c)) FT_Outline_Get_BBox(&ft->glyph->outline, &b);
        return b;
    }
};

// Both fills on one grid in font units: `perunit` pixels a font unit, from
// (left, bottom). Rows are counted up from the bottom, as FreeType's are.
struct raster {
    double left, bottom, perunit;
    int width, height;
};

std::vector<uint8_t> render(FT_Library library, FT_Outline* o, const raster& r) {
    std::vector<uint8_t> cover(static_cast<size_t>(r.width) * r.height);
    FT_Bitmap bitmap{};
    bitmap.rows = r.height;
    bitmap.width = r.width;
    bitmap.pitch = r.width;
    bitmap.buffer = cover.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, o, &bitmap), 0);
    for (uint8_t& c : cover) c = c >= 128;
    return cover;
}

FT_Pos topixel(double v, double from, double perunit) { return std::lround((v - from) * perunit * 64); }

// A letter's pixels and a glyph's on one raster: how many each fills, and
// both.
struct filled {
    long letter = 0, glyph = 0, both = 0;
    double iou() const { return letter + glyph > both ? static_cast<double>(both) / static_cast<double>(letter + glyph - both) : 0; }
};

// The letter, filled as the program fills it, against the glyph of capital
// c drawn where the program draws that capital, moved `across` letter units
// to the right.
filled fills(face& f, char c, const outline& letter, double across = 0) {
    if (!f.load(c)) return {};
    FT_BBox b;
    FT_Outline_Get_BBox(&f.ft->glyph->outline, &b);
    const double middlex = (b.xMin + b.xMax) / 2.0, middley = f.capital / 2;
    // The letter in font units.
    std::vector<pt> points;
    double x0 = b.xMin, x1 = b.xMax, y0 = b.yMin, y1 = b.yMax;
    for (const pt& p : letter) {
        points.push_back({middlex + (p.x - across) / f.scale, middley - p.y / f.scale});
        x0 = std::min(x0, points.back().x), x1 = std::max(x1, points.back().x);
        y0 = std::min(y0, points.back().y), y1 = std::max(y1, points.back().y);
    }
    const double perunit = 200 / f.capital, pad = 4 / perunit;
    const raster r{x0 - pad, y0 - pad, perunit, static_cast<int>(std::ceil((x1 - x0 + 2 * pad) * perunit)),
                   static_cast<int>(std::ceil((y1 - y0 + 2 * pad) * perunit))};

    FT_Outline glyph;
    const FT_Outline& source = f.ft->glyph->outline;
    EXPECT_EQ(FT_Outline_New(f.library, source.n_points, source.n_contours, &glyph), 0);
    FT_Outline_Copy(&source, &glyph);
    for (int i = 0; i < glyph.n_points; i++) {
        glyph.points[i].x = topixel(static_cast<double>(source.points[i].x), r.left, perunit);
        glyph.points[i].y = topixel(static_cast<double>(source.points[i].y), r.bottom, perunit);
    }
    const std::vector<uint8_t> want = render(f.library, &glyph, r);
    FT_Outline_Done(f.library, &glyph);

    FT_Outline drawn;
    const int n = static_cast<int>(points.size());
    EXPECT_EQ(FT_Outline_New(f.library, n, 1, &drawn), 0);
    for (int i = 0; i < n; i++) {
        drawn.points[i] = {topixel(points[i].x, r.left, perunit), topixel(points[i].y, r.bottom, perunit)};
        drawn.tags[i] = FT_CURVE_TAG_ON;
    }
    drawn.contours[0] = static_cast<short>(n - 1);
    drawn.flags |= FT_OUTLINE_EVEN_ODD_FILL;  // kept its owner flag, so that it is given back
    const std::vector<uint8_t> got = render(f.library, &drawn, r);
    FT_Outline_Done(f.library, &drawn);

    filled counted;
    for (size_t i = 0; i < want.size(); i++) counted.both += want[i] & got[i], counted.glyph += want[i], counted.letter += got[i];
    return counted;
}

// The intersection over union of a letter with its glyph.
double overlap(face& f, char c, const outline& letter) { return fills(f, c, letter).iou(); }

TEST(LetterQuality, OwnMeasureScoresAShiftedGlyphAsWorkedOut) {
    // DejaVu Sans Bold's I is one rectangle: drawn exactly it scores 1, and
    // moved across by a unit (w - 1) / (w + 1), give or take the rounding of
    // each edge to whole pixels (the I is 52 pixels wide, the unit 2.5).
    const systemface file = systemfont("DejaVu Sans", "Bold");
    ASSERT_TRUE(file.found) << "DejaVu Sans Bold is not installed (scripts/install-deps.sh test)";
    face f(file);
    const FT_BBox b = f.box('I');
    const double w = (b.xMax - b.xMin) * f.scale, top = f.capital / 2 * f.scale;
    const outline exact = {{-w / 2, -top}, {w / 2, -top}, {w / 2, top}, {-w / 2, top}};
    EXPECT_NEAR(overlap(f, 'I', exact), 1, 1e-9);
    outline moved = exact;
    for (pt& p : moved) p.x += 1;
    EXPECT_NEAR(overlap(f, 'I', moved), (w - 1) / (w + 1), 0.025);
}

// The capitals whose glyph a letter overlaps as much as its own (`own`), or
// more: each glyph drawn where the program draws that capital, or moved
// across to where it overlaps the letter most (a reader does not see where
// a capital is centred, only its shape: Lato's Q is wider than its O, and
// centred on its own middle an O without a tail overlaps it less), by
// half units, from its left edge on the letter's glyph's to its right edge
// on it, and a little beyond. "Q as O 0.712 (own 0.705)". The letter reads
// as itself when there are none.
std::string readsas(face& f, char c, const outline& letter, double own) {
    std::string found;
    const FT_BBox mine = f.box(c);
    for (char other = 'A'; other <= 'Z'; other++) {
        if (other == c) continue;
        const filled centred = fills(f, other, letter);
        // Moved anywhere, no more than the lesser fill of the greater.
        if (static_cast<double>(std::min(centred.letter, centred.glyph)) / std::max(centred.letter, centred.glyph) < own) continue;
        const FT_BBox theirs = f.box(other);
        const double reach = std::fabs((mine.xMax - mine.xMin) - (theirs.xMax - theirs.xMin)) * f.scale / 2 + 2;
        double best = centred.iou();
        for (double across = -std::floor(reach * 2) / 2; across <= reach; across += 0.5)
            best = std::max(best, fills(f, other, letter, across).iou());
        char said[64];
        std::snprintf(said, sizeof said, " %c as %c %.3f (own %.3f)", c, other, best, own);
        if (best >= own) found += said;
    }
    return found;
}

// The faces measured: serif, italic, old style, script; TrueType, CFF and
// Type 1; their own least mean and worst letter, so that every face holds
// its place (the two DejaVu faces' are what this measure gave before the
// contours were chosen by their overlap and kept clear of each other), and
// no face's worst letter under 0.75. At 8 points DejaVu Sans Bold's O
// gives up some of its overlap to read as an O, not a B: its worst letter
// is then the O (0.647), no longer the Q (0.659).
struct measured {
    const char* name;
    const char* family;
    const char* style;
    const char* format;  // "" for any
    int points;
    double mean, worst;
};

const measured faces[] = {
    {"DejaVuSansBold", "DejaVu Sans", "Bold", "", 20, 0.987, 0.935},
    {"DejaVuSerif", "DejaVu Serif", "Book", "", 20, 0.949, 0.855},
    {"DejaVuSansBoldAt8Points", "DejaVu Sans", "Bold", "", 8, 0.845, 0.64},
    {"LatinModernRoman", "Latin Modern Roman", "Regular", "CFF", 20, 0.923, 0.76},
    {"LatinModernItalic", "Latin Modern Roman", "Italic", "CFF", 20, 0.92, 0.77},
    {"NimbusRomanType1", "Nimbus Roman", "Regular", "Type 1", 20, 0.951, 0.875},
    {"C059ItalicType1", "C059", "Italic", "Type 1", 20, 0.934, 0.805},
    {"DancingScript", "Dancing Script", "Regular", "", 20, 0.862, 0.76},
    {"LinuxLibertine", "Linux Libertine O", "Regular", "", 20, 0.937, 0.805},
    {"EBGaramond", "EB Garamond 12", "Regular", "", 20, 0.932, 0.85},
    {"EBGaramondItalic", "EB Garamond 12", "Italic", "", 20, 0.928, 0.78},
    {"FreeSerifItalic", "FreeSerif", "Italic", "", 20, 0.95, 0.815},
    {"FreeSans", "FreeSans", "Regular", "", 20, 0.967, 0.855},
    {"TeXGyrePagella", "TeX Gyre Pagella", "Regular", "", 20, 0.945, 0.835},
    {"Cantarell", "Cantarell", "Regular", "", 20, 0.972, 0.84},
    {"CabinItalic", "Cabin", "Italic", "", 20, 0.977, 0.875},
};

// Faces whose letters are apt to read as others at 20 points: hairlines
// and thin strokes whose tails and spurs cost points and add little to the
// overlap (Lato Hairline, Roboto Thin), round geometric capitals (Comfortaa,
// URW Gothic: Q and O, G and C), and a Q whose tail is a swash (URW Bookman
// Light).
const measured telling[] = {
    // Its Q, the worst, is 0.489 from Debian 12's Lato (2.0) and 0.453 from
    // Debian 13's (2.015, another drawing of the face).
    {"LatoHairline", "Lato", "Hairline", "", 20, 0.865, 0.45},
    {"RobotoThin", "Roboto", "Thin", "", 20, 0.914, 0.69},
    {"Comfortaa", "Comfortaa", "Regular", "", 20, 0.96, 0.81},
    {"URWGothic", "URW Gothic", "Book", "CFF", 20, 0.96, 0.775},
    {"URWBookmanLight", "URW Bookman", "Light", "CFF", 20, 0.938, 0.755},
};

std::vector<measured> bothtables() {
    std::vector<measured> all(std::begin(faces), std::end(faces));
    all.insert(all.end(), std::begin(telling), std::end(telling));
    return all;
}

void PrintTo(const measured& m, std::ostream* out) { *out << m.name; }

// Under the sanitizers, where everything runs several times slower, the
// two DejaVu faces only.
#ifdef VELMORA_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A font configuration naming only the face measured, in a folder of its own.
std::vector<std::string> ownfonts(const std::string& dir, const std::string& font) {
    const std::string fonts = dir + "/fonts";
    writefile(dir + "/.keep", "");
    EXPECT_EQ(system(("mkdir -p '" + fonts + "' && ln -s '" + font + "' '" + fonts + "/'").c_str()), 0);
    writefile(dir + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts + "</dir>\n  <cachedir>" +
                                       dir + "/cache</cachedir>\n</fontconfig>\n");
    return {"FONTCONFIG_FILE=" + dir + "/fonts.conf"};
}

class LetterQualityOfEachFace : public ::testing::TestWithParam<measured> {};

TEST_P(LetterQualityOfEachFace, KeepsItsShapesUncrossedEachReadingAsItself) {
    const measured& m = GetParam();
    if (sanitized && std::string(m.name).rfind("DejaVu", 0) != 0) GTEST_SKIP() << "only the DejaVu faces under the sanitizers";
    const systemface file = systemfont(m.family, m.style, m.format);
    if (!file.found) FAIL() << m.family << " " << m.style << " is not installed (scripts/install-deps.sh test)";
    const std::string dir = scratchfolder();
    runoptions o;
    o.program = VELMORA_LETTERS_BIN;
    o.args = {"--report", "--points", std::to_string(m.points), "-o", "letters.dat", file.name()};
    o.cwd = dir;
    o.closedinput = true;
    o.env = ownfonts(dir, file.path);
    o.timeoutseconds = 300;
    const auto start = std::chrono::steady_clock::now();
    const runresult r = run(o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;

    // The tool's own figures, and plain least-area removal's.
    static const std::regex line("\n?([A-Z]) +([0-9]+) points .* IoU ([0-9.]+)  \\(least-area removal ([0-9.]+)\\)");
    double ownmean = 0, plainmean = 0, ownworst = 1, plainworst = 1;
    int reported = 0;
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), line); it != std::sregex_iterator(); ++it) {
        const double own = std::stod((*it)[3]), plain = std::stod((*it)[4]);
        ownmean += own / 26, plainmean += plain / 26;
        ownworst = std::min(ownworst, own), plainworst = std::min(plainworst, plain);
        reported++;
    }
    EXPECT_EQ(reported, 26) << r.err;

    const std::vector<outline> letters = readletters(dir + "/letters.dat");
    ASSERT_EQ(letters.size(), 26u);
    face f(file);
    ASSERT_TRUE(f.ft) << file.name();
    double mean = 0, worst = 1;
    char worstletter = '?';
    std::string crossed, misread;
    for (int n = 0; n < 26; n++) {
        const char c = static_cast<char>('A' + n);
        EXPECT_LE(letters[n].size(), static_cast<size_t>(m.points)) << c;
        const double v = overlap(f, c, letters[n]);
        mean += v / 26;
        if (v < worst) worst = v, worstletter = c;
        if (crossings(letters[n]) > 0) crossed += c;
        misread += readsas(f, c, letters[n], v);
    }
    std::printf("%-24s %2d points  mean %.4f (target %.3f)  worst %.4f %c (target %.2f)  crossed: %s  misread: %s  "
                "tool's own mean %.4f, least-area removal %.4f  %.1f s  (%s)\n",
                m.name, m.points, mean, m.mean, worst, worstletter, m.worst, crossed.empty() ? "none" : crossed.c_str(),
                misread.empty() ? "none" : misread.c_str(), ownmean, plainmean, seconds, file.name().c_str());
    EXPECT_EQ(crossed, "") << "letters whose outline crosses itself";
    EXPECT_EQ(misread, "") << "letters that overlap another capital's glyph as much as their own, or more";
    EXPECT_GE(mean, m.mean);
    EXPECT_GE(worst, m.worst);
    // Clearly better than removing points by least area alone.
    EXPECT_GE(ownmean, plainmean + 0.015);
    EXPECT_GE(ownworst, plainworst + 0.05);
}

INSTANTIATE_TEST_SUITE_P(, LetterQualityOfEachFace, ::testing::ValuesIn(bothtables()),
                         [](const ::testing::TestParamInfo<measured>& i) { return std::string(i.param.name); });

TEST(LetterQuality, FacesTogetherMeetTheirMean) {
    // What the faces hold together, given that each holds its own least
    // mean: the mean over the faces at 20 points.
    double sum = 0;
    int count = 0;
    for (const measured& m : faces)
        if (m.points == 20) sum += m.mean, count++;
    std::printf("least mean over %d faces: %.4f\n", count, sum / count);
    EXPECT_GE(count, 12);
    EXPECT_GE(sum / count, 0.942);
}

// Fonts made for this (tests/fonts/make-test-fonts.py): every capital a
// square, but Q a bar 30 times as tall as it is wide, or a cross 45 times
// as wide as the capitals. The widest capital sets the scale: Q is 116
// units wide, and 3480 tall (300 font units at 116 / 10 a unit), or 116.
TEST(LetterQuality, GlyphsOfAnySizeAreMadeWithinABound) {
    const std::string fonts = std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/";
    for (const auto& [font, tall] : std::vector<std::pair<std::string, double>>{{"tiny-capitals.ttf", 3480}, {"huge-q.ttf", 116}}) {
        const std::string dir = scratchfolder();
        runoptions o;
        o.program = VELMORA_LETTERS_BIN;
        o.args = {"-o", "letters.dat", fonts + font};
        o.cwd = dir;
        o.closedinput = true;
        o.env = ownfonts(dir, fonts + font);
        o.timeoutseconds = sanitized ? 120 : 30;  // minutes, before the measure was bounded
        const runresult r = run(o);
        ASSERT_FALSE(r.timedout) << font;
        ASSERT_EQ(r.status, 0) << font << ": " << r.err;
        const std::vector<outline> letters = readletters(dir + "/letters.dat");
        ASSERT_EQ(letters.size(), 26u) << font;
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (const pt& p : letters['Q' - 'A']) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        EXPECT_NEAR(x1 - x0, 116, 116 * 0.02) << font;
        EXPECT_NEAR(y1 - y0, tall, tall * 0.02) << font;
        EXPECT_EQ(crossings(letters['Q' - 'A']), 0) << font;
    }
}

// Fonts made for this (tests/fonts/make-test-fonts.py) whose every capital
// is absurd: a wavy ring of 8,000 or 20,000 points, a square with 900
// holes, 1,600 small squares. Each face is made within 10 s (the search's
// time grew with the cube of the points: minutes before the outline was
// bounded), its letters clear of themselves, and the rings still rings.
TEST(LetterQuality, OutlinesOfAnySizeAreMadeWithinTenSeconds) {
    const std::string fonts = std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/";
    const struct {
        const char* font;
        double least;  // the mean overlap with the glyph, at least
    } cases[] = {{"many-points-8000.ttf", 0.88}, {"many-points-20000.ttf", 0.88}, {"many-holes.ttf", 0.5},
                 {"many-pieces.ttf", 0.4}};
    const double bound = sanitized ? 80 : 10;
    for (const auto& c : cases) {
        const std::string dir = scratchfolder();
        runoptions o;
        o.program = VELMORA_LETTERS_BIN;
        o.args = {"--report", "-o", "letters.dat", fonts + c.font};
        o.cwd = dir;
        o.closedinput = true;
        o.env = ownfonts(dir, fonts + c.font);
        o.timeoutseconds = bound;
        const auto start = std::chrono::steady_clock::now();
        const runresult r = run(o);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.2f s\n", c.font, seconds);
        EXPECT_FALSE(r.timedout) << c.font << " takes more than " << bound << " s";
        ASSERT_EQ(r.status, 0) << c.font << ": " << r.err;
        std::smatch mean;
        ASSERT_TRUE(std::regex_search(r.err, mean, std::regex("mean IoU ([0-9.]+)"))) << r.err;
        EXPECT_GE(std::stod(mean[1]), c.least) << c.font;
        const std::vector<outline> letters = readletters(dir + "/letters.dat");
        ASSERT_EQ(letters.size(), 26u) << c.font;
        for (const outline& l : letters) EXPECT_EQ(crossings(l), 0) << c.font;
    }
}

}  // namespace
