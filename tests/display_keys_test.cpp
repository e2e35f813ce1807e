// getch: two codes for a key without a character, headless keys, and one
// key from standard input while graphics are down.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "display/backend.h"
#include "display/graphics.h"

using namespace velmora;

namespace {

std::vector<int> scripted;
std::size_t nextkey = 0;
int shows = 0, reads = 0;

const backend scriptedkeys = {
    "scripted",
    [](std::string*) { return true; },
    [](const screen&) { shows++; },
    [](const char*, std::size_t) {},
    [](const screen&) {
        reads++;
        return nextkey < scripted.size() ? scripted[nextkey++] : static_cast<int>('q');
    },
    [](const screen&, bool) {},
    false,
};

void startgraphics(const char* display) {
    setenv("VELMORA_DISPLAY", display, 1);
    unsetenv("VELMORA_FRAMES");
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk) << grapherrormsg(graphresult());
}

TEST(Getch, KeysWithoutACharacterGiveTwoCodes) {
    addtestbackend(&scriptedkeys);
    scripted = {extendedkey(scanup), 'a', extendedkey(scanf12), 0x1B, extendedkey(scandelete)};
    nextkey = 0, shows = 0, reads = 0;
    startgraphics("scripted");
    std::vector<int> codes;
    for (int i = 0; i < 9; i++) codes.push_back(getch());
    closegraph();
    EXPECT_EQ(codes, (std::vector<int>{0, 72, 'a', 0, 134, 0x1B, 0, 83, 'q'}));
    EXPECT_EQ(reads, 6);  // the second codes come without asking the back end
    EXPECT_EQ(shows, 6);  // the screen is shown before every key read
}

TEST(Getch, HeadlessKeysFromABuffer) {
    startgraphics("headless");
    const char keys[] = {'a', 'b', 0, '\xFF', '\n'};
    setheadlesskeys(keys, sizeof keys);
    std::vector<int> codes;
    for (int i = 0; i < 7; i++) codes.push_back(getch());
    setheadlesskeys(nullptr, 0);
    closegraph();
    EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 0, 255, '\n', 'q', 'q'}));
}

// Standard input replaced by `input` for one test.
class stdinfrom {
public:
    explicit stdinfrom(int input) : saved(dup(STDIN_FILENO)) { dup2(input, STDIN_FILENO); }
    ~stdinfrom() {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
private:
    int saved;
};

TEST(Getch, HeadlessKeysFromStandardInput) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "xy", 2), 2);
    close(p[1]);
    stdinfrom in(p[0]);
    close(p[0]);
    startgraphics("headless");
    std::vector<int> codes;
    for (int i = 0; i < 4; i++) codes.push_back(getch());
    closegraph();
    EXPECT_EQ(codes, (std::vector<int>{'x', 'y', 'q', 'q'}));
}

TEST(Getch, GraphicsDownReadsOneKeyOrNone) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "kl", 2), 2);
    close(p[1]);
    {
        stdinfrom in(p[0]);
        EXPECT_EQ(getch(), 'k');
        EXPECT_EQ(getch(), 'l');
        getch();  // at the end of input: back at once
    }
    close(p[0]);
    const int closed = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    getch();  // no standard input at all: back at once
    dup2(closed, STDIN_FILENO);
    close(closed);
}

TEST(Getch, GraphicsDownFromATerminalIsRawAndPutBack) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    tcgetattr(slave, &before);
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_EQ(write(master, "z", 1), 1);  // no line end: only a raw read sees it
    {
        stdinfrom in(slave);
        EXPECT_EQ(getch(), 'z');
    }
    termios after;
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    close(master);
    close(slave);
}

}  // namespace
