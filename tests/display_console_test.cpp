// Console text on the graphics screen: cursor, line ends, tabs, wrapping,
// scrolling, the placeholder, and what cleardevice takes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/backend.h"
#include "display/graphics.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"

using namespace velmora;

namespace {

// A back end that keeps what it is given.
std::string echoed;
// Holds the argument of the latest close call only.
bool closedunfinished = false;
// Adds up over the whole test program, since the teardown of each Console test closes the graphics
// too. A test that checks it must set it to 0 first.
int closes = 0;

// The lambdas capture nothing, so what they record goes into the variables above. Opening succeeds
// without a real display, and a request for a key gets 'q' at once, so no test waits for input.
const backend recorder = {
    "recorder",
    [](std::string*) { return true; },
    [](const screen&) {},
    [](const char* bytes, std::size_t count) { echoed.append(bytes, count); },
    [](const screen&) { return static_cast<int>('q'); },
    [](const screen&, bool unfinished) { closes++, closedunfinished = unfinished; },
    false,
};

// Each test starts with graphics freshly up on the recorder and an empty echo. The helpers read
// the live screen state, so they show the effect of the calls made so far.
class Console : public ::testing::Test {
protected:
    void SetUp() override {
        addtestbackend(&recorder);
        setenv("VELMORA_DISPLAY", "recorder", 1);
        // A value inherited from the shell that runs the tests must not affect the setup.
        unsetenv("VELMORA_FRAMES");
        int16_t driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk) << grapherrormsg(graphresult());
        // Cleared after initgraph, so a test compares only the text it printed itself.
        echoed.clear();
    }
    void TearDown() override { closegraph(); }

    static const screen& s() { return currentscreen(); }
    static std::string row(int r) {
        std::string text;
        // A cell never written holds 0 and ends the row here. Text after cells skipped by a tab is
        // therefore not returned, and tests with tabs look at the cells directly.
        for (int c = 0; c < textcols && s().text[r][c]; c++) text += static_cast<char>(s().text[r][c]);
        return text;
    }
    // The 8 x 8 pixels of one text cell.
    static std::string cellpixels(int col, int r) {
        std::string p;
        // Takes glyphwidth bytes from each of the cell's pixel rows, one screenwidth apart. The
        // result is packed without gaps, the same layout glyphpixels gives, so the two strings
        // compare directly.
        for (int y = 0; y < glyphheight; y++)
            p.append(reinterpret_cast<const char*>(s().pixels) + (r * glyphheight + y) * screenwidth + col * glyphwidth,
                     glyphwidth);
        return p;
    }
    // The same, for one character drawn alone white on black.
    static std::string glyphpixels(unsigned char ch) {
        uint8_t cell[glyphwidth * glyphheight] = {};
        drawglyph({cell, glyphwidth, glyphheight, glyphwidth}, 0, 0, ch, WHITE);
        return std::string(reinterpret_cast<const char*>(cell), sizeof cell);
    }
};

TEST_F(Console, TextGoesAtTheCursor) {
    // The result counts the line end as a character: A, B, newline and C make 4.
    EXPECT_EQ(velmora::printf("AB\nC"), 4);
    EXPECT_EQ(row(0), "AB");
    EXPECT_EQ(row(1), "C");
    EXPECT_EQ(s().cursorcol, 1);
    EXPECT_EQ(s().cursorrow, 1);
    EXPECT_EQ(cellpixels(0, 0), glyphpixels('A'));
    EXPECT_EQ(cellpixels(0, 1), glyphpixels('C'));
    EXPECT_EQ(echoed, "AB\nC");
    velmora::printf("%d%s", 42, "!");
    EXPECT_EQ(row(1), "C42!");
}

TEST_F(Console, TabsGoToTheNextEighth) {
    // x leaves the cursor at column 1, and the tab moves it to 8. y leaves it at 9, and the two
    // tabs move it to 16 and then 24.
    velmora::printf("x\ty\t\tz");
    EXPECT_EQ(s().text[0][0], 'x');
    EXPECT_EQ(s().text[0][8], 'y');
    EXPECT_EQ(s().text[0][24], 'z');
    EXPECT_EQ(s().text[0][1], 0);  // a tab skips cells, it prints nothing
    // The padding fills columns 0 to 74 of row 1. The next tab stop is 80, which is past the last
    // column, so w starts row 2.
    velmora::printf("\n%75s\tw", "");
    EXPECT_EQ(s().cursorrow, 2);  // a tab from column 75 ends the line
    EXPECT_EQ(s().text[2][0], 'w');
}

