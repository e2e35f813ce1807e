// The picture form the terminal is asked for at start, on a real
// pseudo-terminal whose answers the test gives.
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/termanswers.h"

namespace velmora {
namespace {

using namespace velmora::testing;

#ifdef VELMORA_HAVE_TERMINAL

bool has(const std::string& s, const std::string& part, std::size_t from = 0) {
    return s.find(part, from) != std::string::npos;
}

constexpr char sixelstart[] = "\x1bP0;1;0q";
constexpr char kittypicture[] = "\x1b_Ga=T";

struct TerminalAsk : ::testing::Test {
    ptyprocess p;
    void TearDown() override { closepty(&p); }

    // After the answers (or none) and the prompt, one key; the bytes it drew.
    std::string afterakey(const terminalreplies* answers, double delay = 0) {
        if (answers) {
            EXPECT_GT(answerqueries(&p, *answers, delay), 0);
        }
        EXPECT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
        pumpfor(&p, 0.2);
        const std::size_t before = p.output.size();
        sendbytes(&p, "i");
        EXPECT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Press a key..."); })) << vttext(p.screen);
        pumpfor(&p, 0.3);
        return p.output.substr(before);
    }

    void quit() {
        sendbytes(&p, "q");
        ASSERT_TRUE(finishpty(&p));
        EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
        EXPECT_TRUE(samesettings(currentsettings(p), p.before));
    }
};

TEST_F(TerminalAsk, SixelWhenTheDeviceAttributesHaveFour) {
    p = startpty(onterminal("HELLO"));
    const std::string drawn = afterakey(&xtermvt340);
    EXPECT_TRUE(has(drawn, sixelstart)) << "no sixel picture";
    quit();
}

TEST_F(TerminalAsk, CellsWhenTheyHaveNoFour) {
    p = startpty(onterminal("HELLO"));
    const std::string drawn = afterakey(&plainterminal);
    EXPECT_FALSE(has(drawn, "\x1bP"));
    EXPECT_FALSE(has(drawn, kittypicture));
    EXPECT_GT(litcells(p.screen), 20) << vttext(p.screen);
    quit();
}

TEST_F(TerminalAsk, KittyWhenItAnswersItsGraphicsQuery) {
    p = startpty(onterminal("HELLO"));
    const std::string drawn = afterakey(&kittyterminal);
    EXPECT_TRUE(has(drawn, kittypicture));
    quit();
}

// No answer at all: the prompt comes after the wait, the picture is in
// cells, the first queries were all sent before the device attributes,
// and the sixel question, for a terminal that says it has sixel, never.
TEST_F(TerminalAsk, NoAnswerStillPromptAndPicture) {
    const auto start = std::chrono::steady_clock::now();
    p = startpty(onterminal("HELLO"));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
    afterakey(nullptr);
    EXPECT_GT(litcells(p.screen), 20) << vttext(p.screen);
    const std::size_t attributes = p.output.find("\x1b[c");
    ASSERT_NE(attributes, std::string::npos);
    for (const char* query : {"\x1b_Gi=31,", "\x1b[16t"})
        EXPECT_LT(p.output.find(query), attributes) << query + 1;
    EXPECT_FALSE(has(p.output, "\x1b[?2;1;0S"));
    quit();
}

// Answers that come after the wait are never keys: no frame is written for
// them (one is written for each key read), and the next key still works.
TEST_F(TerminalAsk, LateAnswersAreNoKeys) {
    const std::string frames = scratchfolder();
    p = startpty(onterminal("HI", {"VELMORA_FRAMES=" + frames}));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HI") && framecount(frames) == 1; }));
    sendbytes(&p, allreplies(xtermvt340) + allreplies(kittyterminal) + "\x1b[?2;0;640;480S");
    pumpfor(&p, 0.4);
    EXPECT_EQ(framecount(frames), 1);
    EXPECT_TRUE(showing(p, "Press a key..."));
    sendbytes(&p, "i");
    ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(frames) == 2; }));
    quit();
    EXPECT_EQ(framecount(frames), 3);  // and the last, at the end
}

// Bytes sent in pieces cut at `cuts` (offsets, rising), `gap` seconds apart,
// the output read meanwhile: a slow or lossy link.
void sendcut(ptyprocess* p, const std::string& bytes, const std::vector<std::size_t>& cuts, double gap) {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        sendbytes(p, bytes.substr(from, cut - from));
        pumpfor(p, gap);
        from = cut;
    }
    sendbytes(p, bytes.substr(from));
}

