// velmora-letters run as a user runs it: the file it writes, read and drawn
// by the program, and every way it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "display/png.h"
#include "shapes/letters.h"
#include "tests/support/frames.h"
#include "tests/support/lettertool.h"
#include "tests/support/run.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// A letter list loaded as the program loads it, given back at the end.
struct loaded {
    letter* first = nullptr;
    explicit loaded(const std::string& path) {
        textfile in = {std::fopen(path.c_str(), "r"), false};
        if (!in.stream) return;
        first = loadletters(&in);
        std::fclose(in.stream);
    }
    ~loaded() {
        while (first) {
            letter* next = first->next;
            std::free(first->points);
            std::free(first);
            first = next;
        }
    }
    loaded(const loaded&) = delete;
    loaded& operator=(const loaded&) = delete;
};

const letter* nth(const letter* l, int n) {
    for (int k = 0; k < n && l; k++) l = l->next;
    return l;
}

int count(const letter* l) {
    int n = 0;
    for (; l; l = l->next) n++;
    return n;
}

// A folder of this test program's that every user may enter, for what the
// tool run as another user reads: the checkout and the build may be where
// only their owner can (a clone in /root).
const std::string& sharedfolder() {
    static const std::string dir = [] {
        const std::string made = scratchfolder();
        EXPECT_EQ(chmod(made.c_str(), 0755), 0);
        return made;
    }();
    return dir;
}

// The crossed bars' font, copied there.
const std::string& quickfont() {
    static const std::string path = [] {
        const std::string copy = sharedfolder() + "/overlapping-contours.ttf";
        std::filesystem::copy_file(overlappingfont(), copy);
        EXPECT_EQ(chmod(copy.c_str(), 0644), 0);
        return copy;
    }();
    return path;
}

// LSAN_OPTIONS naming a copy there of the leak suppressions it names, when
// it names some (a sanitizer build); else empty.
std::string sharedsuppressions() {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::cmatch named;
    if (!lsan || !std::regex_search(lsan, named, std::regex("suppressions=([^:]+)"))) return "";
    const std::string copy = sharedfolder() + "/sanitizer.supp";
    if (access(copy.c_str(), R_OK) != 0) {
        std::filesystem::copy_file(named[1].str(), copy);
        EXPECT_EQ(chmod(copy.c_str(), 0644), 0);
    }
    return "LSAN_OPTIONS=" + named.prefix().str() + "suppressions=" + copy + named.suffix().str();
}

// Quick letters (the crossed bars at 3 points), for the tests of where -o
// writes; and what they are, once, on standard output.
std::vector<std::string> quickrun(const std::string& output) {
    return {"--points", "3", quickfont(), "-o", output};
}

