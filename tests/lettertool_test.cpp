// velmora-letters run as a user runs it: the file it writes, read and drawn
// by the program, and every way it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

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
    for (const char* option : {"-o FILE", "--points N", "--fill FONT", "--list", "--report"})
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

TEST(LetterTool, BadInputIsRefusedWithoutWritingAFile) {
    const std::string fonts = scratchfolder();
    const std::string bitmap = writebitmapfont(fonts);
    writefile(fonts + "/notes.ttf", "These are notes, not a font.\n");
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