TEST_F(Console, WrapsAtColumn80) {
    const std::string line(textcols, 'a');
    velmora::printf("%sbcd", line.c_str());
    EXPECT_EQ(row(0), line);
    EXPECT_EQ(row(1), "bcd");
    EXPECT_EQ(s().cursorcol, 3);
}

TEST_F(Console, ScrollsUpAtTheEnd) {
    // The 62 lines leave the cursor on an empty line below L61. With 60 rows, that line is the
    // last one shown, so L0 to L2 have scrolled off and L3 is on top.
    for (int n = 0; n <= textrows + 1; n++) velmora::printf("L%d\n", n);  // L0 .. L61
    EXPECT_EQ(row(0), "L3");
    EXPECT_EQ(row(textrows - 2), "L61");
    EXPECT_EQ(row(textrows - 1), "");
    EXPECT_EQ(s().cursorrow, textrows - 1);
    EXPECT_EQ(s().cursorcol, 0);
    EXPECT_EQ(cellpixels(0, 0), glyphpixels('L'));   // pixels moved with the text
    EXPECT_EQ(cellpixels(1, 0), glyphpixels('3'));
    EXPECT_EQ(cellpixels(0, textrows - 1), glyphpixels(' '));
}

TEST_F(Console, OtherBytesShowThePlaceholder) {
    velmora::printf("%c%c%c", 1, 0x7F, 0xE9);
    // The text cells and the echo keep the byte as printed; only the pixels use the glyph of 0x7F
    // instead.
    EXPECT_EQ(s().text[0][0], 1);
    EXPECT_EQ(s().text[0][2], 0xE9);
    EXPECT_EQ(cellpixels(0, 0), glyphpixels(0x7F));
    EXPECT_EQ(cellpixels(2, 0), glyphpixels(0x7F));
    EXPECT_NE(cellpixels(0, 0), glyphpixels(' '));
    EXPECT_EQ(echoed, "\x01\x7F\xE9");
}

TEST_F(Console, TextStandsOnBlackCells) {
    // The corners lie outside the screen on every side, so the outline is out of sight and the
    // fill covers every pixel.
    const int64_t everything[] = {-10, -10, 700, -10, 700, 500, -10, 500};
    fillpoly(4, everything);
    velmora::printf("A");
    EXPECT_EQ(cellpixels(0, 0), glyphpixels('A'));
    EXPECT_EQ(s().pixels[glyphwidth], WHITE);  // the cell beside is still filled
}

TEST_F(Console, LongTextWorks) {
    const std::string big(128 * 1024, 'x');
    EXPECT_EQ(velmora::printf("%s<", big.c_str()), static_cast<int>(big.size() + 1));
    EXPECT_EQ(echoed.size(), big.size() + 1);
    // 131073 characters fill 1638 rows and one more character.
    EXPECT_EQ(s().cursorrow, textrows - 1);
    // 131072 is 1638 * 80 + 32, so '<' lands in column 32 and the cursor stops at 33.
    EXPECT_EQ(s().cursorcol, 1 + 131072 % textcols);
    EXPECT_EQ(s().text[textrows - 1][131072 % textcols], '<');
}

TEST_F(Console, CleardeviceBlanksItAll) {
    velmora::printf("Text to rotate :HELLO\nPress a key...\n");
    const int64_t square[] = {100, 100, 200, 100, 200, 200};
    fillpoly(3, square);
    cleardevice();
    EXPECT_EQ(s().cursorcol, 0);
    EXPECT_EQ(s().cursorrow, 0);
    for (int r = 0; r < textrows; r++) EXPECT_EQ(row(r), "") << r;
    // ASSERT stops at the first wrong pixel, where EXPECT could report one failure for each pixel
    // of the screen.
    for (uint8_t p : s().pixels) ASSERT_EQ(p, BLACK);
    velmora::printf("again");
    EXPECT_EQ(row(0), "again");
}