const std::string& quickletters() {
    static const std::string bytes = [] {
        const runresult r = runletters({"--points", "3", quickfont()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("velmora letter shapes"), 0u);
        return r.out;
    }();
    return bytes;
}

struct stat statof(const std::string& path, bool follow = false) {
    struct stat st {};
    EXPECT_EQ(follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
    return st;
}

// One run of the tool for the whole test program: DejaVu Sans Bold, 20 points.
const std::string& sansbold() {
    static const std::string folder = [] {
        const std::string dir = scratchfolder();
        const runresult r = runletters({"DejaVu Sans:bold", "-o", "letters.dat"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir;
    }();
    return folder;
}

TEST(LetterTool, WritesTwentySixLettersTheProgramReads) {
    const std::string dir = sansbold();
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"letters.dat"});
    const loaded list(dir + "/letters.dat");
    const letter* first = list.first;
    ASSERT_EQ(count(first), 26);
    double widest = 0;
    for (const letter* l = first; l; l = l->next) {
        EXPECT_GE(l->numpoints, 3);
        EXPECT_LE(l->numpoints, 20);
        double x0 = 1e9, x1 = -1e9;
        for (int k = 0; k < l->numpoints; k++) {
            x0 = std::min(x0, static_cast<double>(l->points[k].x));
            x1 = std::max(x1, static_cast<double>(l->points[k].x));
        }
        widest = std::max(widest, x1 - x0);
        EXPECT_NEAR((x0 + x1) / 2, 0, 2) << "about the letter's middle";
    }
    // The widest capital fills the slot, within it.
    EXPECT_LE(widest, 118.5);  // 116, and at most a unit either side
    EXPECT_GE(widest, 100);
    // H stands upright (its bars across at the top and the foot, y downward)
    // about the middle.
    const letter* h = nth(first, 'H' - 'A');
    double top = 0, bottom = 0;
    for (int k = 0; k < h->numpoints; k++)
        top = std::min(top, static_cast<double>(h->points[k].y)),
        bottom = std::max(bottom, static_cast<double>(h->points[k].y));
    EXPECT_LT(top, -35);
    EXPECT_NEAR(top + bottom, 0, 0.02);
}

TEST(LetterTool, EveryNumberIsOneTheReaderTakesWhole) {
    const std::string text = readfile(sansbold() + "/letters.dat");
    // A marker, then a number text of digits, at most one point, an optional
    // leading minus; no exponent, no plus, at most 19 characters, and a
    // space or line end after it.
    static const std::regex value("#([^ \n]*)([ \n]|$)");
    static const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    int values = 0;
    for (auto v = std::sregex_iterator(text.begin(), text.end(), value); v != std::sregex_iterator(); ++v) {
        const std::string n = (*v)[1];
        EXPECT_TRUE(std::regex_match(n, number)) << n;
        EXPECT_LE(n.size(), 19u) << n;
        values++;
    }
    const loaded list(sansbold() + "/letters.dat");
    int expected = 1;
    for (const letter* l = list.first; l; l = l->next) expected += 1 + 2 * l->numpoints;
    EXPECT_EQ(values, expected);
}

// Where the start view, zoomed, draws every letter of the text; as in the
// program's own view tests, each vertex within the whole-pixel truncation.
TEST(LetterTool, ProgramShowsHelloInTheTypefaceWritten) {
    const std::string dir = sansbold();
    const loaded list(dir + "/letters.dat");
    const letter* first = list.first;
    ASSERT_NE(first, nullptr);
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = dir;
    o.input = "iiiiiq";
    o.env = {"VELMORA_DISPLAY=headless", "VELMORA_FRAMES=" + dir + "/frames"};
    const runresult r = run(o);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<polygon> drawn = svgpolygons(readfile(dir + "/frames/frame-00006.svg"));

    float zoom = 0.1f;
    for (int n = 0; n < 5; n++) zoom = static_cast<float>(zoom + 0.1);
    const std::string text = "HELLO";
    ASSERT_EQ(drawn.size(), text.size());
    for (size_t n = 0; n < text.size(); n++) {
        const letter* l = nth(first, text[n] - 'A');
        ASSERT_EQ(static_cast<int>(drawn[n].size()), l->numpoints) << text[n];
        const double origin = 120.0 * (static_cast<double>(n) - 2);
        for (int k = 0; k < l->numpoints; k++) {
            const double x = (l->points[k].x + origin) * zoom + 319, y = l->points[k].y * zoom + 239;
            EXPECT_LT(std::fabs(drawn[n][k].x - x), 1.01) << text[n] << " vertex " << k;
            EXPECT_LT(std::fabs(drawn[n][k].y - y), 1.01) << text[n] << " vertex " << k;
        }
    }
}

TEST(LetterTool, WritesToStandardOutputWithoutAFile) {
    const std::string dir = scratchfolder();
    const runresult r = runletters({"--points", "6", "DejaVu Sans:bold"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(folderentries(dir).empty());
    writefile(dir + "/letters.dat", r.out);
    const loaded list(dir + "/letters.dat");
    ASSERT_EQ(count(list.first), 26);
    for (const letter* l = list.first; l; l = l->next) EXPECT_LE(l->numpoints, 6);
}

TEST(LetterTool, PointBudgetCountsTheCuts) {
    // B has three contours: 3 points each and 2 for each of two cuts make 13.
    // At 12 points one hole cannot be kept; at 7 neither can. Within what
    // fits, the contours kept are those that serve the overlap best.
    for (const auto& [points, most] : std::vector<std::pair<int, int>>{{13, 3}, {12, 2}, {8, 2}, {7, 1}}) {
        const runresult r = runletters({"--report", "--points", std::to_string(points), "DejaVu Sans:bold"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::regex line("\nB +([0-9]+) points +([0-9]+) of 3 contours");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, line)) << r.err;
        EXPECT_LE(std::stoi(m[1]), points);
        EXPECT_GE(std::stoi(m[2]), 1) << points << " points";
        EXPECT_LE(std::stoi(m[2]), most) << points << " points";
    }
}

TEST(LetterTool, ListShowsWhichFontANameStandsFor) {
    const std::string dir = scratchfolder();
    const runresult r = runletters({"--list", "DejaVu Sans:bold", "-o", "letters.dat"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DejaVuSans-Bold.ttf\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("family: DejaVu Sans\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("style: Bold\n"), std::string::npos) << r.out;
    EXPECT_TRUE(folderentries(dir).empty());

    // A generic family stands for whatever the system takes for it.
    const runresult serif = runletters({"--list", "serif"});
    EXPECT_EQ(serif.status, 0) << serif.err;
    EXPECT_NE(serif.out.find("family: "), std::string::npos);
}

TEST(LetterTool, HelpTellsTheOptions) {
    const runresult r = runletters({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-o FILE", "--points N", "--fill FONT", "--face N", "--sheet FILE", "--list", "--report"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(LetterTool, FillTakesTheMissingCapitalsFromAnotherFace) {
    const std::string dir = scratchfolder();
    const runresult filled = runletters({"--points", "8", partialfont(), "--fill", "DejaVu Serif", "-o", "filled.dat"}, dir);
    ASSERT_EQ(filled.status, 0) << filled.err;
    const runresult serif = runletters({"--points", "8", "DejaVu Serif", "-o", "serif.dat"}, dir);
    const runresult sans = runletters({"--points", "8", "DejaVu Sans", "-o", "sans.dat"}, dir);
    ASSERT_EQ(serif.status, 0);
    ASSERT_EQ(sans.status, 0);
    // The letters' lines of a file: from "X #" to the next blank line.
    auto letter = [](const std::string& file, char c) {
        const size_t from = file.find(std::string("\n") + c + " #");
        return file.substr(from, file.find("\n\n", from + 1) - from);
    };
    const std::string f = readfile(dir + "/filled.dat"), s = readfile(dir + "/serif.dat"),
                      a = readfile(dir + "/sans.dat");
    for (char c : std::string("NOXZ")) EXPECT_EQ(letter(f, c), letter(s, c)) << c;
    for (char c : std::string("AMPWY")) EXPECT_EQ(letter(f, c), letter(a, c)) << c;
}

TEST(LetterTool, OverlappingContoursShowAsTheFontFillsThem) {
    // Each capital is a cross of two bars 200 of 700 font units wide, drawn
    // as two overlapping contours: 100 units tall, the bars 28.57 wide. Its
    // outline is the cross's 12 corners, the middle filled.
    const std::string dir = scratchfolder();
    const runresult r = runletters({"--report", overlappingfont(), "-o", "letters.dat"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The middle filled: a hole there would cost a sixth of the letter.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("(?:^|\n)A  12 points  1 of 1 contours  IoU ([0-9.]+)"))) << r.err;
    EXPECT_GE(std::stod(m[1]), 0.999) << r.err;
    EXPECT_NE(r.err.find("traced: its contours overlap"), std::string::npos) << r.err;
    const double bar = 100.0 * 100 / 700;
    std::vector<std::pair<double, double>> corners;
    for (const double sx : {-1.0, 1.0})
        for (const double sy : {-1.0, 1.0})
            corners.insert(corners.end(), {{sx * bar, sy * 50}, {sx * 50, sy * bar}, {sx * bar, sy * bar}});
    const loaded list(dir + "/letters.dat");
    ASSERT_EQ(count(list.first), 26);
    for (const letter* l = list.first; l; l = l->next) {
        ASSERT_EQ(l->numpoints, 12);
        for (int k = 0; k < l->numpoints; k++) {
            double nearest = 1e9;
            for (const auto& [x, y] : corners)
                nearest = std::min(nearest, std::hypot(l->points[k].x - x, l->points[k].y - y));
            EXPECT_LT(nearest, 0.75) << "point " << k << " at " << l->points[k].x << "," << l->points[k].y;
        }
    }
}

struct badcase {
    std::vector<std::string> args;
    int status;
    std::string message;  // a part of the message on standard error
    bool asgiven = false;  // the arguments without "-o letters.dat" after them
};

// A font file made damaged from a good one: `keep` bytes of it, and the
// table tag `tag` (when given) renamed, so that the table is missing.
std::string damagedfont(const std::string& folder, const std::string& name, size_t keep, const std::string& tag = "") {
    std::string bytes = readfile(overlappingfont()).substr(0, keep);
    if (!tag.empty()) bytes.replace(bytes.find(tag), tag.size(), "xxxx");
    writefile(folder + "/" + name, bytes);
    return folder + "/" + name;
}

TEST(LetterTool, BadInputIsRefusedWithoutWritingAFile) {
    const std::string fonts = scratchfolder();
    const std::string bitmap = writebitmapfont(fonts);
    writefile(fonts + "/notes.ttf", "These are notes, not a font.\n");
    // Type 1 metrics, alone and beside their outlines.
    const std::string afm = "StartFontMetrics 4.1\nFontName VelmoraMetrics\nEndFontMetrics\n";
    writefile(fonts + "/alone.afm", afm);
    writefile(fonts + "/paired.afm", afm);
    writefile(fonts + "/paired.pfb", "");
    writefile(fonts + "/collection.ttc", "ttcf" + std::string("\0\1\0\0\xff\xff\xff\xff", 8) + std::string(64, '\xff'));
    const std::vector<badcase> cases = {
        {{"Velmora Nonesuch Grotesque"}, 1,
         "no installed font is named \"Velmora Nonesuch Grotesque\"; fontconfig offers \"DejaVu Sans\""},
        {{fonts + "/notes.ttf"}, 1, "notes.ttf is not a font file"},
        // Bytes from outside are shown, never sent to the terminal.
        {{"\x1b]0;owned\x07Sans"}, 1, "no installed font is named \"\\x1B]0;owned\\x07Sans\""},
        {{"/tmp/\x1b[2J.ttf"}, 1, "no font file /tmp/\\x1B[2J.ttf"},
        {{fonts + "/missing.ttf"}, 1, "no font file " + fonts + "/missing.ttf"},
        {{fonts}, 1, fonts + " is not a font file (nor any plain file)"},
        {{bitmap}, 1, "blocks.bdf is a bitmap-only font: it has no outlines"},
        {{partialfont()}, 1, "lacks the capitals N O X Z; nothing written (--fill FONT"},
        {{partialfont(), "--fill", partialfont()}, 1, "has no N either"},
        {{flatcapitalfont()}, 1, "flat-capital.ttf) lacks the capital Q; nothing written"},
        {{flatcapitalfont(), "--fill", flatcapitalfont()}, 1, "flat-capital.ttf) has no Q either"},
        {{partialfont(), "--fill", bitmap}, 1, "--fill: " + bitmap + " is a bitmap-only font"},
        {{"--points", "2", "Serif"}, 2, "--points takes a whole number from 3 to 20, not \"2\""},
        {{"--points", "21", "Serif"}, 2, "not \"21\""},
        {{"--points", "12x", "Serif"}, 2, "not \"12x\""},
        {{"--points", "-5", "Serif"}, 2, "not \"-5\""},
        {{"Serif", "--points"}, 2, "--points needs a number", true},
        {{"Serif", "-o"}, 2, "-o needs a file name", true},
        {{"Serif", "--fill"}, 2, "--fill needs a font", true},
        {{"--frobnicate", "Serif"}, 2, "no option --frobnicate"},
        {{"Serif", "Sans"}, 2, "one font only"},
        {{}, 2, "no FONT given"},
        {{"--points=2", "Serif"}, 2, "--points takes a whole number from 3 to 20, not \"2\""},
        {{"--fill=", "Serif"}, 2, "--fill needs a font"},
        {{"--list=yes", "Serif"}, 2, "--list takes no value"},
        {{"-o", "first.dat", "Serif"}, 2, "-o is given twice (\"first.dat\", then \"letters.dat\")"},
        {{"--face", "1", "Serif"}, 1, "--face picks a face of a font file"},
        // Names that name no family.
        {{"-"}, 1, "\"-\" names no font family"},
        {{":"}, 1, "\":\" names no font family"},
        {{"::::"}, 1, "\"::::\" names no font family"},
        {{",,,,"}, 1, "\",,,,\" names no font family"},
        // A to Z that are not the Latin capitals: by their names, by the character map.
        {{"Standard Symbols PS"}, 1, "StandardSymbolsPS.otf)'s A to Z are not the Latin capitals: its glyph names "
                                      "are not the Latin capitals' (A is \"Alpha\", B is \"Beta\""},
        {{"D050000L"}, 1, "D050000L.otf)'s A to Z are not the Latin capitals: its glyph names are not the Latin "
                          "capitals' (A is \"a10\""},
        {{symbolmapfont()}, 1, "symbol-map.ttf)'s A to Z are not the Latin capitals: its character map is a symbol font's"},
        {{"Standard Symbols PS"}, 1, "nothing written (--fill FONT takes them from another font)"},
        // A --fill font is checked as the font is, needed or not.
        {{"DejaVu Sans", "--fill", "Standard Symbols PS"}, 1, "--fill: the A to Z of Standard Symbols PS"},
        {{"DejaVu Sans", "--fill", bitmap}, 1, "--fill: " + bitmap + " is a bitmap-only font"},
        {{"DejaVu Sans", "--fill", ":"}, 1, "--fill: \":\" names no font family"},
        // Faces of a collection.
        {{twofacesfont() + ":2"}, 1, "two-faces.ttc holds 2 faces (0 to 1), no face 2"},
        {{"--face", "5", twofacesfont()}, 1, "two-faces.ttc holds 2 faces (0 to 1), no face 5"},
        {{"--face", "0", twofacesfont() + ":1"}, 1, "two-faces.ttc:1 names face 1, --face 0"},
        {{"--face", "x", twofacesfont()}, 2, "--face takes a face number from 0, not \"x\""},
        // Damaged fonts, and what FreeType says of them in words.
        {{damagedfont(fonts, "cut.ttf", 200)}, 1, "cut.ttf cannot be read as a font: it starts as an OpenType or "
                                                  "TrueType font but is damaged or cut short (unknown file format, "
                                                  "FreeType error 2)"},
        {{damagedfont(fonts, "nohhea.ttf", std::string::npos, "hhea")}, 1,
         "nohhea.ttf cannot be read as a font: it is damaged or cut short: horizontal header (hhea) table missing, "
         "FreeType error 143"},
        {{fonts + "/collection.ttc"}, 1, "collection.ttc cannot be read as a font: it is damaged or cut short: "},
        {{std::string(VELMORA_SOURCE_DIR) + "/tests/fonts/refused-q.ttf"}, 1,
         "refused-q.ttf): FreeType cannot load its capital Q: its glyph holds more contours or points than FreeType "
         "takes, or is damaged (invalid outline, FreeType error 20); nothing written"},
        {{fonts + "/alone.afm"}, 1, "alone.afm holds a Type 1 font's metrics (AFM) only, no outlines to take letters "
                                    "from: give its outline file (.pfb, .pfa or .t1)"},
        {{fonts + "/paired.afm"}, 1, "paired.afm holds a Type 1 font's metrics (AFM) only, no outlines to take "
                                     "letters from: its outlines are in " + fonts + "/paired.pfb, give that file"},
    };
    for (const badcase& c : cases) {
        const std::string dir = scratchfolder();
        std::vector<std::string> args = c.args;
        if (!c.asgiven) args.insert(args.end(), {"-o", "letters.dat"});
        const runresult r = runletters(args, dir);
        std::string all;
        for (const std::string& a : args) all += a + " ";
        EXPECT_EQ(r.status, c.status) << all << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << all << "\n" << r.err;
        EXPECT_EQ(r.err.find("velmora-letters: "), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << all;
        for (const char b : r.err) EXPECT_TRUE(b == '\n' || (b >= 32 && b < 127)) << all;
        EXPECT_TRUE(folderentries(dir).empty()) << all;
    }
}

TEST(LetterTool, OutputIsReplacedWholeOrLeftAlone) {
    const std::string dir = scratchfolder();
    writefile(dir + "/letters.dat", "the old file\n");
    // A refusal leaves the old file as it was.
    EXPECT_EQ(runletters({"Velmora Nonesuch", "-o", "letters.dat"}, dir).status, 1);
    EXPECT_EQ(readfile(dir + "/letters.dat"), "the old file\n");
    // A folder that does not exist: said so, nothing made.
    const runresult r = runletters({"--points", "4", "Serif", "-o", "nosuch/letters.dat"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create a file in nosuch/"), std::string::npos) << r.err;
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"letters.dat"});
    // A success replaces it whole, with no temporary file left beside it.
    ASSERT_EQ(runletters({"--points", "4", "Serif", "-o", "letters.dat"}, dir).status, 0);
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"letters.dat"});
    EXPECT_EQ(count(loaded(dir + "/letters.dat").first), 26);
}

// The options' other forms, and "--" before a font named like an option.
TEST(LetterTool, CommandLineTakesTheUsualForms) {
    const std::string dir = scratchfolder();
    ASSERT_EQ(symlink(overlappingfont().c_str(), (dir + "/-crossed.ttf").c_str()), 0);
    const std::vector<std::vector<std::string>> forms = {
        {"--points=3", overlappingfont()},
        {"--points", "3", "--output=-", overlappingfont()},
        {"--points", "3", "--", "-crossed.ttf"},
        {"--points=3", "--fill=DejaVu Sans", "--face=0", overlappingfont()},
    };
    for (const auto& args : forms) {
        const runresult r = runletters(args, dir);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << "\n" << r.err;
        // The same letters as the plain form, bar the font's path in the heading.
        EXPECT_EQ(r.out.substr(r.out.find("\n")), quickletters().substr(quickletters().find("\n"))) << args[1];
    }
}

// A face whose A to Z are not the Latin capitals gives none of them: with
// --fill all 26 come from the font named.
TEST(LetterTool, CapitalsThatAreNotLatinComeFromFill) {
    for (const std::string& font : {std::string("Standard Symbols PS"), symbolmapfont()}) {
        const runresult r = runletters({"--points", "3", font, "--fill", overlappingfont()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(r.out.find("\n")), quickletters().substr(quickletters().find("\n"))) << font;
    }
}

// A name is a fontconfig name unless it looks like a file: a file called
// Serif in the current folder does not hide the family.
TEST(LetterTool, AFontIsAFileOnlyWhenItLooksLikeOne) {
    const std::string dir = scratchfolder();
    writefile(dir + "/Serif", "not a font\n");
    const runresult serif = runletters({"--list", "Serif"}, dir);
    EXPECT_EQ(serif.status, 0) << serif.err;
    EXPECT_NE(serif.out.find("family: DejaVu Serif\n"), std::string::npos) << serif.out;

    // A face of a collection, as FILE:N or with --face.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list", twofacesfont() + ":1"}, {"--list", "--face", "1", twofacesfont()}}) {
        const runresult r = runletters(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "file: " + twofacesfont() + "\nface: 1\nfamily: Velmora Squares\nstyle: Regular\n");
    }
    const runresult squares = runletters({"--points", "4", twofacesfont() + ":1"});
    ASSERT_EQ(squares.status, 0) << squares.err;
    EXPECT_NE(squares.out.find("\nA #4\n"), std::string::npos) << squares.out;

    // A variable font's named instance, found by fontconfig, is shown by its name.
    const runresult black = runletters({"--list", "Velmora Bars:Black"});
    EXPECT_EQ(black.status, 0) << black.err;
    EXPECT_NE(black.out.find("\nface: 0\ninstance: Black\n"), std::string::npos) << black.out;
}

// Run at a budget too small for B's three contours, the tool says which
// letters lost contours and which match their glyphs poorly, as its own
// report of each letter has it; at 20 points DejaVu Sans Bold loses nothing.
TEST(LetterTool, LossesAreSaid) {
    const runresult r = runletters({"--report", "--points", "8", "DejaVu Sans:bold"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string leftout, weak;
    static const std::regex line("\n?([A-Z]) +[0-9]+ points +([0-9]+) of ([0-9]+) contours +IoU ([0-9.]+)");
    for (auto m = std::sregex_iterator(r.err.begin(), r.err.end(), line); m != std::sregex_iterator(); ++m) {
        const std::string letter = (*m)[1];
        if (std::stoi((*m)[2]) < std::stoi((*m)[3]))
            leftout += (leftout.empty() ? " " : ", ") + letter + " keeps " + std::string((*m)[2]) + " of " + std::string((*m)[3]);
        if (std::stod((*m)[4]) < 0.80) weak += (weak.empty() ? " " : ", ") + letter;
    }
    EXPECT_NE(leftout.find("B keeps"), std::string::npos) << r.err;  // 3 + 2 x (3 + 2) points are more than 8
    ASSERT_FALSE(weak.empty()) << r.err;
    EXPECT_NE(r.err.find("velmora-letters: contours left out to stay within 8 points a letter:" + leftout + "\n"),
              std::string::npos) << r.err;
    static const std::regex warning("velmora-letters: warning: at 8 points a letter these letters overlap their "
                                    "glyphs by less than 0.80:(.*)\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(r.err, said, warning)) << r.err;
    EXPECT_EQ(std::regex_replace(std::string(said[1]), std::regex(" [0-9.]+"), ""), weak) << r.err;

    const runresult whole = runletters({"DejaVu Sans:bold"});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
}

// I's points: how far its top lies right of its foot, per unit of height,
// and how wide it is.
struct stem {
    double lean, width, height;
};

stem stemof(const std::string& file) {
    const loaded list(file);
    const letter* i = nth(list.first, 'I' - 'A');
    EXPECT_NE(i, nullptr);
    if (!i) return {0, 0, 0};
    double top = 1e9, bottom = -1e9, x0 = 1e9, x1 = -1e9;
    for (int k = 0; k < i->numpoints; k++) top = std::min(top, double(i->points[k].y)), bottom = std::max(bottom, double(i->points[k].y));
    double topx = 0, bottomx = 0;
    int tops = 0, bottoms = 0;
    for (int k = 0; k < i->numpoints; k++) {
        const double x = i->points[k].x, y = i->points[k].y;
        if (y < top + 1) topx += x, tops++;
        if (y > bottom - 1) bottomx += x, bottoms++;
        if (y > bottom - 1) x0 = std::min(x0, x), x1 = std::max(x1, x);
    }
    return {(topx / tops - bottomx / bottoms) / (bottom - top), x1 - x0, bottom - top};
}

// URW Gothic Book is, for these tests, alone of its family: no italic and
// no bold. fontconfig answers with a slant of 0.2 (its matrix) and with
// emboldening, which the letters take, and the tool says so.
TEST(LetterTool, StyleAFaceLacksIsMadeAsFontconfigSays) {
    const std::string dir = scratchfolder();
    for (const char* style : {"", ":italic", ":bold"}) {
        const runresult r = runletters({"--points", "8", std::string("URW Gothic") + style, "-o", std::string("letters") + style}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string said = style == std::string(":italic") ? "no italic: slanted by fontconfig's matrix"
                                 : *style                        ? "no bold: emboldened as fontconfig says"
                                                                 : "URW Gothic Book (";
        EXPECT_EQ(r.err.find(said) != std::string::npos, *style != '\0') << r.err;
    }
    const stem upright = stemof(dir + "/letters"), italic = stemof(dir + "/letters:italic"),
               bold = stemof(dir + "/letters:bold");
    EXPECT_NEAR(upright.lean, 0, 0.01);
    EXPECT_NEAR(italic.lean, 0.2, 0.01);
    EXPECT_NEAR(italic.width, upright.width, 0.5);
    EXPECT_NEAR(bold.lean, 0, 0.01);
    // Emboldened, the stem is a 24th of the em (1000 units) wider and
    // higher: against its height, wider than upright by at least a few
    // hundredths (I is 739 units tall, its stem a tenth of that).
    std::printf("I: upright %.2f x %.2f, bold %.2f x %.2f\n", upright.width, upright.height, bold.width, bold.height);
    EXPECT_GT(bold.width / bold.height, upright.width / upright.height + 1000.0 / 24 / (739 + 1000.0 / 24) * 0.75);
}

// At 8 points DejaVu Sans Bold's O, drawn for the most overlap, overlaps
// the B's glyph nearly as much as its own (both solid, no counter): it is
// made again to tell it from the B, at some cost of overlap, and said; its
// D cannot be told from the B at all at 8 points, which is warned of.
TEST(LetterTool, SaysWhichLettersAreMadeAgainToReadAsThemselves) {
    const std::string dir = scratchfolder();
    const runresult r = runletters({"--points", "8", "DejaVu Sans:bold", "-o", "letters.dat"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    static const std::regex again("velmora-letters: at 8 points a letter these letters read as another capital, and were "
                                  "made again to keep the strokes that tell them from it, at what overlap \\(and "
                                  "before\\):((,? [A-Z] from [A-Z] [0-9.]+ \\([0-9.]+\\))+)\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(r.err, said, again)) << r.err;
    EXPECT_NE(said[1].str().find(" O from B "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("velmora-letters: warning: at 8 points a letter these letters overlap another capital's glyph "
                         "nearly as much as their own, or more: D as B ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"letters.dat"});
}

// A style word fontconfig does not know it leaves out without a word, and
// one it knows may stand for another face than the one named so: each is
// said, taken as the family's style it names (or names but for a letter),
// or refused where the family has none like it.
TEST(LetterTool, EveryStyleWordIsTakenAsAskedOrSaid) {
    for (const char* needed : {"Lato:Hairline", "Roboto:Thin"}) {
        const std::string name = needed;
        const size_t colon = name.find(':');
        if (!systemfont(name.substr(0, colon), name.substr(colon + 1)).found)
            FAIL() << name << " is not installed (scripts/install-deps.sh test)";
    }
    struct stylecase {
        const char* font;
        int status;
        const char* said;   // on standard error; "" for nothing at all
        const char* style;  // the face found
    };
    const stylecase cases[] = {
        {"Lato:hairline", 0, "fontconfig knows no style \"hairline\": taken as Hairline", "Hairline"},
        {"Lato:hairline:italic", 0, "fontconfig knows no style \"hairline\": taken as Hairline Italic", "Hairline Italic"},
        {"Lato:Semi Bold", 0, "fontconfig knows no style \"Semi Bold\": taken as Semibold", "Semibold"},
        {"Roboto:blackk", 0, "fontconfig knows no style \"blackk\": taken as Black", "Black"},
        {"Roboto:semibold", 0, "Roboto Bold (", "Bold"},
        {"Roboto:semibold", 0, "): no semibold face: bold instead\n", "Bold"},
        {"Lato:heavy", 0, "fontconfig takes \"heavy\" for Black, not for the face named so (\"Lato:style=Heavy\")", "Black"},
        {"Lato:style=Hairlin", 0, "no style \"Hairlin\"", "Regular"},
        {"Roboto:zzz", 1, "\"Roboto:zzz\": fontconfig knows no style \"zzz\", and Roboto has none like it (its styles: Black, "
                          "Black Italic, Bold, Bold Italic, Italic, Light, Light Italic, Medium, Medium Italic, Regular, Thin, Thin Italic)", ""},
        {"Roboto:medium", 0, "", "Medium"},
        {"Lato:bold", 0, "", "Bold"},
        {"DejaVu Sans:book", 0, "", "Book"},
    };
    for (const stylecase& c : cases) {
        const runresult r = runletters({"--list", c.font});
        EXPECT_EQ(r.status, c.status) << c.font << ": " << r.err;
        if (*c.said) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.font << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.font;
        }
        if (*c.style) {
            EXPECT_NE(r.out.find(std::string("\nstyle: ") + c.style + "\n"), std::string::npos) << c.font << ": " << r.out;
        }
    }
}

// --sheet draws the letters as the program draws them: here the crossed
// bars, one in each cell of 150 x 200 pixels, 13 a row after a margin of 25.
TEST(LetterTool, SheetShowsTheLetters) {
    const std::string dir = scratchfolder();
    const runresult r = runletters({"--points", "12", "--sheet", "sheet.png", overlappingfont()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "with --sheet the letters go only where -o says";
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"sheet.png"});
    const std::string bytes = readfile(dir + "/sheet.png");
    rgbimage sheet;
    std::string why;
    ASSERT_TRUE(decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &sheet, &why)) << why;
    ASSERT_EQ(sheet.width, 2000);
    ASSERT_EQ(sheet.height, 480);
    auto at = [&](double x, double y) { return sheet.pixels[static_cast<size_t>(y) * 2000 + static_cast<size_t>(x)]; };
    int whites = 0;
    for (uint32_t p : sheet.pixels) whites += p == 0xFFFFFF;
    for (int n = 0; n < 26; n++) {
        const double cx = 25 + (n % 13 + 0.5) * 150, cy = 25 + (n / 13 + 0.5) * 200;
        // The bars are 28.6 units wide and 100 long, crossing at the cell's middle.
        for (const auto& [dx, dy] : std::vector<std::pair<double, double>>{{0, 0}, {45, 0}, {-45, 0}, {0, 45}, {0, -45}, {10, 10}})
            EXPECT_EQ(at(cx + dx, cy + dy), 0xFFFFFFu) << char('A' + n) << " at " << dx << "," << dy;
        for (const auto& [dx, dy] : std::vector<std::pair<double, double>>{{20, 20}, {-20, -20}, {55, 0}, {0, 55}, {40, 40}})
            EXPECT_EQ(at(cx + dx, cy + dy), 0u) << char('A' + n) << " at " << dx << "," << dy;
    }
    // Each cross covers 2 x 28.57 x 100 - 28.57^2 = 4898 pixels, and its
    // outline, 400 long, up to a pixel more along it.
    EXPECT_GT(whites / 26.0, 4898 - 200);
    EXPECT_LT(whites / 26.0, 4898 + 400);
}

TEST(LetterTool, OutputWritesWhatTheNameNames) {
    const std::string dir = scratchfolder();
    // A symbolic link is followed: the file it names is replaced, the link stays.
    writefile(dir + "/named", "old\n");
    ASSERT_EQ(symlink("named", (dir + "/link").c_str()), 0);
    // A file with another name is written in place: both names keep the one file.
    writefile(dir + "/first", "old\n");
    ASSERT_EQ(link((dir + "/first").c_str(), (dir + "/second").c_str()), 0);
    const ino_t inode = statof(dir + "/first").st_ino;
    // A file only its owner may read stays so.
    writefile(dir + "/private", "old\n");
    ASSERT_EQ(chmod((dir + "/private").c_str(), 0600), 0);
    // A FIFO is written into, for whoever reads it.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);

    for (const char* name : {"link", "first", "private"}) {
        const runresult r = runletters(quickrun(name), dir);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    }
    EXPECT_TRUE(S_ISLNK(statof(dir + "/link").st_mode));
    EXPECT_EQ(readfile(dir + "/named"), quickletters());
    EXPECT_EQ(statof(dir + "/first").st_ino, inode);
    EXPECT_EQ(statof(dir + "/first").st_nlink, 2u);
    EXPECT_EQ(readfile(dir + "/second"), quickletters());
    EXPECT_EQ(statof(dir + "/private").st_mode & 07777, 0600u);
    EXPECT_EQ(readfile(dir + "/private"), quickletters());

    // The reader is there before the tool, so the tool's letters (a few
    // kilobytes) wait in the FIFO, and a tool that never writes it leaves
    // nothing to read rather than a reader waiting.
    const int reader = open((dir + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const runresult fifo = runletters(quickrun("fifo"), dir);
    std::string read;
    char chunk[4096];
    for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) read.append(chunk, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(read, quickletters());
    EXPECT_TRUE(S_ISFIFO(statof(dir + "/fifo").st_mode));

    // "-" is standard output, and so is a link to it as /dev/stdout is
    // (made here, so that a tool that replaces links harms only its own).
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir + "/stdout").c_str()), 0);
    for (const char* name : {"-", "stdout"}) {
        const runresult r = runletters(quickrun(name), dir);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        EXPECT_EQ(r.out, quickletters()) << name;
    }
    EXPECT_TRUE(S_ISLNK(statof(dir + "/stdout").st_mode));
    EXPECT_EQ(folderentries(dir),
              (std::vector<std::string>{"fifo", "first", "link", "named", "private", "second", "stdout"}));
}

TEST(LetterTool, OutputRefusesAFolderByName) {
    const std::string dir = scratchfolder();
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    writefile(dir + "/folder/inside", "kept\n");
    for (const std::string name : {"folder", "folder/", "nosuch/"}) {
        const runresult r = runletters(quickrun(name), dir);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("velmora-letters: " + name + " names a folder, not a file to write"),
                  std::string::npos) << r.err;
    }
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"folder"});
    EXPECT_EQ(folderentries(dir + "/folder"), std::vector<std::string>{"inside"});
}

// A device is written as it is, never replaced by a file: one that takes
// everything, and one that is always full. (mknod needs the right to make
// devices, and a file system that lets them be opened.)
TEST(LetterTool, OutputWritesADeviceAsItIs) {
    const std::string dir = scratchfolder();
    const std::string null = dir + "/null", full = dir + "/full";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    const int fd = open(null.c_str(), O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "devices cannot be opened here: " << std::strerror(errno);
    close(fd);
    const runresult taken = runletters(quickrun("null"), dir);
    EXPECT_EQ(taken.status, 0) << taken.err;
    const runresult refused = runletters(quickrun("full"), dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot write full: No space left on device"), std::string::npos) << refused.err;
    for (const std::string& device : {null, full}) {
        const struct stat st = statof(device);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device;
        EXPECT_EQ(st.st_rdev, device == null ? makedev(1, 3) : makedev(1, 7)) << device;
    }
    EXPECT_EQ(folderentries(dir), (std::vector<std::string>{"full", "null"}));
}

// Run by root, a file of another user keeps its owner and permissions.
TEST(LetterTool, OutputKeepsTheOwnerOfAFileRootReplaces) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can write another user's file";
    const std::string dir = scratchfolder();
    writefile(dir + "/theirs", "old\n");
    ASSERT_EQ(chown((dir + "/theirs").c_str(), 12345, 23456), 0);
    ASSERT_EQ(chmod((dir + "/theirs").c_str(), 0640), 0);
    const runresult r = runletters(quickrun("theirs"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const struct stat st = statof(dir + "/theirs");
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readfile(dir + "/theirs"), quickletters());
}

// The tool run by a user who is not root: as nobody when the tests run as
// root, a copy of the tool (and of a sanitizer build's leak suppressions) in
// the folder every user may enter.
runresult runasuser(const std::vector<std::string>& args, const std::string& dir) {
    runoptions o;
    o.args = args;
    o.cwd = dir;
    o.closedinput = true;
    o.program = VELMORA_LETTERS_BIN;
    if (geteuid() == 0) {
        const std::string tool = sharedfolder() + "/velmora-letters";
        if (access(tool.c_str(), X_OK) != 0) std::filesystem::copy_file(VELMORA_LETTERS_BIN, tool);
        o.program = "/usr/bin/setpriv";
        o.args.insert(o.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", tool});
        if (const std::string lsan = sharedsuppressions(); !lsan.empty()) o.env.push_back(lsan);
    }
    return run(o);
}

// A file the user may write but not replace, another user's in a sticky
// folder as /tmp is, is written into, as the shell would.
TEST(LetterTool, OutputWritesIntoAFileItCannotReplace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user than the file's";
    const std::string dir = scratchfolder();
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    writefile(dir + "/shared", "old\n");
    ASSERT_EQ(chmod((dir + "/shared").c_str(), 0666), 0);
    const runresult r = runasuser(quickrun("shared"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(dir + "/shared"), quickletters());
    EXPECT_EQ(statof(dir + "/shared").st_uid, 0u);
    EXPECT_EQ(folderentries(dir), std::vector<std::string>{"shared"});
}

// A font file the user may not read, or in a folder the user may not enter,
// is said to be so, with the system's reason. Run by root, the tool runs as
// nobody for this, and the font is root's own.
TEST(LetterTool, FontTheUserMayNotReadIsSaidSo) {
    const std::string dir = scratchfolder();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir + "/closed").c_str(), 0700), 0);
    for (const std::string name : {"/private.ttf", "/closed/font.ttf"}) {
        writefile(dir + name, readfile(overlappingfont()));
        ASSERT_EQ(chmod((dir + name).c_str(), geteuid() == 0 ? 0600 : 0), 0);
    }
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir + "/closed").c_str(), 0), 0);
    }
    for (const std::string name : {"/private.ttf", "/closed/font.ttf"}) {
        const runresult r = runasuser({dir + name, "-o", "letters.dat"}, dir);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("velmora-letters: " + dir + name + " cannot be read: Permission denied\n"),
                  std::string::npos) << r.err;
    }
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir + "/closed").c_str(), 0700), 0);
    }
}

// A face whose style is named for the weight asked is taken without a note,
// whatever weight fontconfig makes of its OS/2 weight class (250, Thin, is
// fontconfig's 45); a face of another weight is still noted.
TEST(LetterTool, AFaceNamedForTheWeightAskedIsThatWeight) {
    const runresult thin = runletters({"--list", "Velmora Thin Weight:thin"});
    EXPECT_EQ(thin.status, 0) << thin.err;
    EXPECT_NE(thin.out.find("weight-250-thin.ttf"), std::string::npos) << thin.out;
    EXPECT_EQ(thin.err, "");
    const runresult dejavu = runletters({"--list", "DejaVu Sans:thin"});
    EXPECT_EQ(dejavu.status, 0) << dejavu.err;
    EXPECT_NE(dejavu.err.find("no thin face: regular instead"), std::string::npos) << dejavu.err;
}

// A file its user may not write is refused, as the shell refuses it, even in
// a folder where the user may make files; a link to it too. Run by root, the
// tool runs as nobody for this.
TEST(LetterTool, OutputRefusesAFileTheUserMayNotWrite) {
    const std::string dir = scratchfolder();
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    writefile(dir + "/readonly", "old\n");
    ASSERT_EQ(symlink("readonly", (dir + "/link").c_str()), 0);
    if (root) {
        ASSERT_EQ(chown((dir + "/readonly").c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod((dir + "/readonly").c_str(), 0444), 0);
    for (const char* name : {"readonly", "link"}) {
        const runresult r = runasuser(quickrun(name), dir);
        EXPECT_EQ(r.status, 1) << name << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("cannot write ") + name + ": Permission denied"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readfile(dir + "/readonly"), "old\n");
    EXPECT_EQ(statof(dir + "/readonly").st_mode & 07777, 0444u);
    EXPECT_EQ(folderentries(dir), (std::vector<std::string>{"link", "readonly"}));
}

// Another user swaps the name for a link to a private file after the tool
// has looked at it and before it renames the new file over it (the swap is
// made by a library loaded into the tool, at its first step after opening
// the name): the tool refuses, and the private file keeps its owner, its
// permissions and its bytes.
TEST(LetterTool, OutputRefusesANameSwappedForALinkWhileItIsWritten) {
    const std::string shared = scratchfolder(), elsewhere = scratchfolder();
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    writefile(elsewhere + "/private", "private\n");
    ASSERT_EQ(chmod((elsewhere + "/private").c_str(), 0600), 0);
    writefile(shared + "/letters.dat", "old\n");
    ASSERT_EQ(chmod((shared + "/letters.dat").c_str(), 0666), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((shared + "/letters.dat").c_str(), 65534, 65534), 0);
    }
    runoptions o;
    o.program = VELMORA_LETTERS_BIN;
    o.args = quickrun("letters.dat");
    o.cwd = shared;
    o.closedinput = true;
    o.env = {std::string("LD_PRELOAD=") + VELMORA_SWAPNAME_LIB, "SWAPNAME_NAME=" + shared + "/letters.dat",
             "SWAPNAME_TARGET=" + elsewhere + "/private", "ASAN_OPTIONS=verify_asan_link_order=0"};
    const runresult r = run(o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("letters.dat changed while it was being written"), std::string::npos) << r.err;
    const struct stat st = statof(elsewhere + "/private");
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readfile(elsewhere + "/private"), "private\n");
    EXPECT_EQ(readfile(shared + "/letters.dat.moved"), "old\n");
    EXPECT_EQ(folderentries(shared), (std::vector<std::string>{"letters.dat", "letters.dat.moved"}));
}

// Run by root in a sticky folder others may write, the tool never writes
// through another user's link (here nobody's), whatever the system's own guard
// (fs.protected_symlinks) says; a link of root's own, or of the folder's
// owner, is followed.
TEST(LetterTool, OutputFollowsNoOtherUsersLinkInAStickyFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
    const uid_t nobody = 65534;
    const std::string shared = scratchfolder(), theirs = scratchfolder(), elsewhere = scratchfolder();
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 01777), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nobody), 0);
    for (const char* name : {"private", "mine", "folders"}) {
        writefile(elsewhere + "/" + name, "private\n");
        ASSERT_EQ(chmod((elsewhere + "/" + name).c_str(), 0600), 0);
    }
    ASSERT_EQ(symlink((elsewhere + "/private").c_str(), (shared + "/letters.dat").c_str()), 0);
    ASSERT_EQ(lchown((shared + "/letters.dat").c_str(), nobody, nobody), 0);
    ASSERT_EQ(symlink((elsewhere + "/mine").c_str(), (shared + "/mine.dat").c_str()), 0);
    // In a folder of nobody's, nobody's link is followed, as the system's guard does.
    ASSERT_EQ(symlink((elsewhere + "/folders").c_str(), (theirs + "/letters.dat").c_str()), 0);
    ASSERT_EQ(lchown((theirs + "/letters.dat").c_str(), nobody, nobody), 0);

    const runresult r = runletters(quickrun("letters.dat"), shared);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("letters.dat is a symbolic link of another user's (user 65534) in a sticky folder others "
                         "may write: not followed"), std::string::npos) << r.err;
    EXPECT_EQ(readfile(elsewhere + "/private"), "private\n");
    EXPECT_EQ(statof(elsewhere + "/private").st_mode & 07777, 0600u);
    for (const std::string& link : {shared + "/mine.dat", theirs + "/letters.dat"}) {
        const runresult followed = runletters(quickrun(link), shared);
        EXPECT_EQ(followed.status, 0) << link << "\n" << followed.err;
        EXPECT_TRUE(S_ISLNK(statof(link).st_mode)) << link;
    }
    EXPECT_EQ(readfile(elsewhere + "/mine"), quickletters());
    EXPECT_EQ(readfile(elsewhere + "/folders"), quickletters());
    EXPECT_EQ(statof(elsewhere + "/mine").st_uid, 0u);
    EXPECT_EQ(folderentries(shared), (std::vector<std::string>{"letters.dat", "mine.dat"}));
    EXPECT_EQ(folderentries(elsewhere), (std::vector<std::string>{"folders", "mine", "private"}));
}

}  // namespace

namespace {

TEST(LetterTool, ManualPageFormatsWithoutWarnings) {
    runoptions o;
    o.program = "/usr/bin/groff";
    o.args = {"-man", "-ww", "-z", std::string(VELMORA_SOURCE_DIR) + "/docs/velmora-letters.1"};
    o.env = {"PATH=/usr/bin:/bin"};
    o.closedinput = true;
    const runresult r = run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