// Every few bytes.
std::vector<std::size_t> every(std::size_t step, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; at < size; at += step) cuts.push_back(at);
    return cuts;
}

// The program's own answers cut by gaps longer than the Escape wait, during
// the start-up wait and after it (some cuts right after an ESC): no key, no
// frame, and the next key is one frame.
TEST_F(TerminalAsk, OwnAnswersCutByGapsAreNoKeys) {
    const std::string frames = scratchfolder();
    p = startpty(onterminal("HI", {"VELMORA_FRAMES=" + frames}));
    ASSERT_TRUE(pumpuntil(&p, [&] { return has(p.output, "\x1b[c"); }));
    const std::string replies = allreplies(xtermvt340);
    sendcut(&p, replies, every(5, replies.size()), 0.08);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key...") && framecount(frames) == 1; }));
    pumpfor(&p, 0.3);
    EXPECT_EQ(framecount(frames), 1);
    EXPECT_TRUE(showing(p, "Press a key..."));
    sendbytes(&p, "i");
    ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(frames) == 2; }));
    pumpfor(&p, 0.2);
    EXPECT_EQ(framecount(frames), 2);
    quit();
    EXPECT_EQ(framecount(frames), 3);
}

// Other programs' answers, late (a shell prompt's colour query, XTVERSION,
// XTGETTCAP, a mode report), each cut by gaps longer than the Escape wait,
// and a control byte inside an answer: no key, no frame. A lone Escape
// typed then is still the Escape key.
TEST_F(TerminalAsk, OtherProgramsAnswersAreNoKeys) {
    const std::string frames = scratchfolder();
    p = startpty(onterminal("HI", {"VELMORA_FRAMES=" + frames}));
    ASSERT_TRUE(answerqueries(&p, plainterminal));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key...") && framecount(frames) == 1; }));
    const std::string answers[] = {
        "\x1b]11;rgb:0000/0000/0000\x07", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", "\x1bP>|XTerm(379)\x1b\\",
        "\x1bP1+r544e=787465726d\x1b\\",  "\x1b[?2026;2$y",                    "\x1b[?62;\b4c",
    };
    for (const std::string& answer : answers) sendcut(&p, answer, {2, answer.size() / 2 + 1}, 0.08);
    pumpfor(&p, 0.3);
    EXPECT_EQ(framecount(frames), 1);
    EXPECT_TRUE(showing(p, "Press a key..."));
    sendbytes(&p, "\x1b");
    ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(frames) == 2; }));
    sendbytes(&p, "i");
    ASSERT_TRUE(pumpuntil(&p, [&] { return framecount(frames) == 3; }));
    pumpfor(&p, 0.2);
    EXPECT_EQ(framecount(frames), 3);
    quit();
    EXPECT_EQ(framecount(frames), 4);
}

// The largest sixel the terminal takes bounds the picture, whatever the room.
TEST_F(TerminalAsk, NeverASixelLargerThanTheTerminalTakes) {
    ptyoptions o = onterminal("HELLO");
    o.cols = 300, o.rows = 100;
    p = startpty(o);
    winsize ws = {100, 300, 300 * 8, 100 * 16};
    ioctl(p.master, TIOCSWINSZ, &ws);
    const terminalreplies bounded = {"", "\x1b[?2;0;1000;800S", "", "\x1b[?63;4c"};
    const std::string drawn = afterakey(&bounded);
    const std::size_t at = drawn.find(sixelstart);
    ASSERT_NE(at, std::string::npos);
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(drawn.c_str() + at + std::strlen(sixelstart), "\"1;1;%d;%d", &width, &height), 2);
    EXPECT_LE(width, 1000);
    EXPECT_LE(height, 800);
    EXPECT_EQ(width * 3, height * 4);
    EXPECT_GE(width, 1000 - 4);  // and as large as it allows
    quit();
}

// The width and height of the last sixel picture in `drawn`; 0 when there is none.
std::pair<int, int> lastsixel(const std::string& drawn) {
    const std::size_t at = drawn.rfind(sixelstart);
    int width = 0, height = 0;
    if (at == std::string::npos ||
        std::sscanf(drawn.c_str() + at + std::strlen(sixelstart), "\"1;1;%d;%d", &width, &height) != 2)
        return {0, 0};
    return {width, height};
}