TEST_F(Console, FillStyle) {
    const int64_t square[] = {10, 10, 30, 10, 30, 30, 10, 30};
    setfillstyle(SOLID_FILL, YELLOW);
    fillpoly(4, square);
    EXPECT_EQ(s().pixels[20 * screenwidth + 20], YELLOW);
    EXPECT_EQ(s().pixels[10 * screenwidth + 20], WHITE);  // the outline is always white
    // An empty fill still paints: the yellow left inside by the first square must turn black.
    setfillstyle(EMPTY_FILL, YELLOW);
    fillpoly(4, square);
    EXPECT_EQ(s().pixels[20 * screenwidth + 20], BLACK);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
}

// Stands outside the Console fixture because it calls closegraph itself and counts the closes.
TEST(Services, ClosegraphGivesTheDisplayBack) {
    addtestbackend(&recorder);
    setenv("VELMORA_DISPLAY", "recorder", 1);
    unsetenv("VELMORA_FRAMES");
    closes = 0;
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    echoed.clear();
    closegraph();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(closedunfinished);
    closegraph();  // once only
    EXPECT_EQ(closes, 1);
    // Graphics down: text goes to standard output at once, no line end needed.
    std::fflush(stdout);
    // Standard output is flushed before it is redirected, or text still in its buffer would end up
    // in the pipe.
    int pipeends[2];
    ASSERT_EQ(pipe(pipeends), 0);
    // If printf kept the text in its buffer, a blocking read would wait forever. This way read
    // fails, n is -1 and the comparison below sees an empty string.
    fcntl(pipeends[0], F_SETFL, O_NONBLOCK);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipeends[1], STDOUT_FILENO);
    velmora::printf("Press any key to halt:");
    char got[64] = {};
    const ssize_t n = read(pipeends[0], got, sizeof got - 1);
    // Restored before the checks, so that their failure messages reach the real output.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipeends[0]);
    close(pipeends[1]);
    EXPECT_EQ(std::string(got, n > 0 ? n : 0), "Press any key to halt:");
    EXPECT_EQ(echoed, "");
}

// Headless with standard output a terminal: the text is shown printable, as
// the terminal display shows it (no escape sequence, no C1 control reaches
// the terminal); to a pipe it goes byte for byte.
TEST(Headless, TextOnATerminalIsPrintableAndByteForByteElsewhere) {
    // The literal is split after some hex escapes because a following hex digit, such as the B
    // after \x07, would be taken as part of the escape.
    const std::string text = "A\x1B]52;c;SGk=\x07" "B\x1B]2;T\x1B\\C\xC2\x9B" "31mD\x9D" "0;x\x07\x7F\xFF" "E\tF\rG";
    const std::string shown = "A?]52;c;SGk=?B?]2;T?\\C??31mD?0;x???E\tF\rG";
    const std::string folder = velmora::testing::folderwithletters();
    velmora::testing::ptyoptions o;
    o.args = {text};
    o.cwd = folder;
    o.env = {"TERM=xterm-256color", "VELMORA_DISPLAY=headless", "VELMORA_FRAMES=" + folder + "/out"};
    velmora::testing::ptyprocess p = velmora::testing::startpty(o);
    // The key is sent only once the prompt has appeared.
    ASSERT_TRUE(velmora::testing::pumpuntil(&p, [&] { return p.output.find("Press a key...") != std::string::npos; }))
        << p.output;
    velmora::testing::sendbytes(&p, "q\n");  // the terminal is in line mode: the line goes at Enter
    ASSERT_TRUE(velmora::testing::finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
    // The terminal turns the program's line end into "\r\n".
    EXPECT_NE(p.output.find("Text to rotate :" + shown + "\r\n"), std::string::npos) << p.output;
    // Checks everything that reached the terminal, not just the line with the text.
    for (const char c : p.output) {
        const unsigned char byte = static_cast<unsigned char>(c);
        EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n' || byte == '\t')
            << "byte " << static_cast<int>(byte) << " in " << p.output;
    }
    velmora::testing::closepty(&p);

    // The same text again with the output captured by run: here the control bytes must arrive
    // unchanged.
    const velmora::testing::runresult r = velmora::testing::run(velmora::testing::headlessrun(folder, text, "q"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Text to rotate :" + text + "\nPress a key...\n");
}

}  // namespace
