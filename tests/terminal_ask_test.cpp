// The picture form the terminal is asked for at start, on a real
// pseudo-terminal whose answers the test gives.
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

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
    std::string afterakey(const std::string& answers) {
        if (!answers.empty()) {
            EXPECT_TRUE(answerqueries(&p, answers));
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
    const std::string drawn = afterakey(xtermvt340answers);
    EXPECT_TRUE(has(drawn, sixelstart)) << "no sixel picture";
    quit();
}

TEST_F(TerminalAsk, CellsWhenTheyHaveNoFour) {
    p = startpty(onterminal("HELLO"));
    const std::string drawn = afterakey(plainanswers);
    EXPECT_FALSE(has(drawn, "\x1bP"));
    EXPECT_FALSE(has(drawn, kittypicture));
    EXPECT_GT(litcells(p.screen), 20) << vttext(p.screen);
    quit();
}

TEST_F(TerminalAsk, KittyWhenItAnswersItsGraphicsQuery) {
    p = startpty(onterminal("HELLO"));
    const std::string drawn = afterakey(kittyanswers);
    EXPECT_TRUE(has(drawn, kittypicture));
    quit();
}

// No answer at all: the prompt comes after the short wait, the picture is
// in cells, and the queries were all sent before the device attributes.
TEST_F(TerminalAsk, NoAnswerStillPromptAndPicture) {
    p = startpty(onterminal("HELLO"));
    const std::string drawn = afterakey("");
    EXPECT_GT(litcells(p.screen), 20) << vttext(p.screen);
    const std::size_t attributes = p.output.find("\x1b[c");
    ASSERT_NE(attributes, std::string::npos);
    for (const char* query : {"\x1b_Gi=31,", "\x1b[?2;1;0S", "\x1b[16t"})
        EXPECT_LT(p.output.find(query), attributes) << query + 1;
    quit();
}

// Answers that come after the wait are never keys: no frame is written for
// them (one is written for each key read), and the next key still works.
TEST_F(TerminalAsk, LateAnswersAreNoKeys) {
    const std::string frames = scratchfolder();
    p = startpty(onterminal("HI", {"VELMORA_FRAMES=" + frames}));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HI") && framecount(frames) == 1; }));
    sendbytes(&p, xtermvt340answers + kittyanswers + "\x1b[?2;0;640;480S");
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
    sendcut(&p, xtermvt340answers, every(5, xtermvt340answers.size()), 0.08);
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
    ASSERT_TRUE(answerqueries(&p, plainanswers));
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
    const std::string drawn = afterakey("\x1b[?2;0;1000;800S\x1b[?63;4c");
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

// kitty: each new picture is placed before the one it replaces is deleted,
// and nothing clears the screen between them.
TEST_F(TerminalAsk, KittyPlacesTheNewPictureBeforeDeletingTheOld) {
    p = startpty(onterminal("HELLO", {"VELMORA_TERMINAL=kitty"}));
    afterakey("");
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