// kitty, known by its answer to the first set, is asked nothing about
// sixel (it would log the question as unknown); a sixel terminal is.
TEST_F(TerminalAsk, OnlyASixelTerminalIsAskedItsLargestSixel) {
    for (const terminalreplies* replies : {&kittyterminal, &xtermvt340, &plainterminal}) {
        ptyprocess run = startpty(onterminal("HELLO"));
        EXPECT_GT(answerqueries(&run, *replies), 0);
        ASSERT_TRUE(pumpuntil(&run, [&] { return showing(run, "Press a key..."); })) << vttext(run.screen);
        EXPECT_EQ(has(run.output, "\x1b[?2;1;0S"), replies == &xtermvt340) << allreplies(*replies).substr(1);
        sendbytes(&run, "q");
        EXPECT_TRUE(finishpty(&run));
        closepty(&run);
    }
}

// A slow link: each answer comes 0.4 s after its questions, and the form is
// still the one the terminal has.
TEST_F(TerminalAsk, ASlowLinkStillFindsThePictureForm) {
    for (const auto& [replies, introducer] : {std::pair{&xtermvt340, sixelstart}, std::pair{&kittyterminal, kittypicture}}) {
        p = startpty(onterminal("HELLO"));
        const std::string drawn = afterakey(replies, 0.4);
        EXPECT_TRUE(has(drawn, introducer)) << allreplies(*replies).substr(1);
        quit();
        closepty(&p);
    }
}

// The wait ends the moment the device attributes come, well before the
// second it may last.
TEST_F(TerminalAsk, TheAnswerEndsTheWait) {
    p = startpty(onterminal("HELLO"));
    std::size_t from = 0;
    ASSERT_TRUE(answerset(&p, plainterminal, &from));
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count(), 0.8);
    quit();
}

struct multiplexer {
    const char* name;
    std::vector<std::string> env;
    bool answers;  // the multiplexer answers the device attributes itself
};

void PrintTo(const multiplexer& m, std::ostream* os) { *os << m.name; }

class TerminalAskInside : public TerminalAsk, public ::testing::WithParamInterface<multiplexer> {};

// tmux and GNU screen take an APC string as a title: none is sent, no
// query and no picture, even in kitty (whose window id is passed on).
TEST_P(TerminalAskInside, NoApplicationProgramCommand) {
    ptyoptions o = onterminal("HELLO");
    o.env.insert(o.env.begin(), GetParam().env.begin(), GetParam().env.end());  // found first
    p = startpty(o);
    afterakey(GetParam().answers ? &kittyterminal : nullptr);
    EXPECT_GT(litcells(p.screen), 20) << vttext(p.screen);
    quit();
    EXPECT_FALSE(has(p.output, "\x1b_"));
    EXPECT_TRUE(has(p.output, "\x1b[c"));  // the device attributes are still asked
}

INSTANTIATE_TEST_SUITE_P(
    Multiplexers, TerminalAskInside,
    ::testing::Values(multiplexer{"TmuxTerm", {"TERM=tmux-256color"}, true},
                      multiplexer{"ScreenTerm", {"TERM=screen"}, true},
                      multiplexer{"TmuxSet", {"TMUX=/tmp/tmux-0/default,1,0"}, true},
                      multiplexer{"StySet", {"STY=1.pts-0.host"}, true},
                      multiplexer{"KittyWindowInTmuxNoAnswer", {"TMUX=/tmp/tmux-0/default,1,0", "KITTY_WINDOW_ID=1"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Forced, kitty's graphics inside a multiplexer are refused with the reason.
TEST_F(TerminalAsk, ForcedKittyInsideAMultiplexerSaysWhyNot) {
    p = startpty(onterminal("HI", {"VELMORA_TERMINAL=kitty", "TMUX=/tmp/tmux-0/default,1,0"}));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press any key to halt:"); })) << vttext(p.screen);
    EXPECT_TRUE(showing(p, "kitty's graphics do not pass through tmux or GNU screen")) << vttext(p.screen);
    sendbytes(&p, "x");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 1);
    EXPECT_FALSE(has(p.output, "\x1b_"));
}

struct growing {
    const char* name;
    int cellwidth, cellheight;      // as the kernel tells them; 0: it does not
    terminalreplies before, after;  // the answers at start and after the resize
    int cols, rows;                 // after the resize
    int widerthan;                  // the least width of the picture then
};

void PrintTo(const growing& g, std::ostream* os) { *os << g.name; }

class TerminalAskGrowing : public TerminalAsk, public ::testing::WithParamInterface<growing> {};

// After a resize the largest sixel, and the cell size where the kernel does
// not know it, are asked again: the picture grows with the terminal.
TEST_P(TerminalAskGrowing, ASixelGrowsWithTheTerminal) {
    const growing& g = GetParam();
    ptyoptions o = onterminal("HELLO");
    o.cols = 80, o.rows = 24, o.cellwidth = g.cellwidth, o.cellheight = g.cellheight;
    p = startpty(o);
    afterakey(&g.before);
    EXPECT_LE(lastsixel(p.output).first, 480);
    pumpfor(&p, 0.2);
    std::size_t from = p.output.size();
    winsize ws = {static_cast<unsigned short>(g.rows), static_cast<unsigned short>(g.cols),
                  static_cast<unsigned short>(g.cols * g.cellwidth), static_cast<unsigned short>(g.rows * g.cellheight)};
    ioctl(p.master, TIOCSWINSZ, &ws);  // the terminal sends SIGWINCH
    const std::size_t resized = from;
    ASSERT_TRUE(answerset(&p, g.after, &from));
    EXPECT_EQ(has(p.output.substr(resized, from - resized), "\x1b[16t"), g.cellwidth == 0);
    ASSERT_TRUE(pumpuntil(&p, [&] { return lastsixel(p.output.substr(from)).first > 0; }));
    pumpfor(&p, 0.2);
    EXPECT_GT(lastsixel(p.output.substr(from)).first, g.widerthan);
    quit();
}

// 80 x 24 cells of 8 x 16 pixels: a picture of 336 pixel rows at most,
// bounded to 480 x 312 by the terminal; then 150 x 56 cells, 848 rows, the
// largest sixel 1200 x 900: about 1130 wide. Without pixels from the
// kernel: 100 x 40 cells whose font grew to 16 x 32, 1184 rows: about 1578
// wide, where the first cell size would give 789.
INSTANTIATE_TEST_SUITE_P(
    Resized, TerminalAskGrowing,
    ::testing::Values(growing{"LargestSixel", 8, 16, {"", "\x1b[?2;0;480;312S", "", "\x1b[?63;4c"},
                              {"", "\x1b[?2;0;1200;900S", "", "\x1b[?63;4c"}, 150, 56, 1000},
                      growing{"CellSizeToo", 0, 0, {"", "\x1b[?2;0;480;312S", "\x1b[6;16;8t", "\x1b[?63;4c"},
                              {"", "\x1b[?2;0;2000;2000S", "\x1b[6;32;16t", "\x1b[?63;4c"}, 100, 40, 1200}),
    [](const auto& info) { return std::string(info.param.name); });

// kitty: each new picture is placed before the one it replaces is deleted,
// and nothing clears the screen between them.
TEST_F(TerminalAsk, KittyPlacesTheNewPictureBeforeDeletingTheOld) {
    p = startpty(onterminal("HELLO", {"VELMORA_TERMINAL=kitty"}));
    afterakey(nullptr);
    for (int key = 0; key < 3; key++) {
        const std::size_t before = p.output.size();
        sendbytes(&p, key % 2 ? "z" : "i");
        ASSERT_TRUE(pumpuntil(&p, [&] { return has(p.output, "a=d,", before); }));
        pumpfor(&p, 0.2);
        const std::string drawn = p.output.substr(before);
        const std::size_t placed = drawn.find(kittypicture), deleted = drawn.find("a=d,");
        ASSERT_NE(placed, std::string::npos);
        EXPECT_LT(placed, deleted);
        EXPECT_FALSE(has(drawn, "\x1b[J"));
        EXPECT_FALSE(has(drawn, "\x1b[2J"));
        const std::string newid = drawn.substr(drawn.find(",i=", placed) + 3, 1);
        const std::string oldid = drawn.substr(drawn.find(",i=", deleted) + 3, 1);
        EXPECT_NE(newid, oldid);
    }
    quit();
}

#endif

}  // namespace
}  // namespace velmora
