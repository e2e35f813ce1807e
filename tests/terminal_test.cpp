// The terminal back end: console text made safe for the terminal, and the
// program run on a real pseudo-terminal.
#include <dirent.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/backends/terminal/text.h"
#include "display/backends/terminal/type.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Console text as the terminal shows it.

void print(screen* s, int row, int col, const std::string& bytes) {
    std::memcpy(&s->text[row][col], bytes.data(), bytes.size());
}

TEST(TerminalText, PrintableAsciiOnlyEverythingElseOnePlaceholder) {
    EXPECT_EQ(textcell('A'), 'A');
    EXPECT_EQ(textcell(' '), ' ');
    EXPECT_EQ(textcell('~'), '~');
    EXPECT_EQ(textcell(0), ' ');
    for (int b : {0x01, 0x07, 0x0a, 0x1b, 0x7f, 0x80, 0x9b, 0xc3, 0xff}) EXPECT_EQ(textcell(b), '?') << b;
}

TEST(TerminalText, RowsDownToTheLastTextCutAfterTheirLastCell) {
    static screen s{};
    std::memset(s.text, 0, sizeof s.text);
    EXPECT_TRUE(textlines(s, 100).empty());
    print(&s, 0, 0, "Text to rotate :\x1b]0;x\x07" "A");
    print(&s, 2, 3, "B");
    EXPECT_EQ(textlines(s, 100), (std::vector<std::string>{"Text to rotate :?]0;x?A", "", "   B"}));
}

TEST(TerminalText, LongRowsGoOnOnFurtherLines) {
    static screen s{};
    std::memset(s.text, 0, sizeof s.text);
    print(&s, 0, 0, std::string(textcols, 'x'));
    print(&s, 1, 0, "y");
    EXPECT_EQ(textlines(s, 30), (std::vector<std::string>{std::string(30, 'x'), std::string(30, 'x'),
                                                          std::string(20, 'x'), "y"}));
}

// More lines than the room: the last ones, as a terminal scrolls.
TEST(TerminalText, OnlyTheLastLinesThatFit) {
    static screen s{};
    std::memset(s.text, 0, sizeof s.text);
    print(&s, 0, 0, std::string(70, 'x'));
    print(&s, 1, 0, "Press a key...");
    const std::vector<std::string> all = {std::string(30, 'x'), std::string(30, 'x'), std::string(10, 'x'),
                                          "Press a key..."};
    EXPECT_EQ(textlines(s, 30, 4), all);
    EXPECT_EQ(textlines(s, 30, 9), all);
    EXPECT_EQ(textlines(s, 30, 2), (std::vector<std::string>{std::string(10, 'x'), "Press a key..."}));
    EXPECT_EQ(textlines(s, 30, 1), std::vector<std::string>{"Press a key..."});
    EXPECT_TRUE(textlines(s, 30, 0).empty());
}

// The screen the tests read, through libvterm.

void feed(vtscreen* s, const std::string& bytes) { vtfeed(s, bytes.data(), bytes.size()); }

vtscreen fed(const std::vector<std::string>& writes) {
    vtscreen s = newvtscreen(20, 4);
    for (const std::string& w : writes) feed(&s, w);
    return s;
}

TEST(TerminalScreen, CellsColoursAndModesAsTheEngineDrawsThem) {
    vtscreen s = fed({"ab\x1b[2;3H\x1b[38;2;1;2;3m\x1b[48;5;196mX\x1b[0m\x1b[7mR\xe2\x96\x80"});
    EXPECT_EQ(vtrow(s, 0), "ab");
    EXPECT_EQ(vtrow(s, 1), "  XR\u2580");
    const vtcell& x = s.cells[static_cast<std::size_t>(s.cols + 2)];
    EXPECT_EQ(x.ch, U'X');
    EXPECT_EQ(x.fg, 0x010203);
    EXPECT_EQ(x.bg, 0xff0000);
    const vtcell& r = s.cells[static_cast<std::size_t>(s.cols + 3)];  // reversed defaults
    EXPECT_EQ(r.fg, 0);
    EXPECT_EQ(r.bg, 0xe5e5e5);
    EXPECT_EQ(s.cells[0].fg, -1);
    EXPECT_EQ(s.cells[0].bg, -1);

    EXPECT_TRUE(s.autowrap && s.cursorvisible && !s.alternate);
    feed(&s, "\x1b[?1049h\x1b[?25l\x1b[?7l");
    EXPECT_TRUE(s.alternate);
    EXPECT_FALSE(s.cursorvisible);
    EXPECT_FALSE(s.autowrap);
    EXPECT_EQ(vttext(s), "\n\n\n\n");
    feed(&s, "\x1b[?7h\x1b[?25h\x1b[?1049l");
    EXPECT_TRUE(s.autowrap && s.cursorvisible && !s.alternate);
    EXPECT_EQ(vtrow(s, 0), "ab");
}

// Graphics commands never show as text; commands are kept whole however
// the writes cut them.
TEST(TerminalScreen, StringsAcrossWritesAndGraphicsLeftOut) {
    vtscreen s = fed({"A\x1b_Ga=T,f=100;QUJD", "REVG\x1b", "\\B\x1b]0;ti", "tle\x07" "C\x1b]8;;x\x1b", "\\D",
                      "\x1bPq#0;2;0;0;0~~-~~\x1b\\E\x1b_Gi=1\x1b[1mF"});
    EXPECT_EQ(vtrow(s, 0), "ABCDEF");
    EXPECT_EQ(s.commands, (std::vector<std::string>{"0;title", "8;;x"}));
    EXPECT_EQ(s.pictures, 2u);
}

// The engine answers queries, but only to the test: the program hears
// nothing unless a test sends it.
TEST(TerminalScreen, AnswersAreKeptNotSent) {
    vtscreen s = fed({"\x1b[c", "\x1b[2;5H\x1b[6n"});
    EXPECT_NE(s.answers.find("\x1b[?"), std::string::npos) << s.answers;
    EXPECT_NE(s.answers.find("\x1b[2;5R"), std::string::npos) << s.answers;
}

// On the pseudo-terminal the engine's answers reach what runs there only
// when a test asks for them.
TEST(TerminalScreen, AnswersReachTheProgramOnlyWhenAsked) {
    for (const bool answer : {false, true}) {
        ptyoptions o;
        o.program = "/bin/sh";
        o.args = {"-c", "stty -icanon -echo min 0 time 5; printf '\\033[c'; "
                        "echo \"heard:$(dd bs=64 count=1 2>/dev/null | od -An -c | tr -d ' \\n')\""};
        o.answer = answer;
        ptyprocess p = startpty(o);
        ASSERT_TRUE(finishpty(&p));
        const std::string heard = p.output.substr(p.output.find("heard:") + 6);
        if (answer) EXPECT_EQ(heard.rfind("033[?", 0), 0u) << heard;
        else EXPECT_EQ(heard.rfind("\r\n", 0), 0u) << heard;
        closepty(&p);
    }
}

// Back-colour erase as the terminfo database says: the system's entries
// (ncurses-base, on every Debian), and entries of our own compiled with tic
// in both formats (32-bit numbers when one is too large for 16), one kept
// under its first letter in hexadecimal; what is no regular file is passed by.
TEST(TerminalType, BackColourEraseAsTheTerminfoEntrySays) {
    const std::string own = scratchfolder();
    writefile(own + "/entries.src",
              "velmora-bce|erases in colour,\n\tbce, colors#8,\n"
              "velmora-bce32|erases in colour with direct colour,\n\tbce, colors#0x1000000,\n"
              "velmora-plain|erases in its own background,\n\tam, colors#8,\n"
              "velmora-hex|kept under 76,\n\tbce,\n");
    runoptions tic;
    tic.program = findprogram("tic");
    ASSERT_FALSE(tic.program.empty()) << "tic (ncurses-bin) is not installed";
    tic.args = {"-x", "-o", own, own + "/entries.src"};
    ASSERT_EQ(run(tic).status, 0);
    ASSERT_EQ(readfile(own + "/v/velmora-bce32").substr(0, 2), std::string("\x1e\x02"));  // 01036: 32-bit numbers
    ASSERT_EQ(std::system(("mkdir " + own + "/76 && mv " + own + "/v/velmora-hex " + own + "/76/").c_str()), 0);
    // A folder or a FIFO of an entry's name searched first hides nothing,
    // and is never waited on (the alarm ends a wait that would be forever).
    ASSERT_EQ(std::system(("mkdir -p " + own + "/l/linux " + own + "/x && mkfifo " + own + "/x/xterm-256color").c_str()),
              0);
    const char* saved[] = {"TERM", "TERMINFO", "TERMINFO_DIRS", "HOME", "TMUX", "STY"};
    std::vector<std::pair<std::string, bool>> before;
    for (const char* name : saved) {
        const char* value = std::getenv(name);
        before.emplace_back(value ? value : "", value != nullptr);
    }
    setenv("TERMINFO", own.c_str(), 1);
    setenv("HOME", scratchfolder().c_str(), 1);
    unsetenv("TERMINFO_DIRS");
    unsetenv("TMUX");
    unsetenv("STY");
    for (const auto& [term, bce] : {std::pair<const char*, bool>{"xterm-256color", true}, {"linux", true},
                                    {"screen", false}, {"screen-256color", false},
                                    {"velmora-bce", true}, {"velmora-bce32", true}, {"velmora-plain", false},
                                    {"velmora-hex", true}, {"no-such-terminal", false}, {"../v/velmora-bce", false}}) {
        setenv("TERM", term, 1);
        alarm(10);
        EXPECT_EQ(backcolourerase(), bce) << term;
        alarm(0);
    }
    // tmux erases in colour whatever its TERM; GNU screen, inside or out, may not.
    setenv("TERM", "tmux-256color", 1);
    EXPECT_TRUE(backcolourerase()) << "tmux";
    setenv("TERM", "screen", 1);
    setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
    EXPECT_TRUE(backcolourerase()) << "TERM=screen in tmux";
    setenv("STY", "1.pts-0.host", 1);
    EXPECT_FALSE(backcolourerase()) << "tmux and screen";
    setenv("TERM", "tmux-256color", 1);
    EXPECT_FALSE(backcolourerase()) << "tmux and screen";
    for (std::size_t i = 0; i < before.size(); i++) {
        if (before[i].second) setenv(saved[i], before[i].first.c_str(), 1);
        else unsetenv(saved[i]);
    }
}

// The program on a pseudo-terminal.

#ifdef VELMORA_HAVE_TERMINAL

// Every letter a 100 x 100 square: the picture is easy to reason about.
std::string squareletters() {
    std::string dir = scratchfolder(), data = "#26\n";
    for (int i = 0; i < 26; i++) data += "#4 #0 #0 #100 #0 #100 #100 #0 #100\n";
    writefile(dir + "/letters.dat", data);
    return dir;
}

ptyoptions onterminal(const std::string& text, std::vector<std::string> extraenv = {}) {
    return testing::onterminal(text, std::move(extraenv), squareletters());
}

struct Terminal : ::testing::Test {
    ptyprocess p;
    void TearDown() override { closepty(&p); }
};

TEST_F(Terminal, PromptReadablePictureAfterAKeyQuitGivesTheTerminalBack) {
    ptyoptions o = onterminal("HELLO");
    o.env.pop_back();  // no VELMORA_DISPLAY: with no window system the terminal is chosen
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO") && showing(p, "Press a key..."); }))
        << vttext(p.screen);
    EXPECT_EQ(vtrow(p.screen, 0), "Text to rotate :HELLO");
    // The prompt is all there is: its glyphs are not drawn again in the picture.
    pumpfor(&p, 0.1);
    for (int i = 2 * p.screen.cols; i < p.screen.cols * p.screen.rows; i++)
        ASSERT_FALSE(vtlit(p.screen.cells[static_cast<std::size_t>(i)])) << "cell " << i << "\n" << vttext(p.screen);
    EXPECT_TRUE(p.screen.alternate);
    EXPECT_FALSE(p.screen.cursorvisible);
    EXPECT_TRUE(raw(currentsettings(p)));

    // Zoomed to 0.5 the five squares are 50 pixels wide: about 8 x 4 cells
    // each in a 100 x 37 cell picture.
    sendbytes(&p, "iiii");
    ASSERT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Text to rotate") && litcells(p.screen) >= 5 * 20; }))
        << vttext(p.screen);
    pumpfor(&p, 0.3);
    EXPECT_LE(litcells(p.screen), 5 * 50) << vttext(p.screen);
    int marks = 0;
    for (const vtcell& c : p.screen.cells) marks += c.ch >= U'\u2580' && c.ch <= U'\u259f';
    EXPECT_GT(marks, 0) << "no block symbols:\n" << vttext(p.screen);

    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    ASSERT_TRUE(WIFEXITED(p.waitstatus));
    EXPECT_EQ(WEXITSTATUS(p.waitstatus), 0);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
    EXPECT_FALSE(p.screen.alternate);
    EXPECT_TRUE(p.screen.cursorvisible);
    EXPECT_TRUE(p.screen.autowrap);
}

// One frame for every key read: a sequence decoded as several keys, or as
// none, shows in the count.
TEST_F(Terminal, EscapeSequencesArriveAsOneKeyEach) {
    const std::string frames = scratchfolder();
    p = startpty(onterminal("HI", {"VELMORA_FRAMES=" + frames}));
    // The first frame is written as the program waits for the first key.
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HI") && framecount(frames) == 1; }));
    const auto sendandcount = [&](const std::string& bytes, int expected) {
        sendbytes(&p, bytes);
        EXPECT_TRUE(pumpuntil(&p, [&] { return framecount(frames) >= expected; })) << "after " << bytes.substr(1);
        pumpfor(&p, 0.2);  // longer than the Escape wait: nothing more comes
        EXPECT_EQ(framecount(frames), expected) << "after " << bytes.substr(1);
    };
    sendandcount("\x1b[A", 2);
    sendandcount("\x1b", 3);              // a lone Escape, once the wait is over
    sendandcount("\x1b[25~x", 4);         // an unknown sequence is swallowed
    sendandcount("\x1bOP\x1b[1;5Bz", 7);  // three keys in one write
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
    EXPECT_EQ(framecount(frames), 8);  // no wait after q: only the last frame at the end
}

struct ending {
    const char* name;
    std::string bytes;  // written to the terminal
    int sig;            // sent instead, when bytes is empty
    int expected;       // the signal that ends the program
};

void PrintTo(const ending& e, std::ostream* os) { *os << e.name; }

class TerminalEnding : public Terminal, public ::testing::WithParamInterface<ending> {};

// The program ends killed by the signal itself (a shell reports 128 + it:
// 130 for SIGINT, 143 for SIGTERM), with the terminal as it was before.
TEST_P(TerminalEnding, SignalEndsTheProgramAndTheTerminalIsGivenBack) {
    p = startpty(onterminal("HELLO"));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
    sendbytes(&p, "i");
    ASSERT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Text to rotate"); }));
    if (!GetParam().bytes.empty()) sendbytes(&p, GetParam().bytes);
    else kill(p.pid, GetParam().sig);
    ASSERT_TRUE(finishpty(&p));
    ASSERT_TRUE(WIFSIGNALED(p.waitstatus)) << "exit status " << WEXITSTATUS(p.waitstatus);
    EXPECT_EQ(WTERMSIG(p.waitstatus), GetParam().expected);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
    EXPECT_FALSE(p.screen.alternate);
    EXPECT_TRUE(p.screen.cursorvisible);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalEnding,
                         ::testing::Values(ending{"CtrlC", "\x03", 0, SIGINT}, ending{"CtrlBackslash", "\x1c", 0, SIGQUIT},
                                           ending{"Term", "", SIGTERM, SIGTERM}, ending{"Hangup", "", SIGHUP, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started with hangups ignored (nohup), the program reads the end of input
// when the terminal goes, and that is 'q': a normal end.
TEST_F(Terminal, EndOfInputIsQ) {
    ptyoptions o = onterminal("HELLO");
    o.ignored = {SIGHUP};
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
    close(p.master);
    p.master = -1;
    ASSERT_TRUE(finishpty(&p));
    ASSERT_TRUE(WIFEXITED(p.waitstatus)) << "killed by signal " << WTERMSIG(p.waitstatus);
    EXPECT_EQ(WEXITSTATUS(p.waitstatus), 0);
}

TEST_F(Terminal, EscapeSequencesInTheTextReachTheTerminalOnlyAsPlaceholders) {
    p = startpty(onterminal("\x1b]0;pwned\x07HI\x1b[2J\x9b" "31m"));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    EXPECT_EQ(vtrow(p.screen, 0), "Text to rotate :?]0;pwned?HI?[2J?31m");
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_EQ(p.output.find("\x1b]"), std::string::npos);
    EXPECT_EQ(p.output.find('\x07'), std::string::npos);
    EXPECT_EQ(p.output.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(p.output.find("\x9b" "31m"), std::string::npos);
    EXPECT_TRUE(p.screen.commands.empty());
}

TEST_F(Terminal, MissingLettersMessageShowsAfterTheTerminalIsGivenBack) {
    ptyoptions o = onterminal("HELLO");
    o.cwd = scratchfolder();
    o.program = programapart();  // no letters supplied either
    p = startpty(o);
    ASSERT_TRUE(finishpty(&p));
    ASSERT_TRUE(WIFEXITED(p.waitstatus));
    EXPECT_EQ(WEXITSTATUS(p.waitstatus), 20);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
    EXPECT_FALSE(p.screen.alternate);
    EXPECT_TRUE(showing(p, "Gutted! Can't load letters.dat!")) << vttext(p.screen);
}

// A text with more lines than the terminal: the last of them show, as a
// terminal scrolls, so the prompt is always in view.
TEST_F(Terminal, ALongTextKeepsThePromptInView) {
    // "Text to rotate :" and the text are 2,016 characters: 25 full rows of
    // 80 and 16 more, then the prompt; 24 rows show the last 24 of those 27.
    for (const char* form : {"symbols", "sixel"}) {
        ptyoptions o = onterminal(std::string(1990, 'A') + "ENDOFTEXTZ", {std::string("VELMORA_TERMINAL=") + form});
        o.cols = 80, o.rows = 24;
        p = startpty(o);
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << form << "\n" << vttext(p.screen);
        pumpfor(&p, 0.1);
        EXPECT_EQ(vtrow(p.screen, 23), "Press a key...") << form;
        EXPECT_EQ(vtrow(p.screen, 22), "AAAAAAENDOFTEXTZ") << form;
        EXPECT_EQ(vtrow(p.screen, 0), std::string(80, 'A')) << form;
        sendbytes(&p, "q");
        ASSERT_TRUE(finishpty(&p));
        EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0) << form;
        closepty(&p);
        p = {};
    }
}

// The last sixel picture in `bytes` from `from` on, whole; empty when none
// has ended there.
std::string lastsixel(const std::string& bytes, std::size_t from) {
    const std::size_t start = bytes.rfind("\x1bP0;1;0q");
    if (start == std::string::npos || start < from) return "";
    const std::size_t end = bytes.find("\x1b\\", start);
    return end == std::string::npos ? "" : bytes.substr(start, end + 2 - start);
}

std::size_t count(const std::string& bytes, const std::string& part, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t at = bytes.find(part, from); at != std::string::npos; at = bytes.find(part, at + 1)) n++;
    return n;
}

// Thousands of keys at once (a held key over a slow link, a paste): each
// makes its pass, but while more are waiting no picture is drawn for it, so
// the picture of the last one comes soon and is right.
TEST_F(Terminal, ABurstOfKeysShowsOnlyTheNewestPicture) {
    ptyoptions o = onterminal("HELLO", {"VELMORA_TERMINAL=sixel"});
    o.cols = 160, o.rows = 48, o.cellwidth = 10, o.cellheight = 20;  // 1600 x 960 pixels
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); }));
    pumpfor(&p, 0.2);
    std::size_t before = p.output.size();
    sendbytes(&p, "i");
    ASSERT_TRUE(pumpuntil(&p, [&] { return !lastsixel(p.output, before).empty(); }));
    const std::string zoomed = lastsixel(p.output, before);
    before = p.output.size();
    sendbytes(&p, "z");  // another picture shown before the burst
    ASSERT_TRUE(pumpuntil(&p, [&] { return !lastsixel(p.output, before).empty(); }));

    // Shifted right and back 2,500 times, each key a new picture, then
    // zoomed: the view is as after the one "i" only if every key made its
    // pass (a key lost would leave the word 20 units aside).
    std::string burst;
    for (int i = 0; i < 2500; i++) burst += "12";
    burst += "i";
    before = p.output.size();
    ASSERT_TRUE(sendall(&p, "r" + burst));
    ASSERT_TRUE(pumpuntil(&p, [&] { return lastsixel(p.output, before) == zoomed; }, 60))
        << count(p.output, "\x1bP0;1;0q", before) << " pictures";
    pumpfor(&p, 0.2);
    EXPECT_EQ(lastsixel(p.output, before), zoomed);
    const std::size_t pictures = count(p.output, "\x1bP0;1;0q", before);
    EXPECT_LT(pictures, burst.size() / 20) << pictures << " pictures for " << burst.size() + 1 << " keys";

    // And a "q" at the end of such a burst ends the program.
    ASSERT_TRUE(sendall(&p, burst + "q"));
    ASSERT_TRUE(finishpty(&p, 60));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
}

TEST_F(Terminal, ResizeRedrawsForTheNewSize) {
    p = startpty(onterminal("HELLO"));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
    pumpfor(&p, 0.2);
    const std::size_t before = p.output.size();
    winsize ws = {20, 60, 0, 0};
    ioctl(p.master, TIOCSWINSZ, &ws);  // the terminal sends SIGWINCH
    vtscreen small = newvtscreen(60, 20);
    ASSERT_TRUE(pumpuntil(&p, [&] {
        small = newvtscreen(60, 20);
        const std::string redraw = p.output.substr(before);
        vtfeed(&small, redraw.data(), redraw.size());
        return vtrow(small, 0) == "Text to rotate :HELLO";
    }));
    // The picture now is 60 cells wide: nothing is placed beyond that.
    const std::string redraw = p.output.substr(before);
    EXPECT_EQ(redraw.find(";61H"), std::string::npos);
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
}

struct fullline {
    const char* name;
    int cols;
    std::string text;
    std::vector<std::string> rows;  // the top rows as the terminal shows them
};

void PrintTo(const fullline& f, std::ostream* os) { *os << f.name; }

class TerminalFullLine : public Terminal, public ::testing::WithParamInterface<fullline> {};

// A text line as wide as the terminal keeps its last character: with
// autowrap off the cursor stays on the last column, where an erase to the
// end of the line would take it.
TEST_P(TerminalFullLine, KeepsItsLastCharacter) {
    ptyoptions o = onterminal(GetParam().text, {"VELMORA_TERMINAL=symbols"});  // nothing asked
    o.cols = GetParam().cols;
    o.rows = 12;
    p = startpty(o);
    const std::vector<std::string>& rows = GetParam().rows;
    EXPECT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    pumpfor(&p, 0.1);
    for (std::size_t i = 0; i < rows.size(); i++) EXPECT_EQ(vtrow(p.screen, static_cast<int>(i)), rows[i]);
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
}

const std::string sixtyfour = std::string(32, 'A') + std::string(32, 'B');

INSTANTIATE_TEST_SUITE_P(
    Widths, TerminalFullLine,
    ::testing::Values(fullline{"NarrowPane", 18, "HELLO", {"Text to rotate :HE", "LLO", "Press a key..."}},
                      fullline{"EightyColumns", 80, sixtyfour, {"Text to rotate :" + sixtyfour}},
                      fullline{"OneShort", 80, sixtyfour.substr(1), {"Text to rotate :" + sixtyfour.substr(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct localecase {
    const char* name;
    std::vector<std::string> env;  // the locale settings, and any other
    bool utf8;                     // symbols beyond ASCII expected
};

void PrintTo(const localecase& c, std::ostream* os) { *os << c.name; }

class TerminalLocale : public Terminal, public ::testing::WithParamInterface<localecase> {};

bool beyondascii(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
}

// Symbols beyond ASCII only where the locale's character set is UTF-8.
TEST_P(TerminalLocale, SymbolsInTheLocalesCharacterSet) {
    ptyoptions o = onterminal("HELLO", {"VELMORA_TERMINAL=symbols"});
    o.env.erase(std::remove(o.env.begin(), o.env.end(), "LANG=C.UTF-8"), o.env.end());
    o.env.insert(o.env.begin(), GetParam().env.begin(), GetParam().env.end());  // found first
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    const std::size_t before = p.output.size();
    // Turned, so that the square letters' edges cross cells whichever
    // pictures of the burst are drawn.
    sendbytes(&p, "iiiiz");
    ASSERT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Text to rotate") && litcells(p.screen) >= 5 * 20; }))
        << vttext(p.screen);
    pumpfor(&p, 0.3);
    const std::string drawn = p.output.substr(before);
    EXPECT_EQ(beyondascii(drawn), GetParam().utf8);
    if (!GetParam().utf8) {
        EXPECT_NE(drawn.find_first_of("\".", 0), std::string::npos) << "no ASCII marks";
    }
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TerminalLocale,
    ::testing::Values(localecase{"NoLocale", {}, false}, localecase{"LangC", {"LANG=C"}, false},
                      localecase{"LcAllPosix", {"LANG=C.UTF-8", "LC_ALL=POSIX"}, false},
                      localecase{"CtypeCOverUtf8Lang", {"LANG=C.UTF-8", "LC_CTYPE=C"}, false},
                      localecase{"LcAllUtf8", {"LANG=C", "LC_ALL=C.UTF-8"}, true},
                      localecase{"Utf8LocaleNotOnThisMachine", {"LANG=xx_XX.UTF-8"}, true},
                      localecase{"OtherSetNotOnThisMachine", {"LANG=xx_XX.ISO-8859-1"}, false},
                      localecase{"AsciiAskedForInUtf8", {"LANG=C.UTF-8", "VELMORA_TERMINAL=ascii"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Terminal, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
    ptyoptions o = onterminal("HELLO");
    o.jobcontrol = true;
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
    sendbytes(&p, "\x1a");  // Ctrl-Z
    ASSERT_TRUE(pumpuntil(&p, [&] { return processstate(p.program) == 'T'; }));
    pumpfor(&p, 0.1);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
    EXPECT_FALSE(p.screen.alternate);

    kill(p.program, SIGCONT);
    ASSERT_TRUE(pumpuntil(&p, [&] { return p.screen.alternate && showing(p, "Text to rotate :HELLO"); }))
        << vttext(p.screen);
    EXPECT_TRUE(raw(currentsettings(p)));
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
}

TEST_F(Terminal, ForcedPictureFormsDrawInTheirOwnSequences) {
    for (const auto& [form, introducer] : {std::pair<std::string, std::string>{"sixel", "\x1bP"}, {"kitty", "\x1b_Ga=T"}}) {
        ptyprocess run = startpty(onterminal("HI", {"VELMORA_TERMINAL=" + form}));
        const std::string& wanted = introducer;  // clang 14 cannot capture a structured binding
        EXPECT_TRUE(pumpuntil(&run, [&] { return run.output.find(wanted) != std::string::npos; })) << form;
        EXPECT_TRUE(showing(run, "Text to rotate :HI")) << form;
        sendbytes(&run, "q");
        EXPECT_TRUE(finishpty(&run));
        EXPECT_TRUE(WIFEXITED(run.waitstatus) && WEXITSTATUS(run.waitstatus) == 0) << form;
        EXPECT_TRUE(samesettings(currentsettings(run), run.before)) << form;
        closepty(&run);
    }
}

TEST_F(Terminal, AnUnknownFormIsAGraphicsError) {
    p = startpty(onterminal("HI", {"VELMORA_TERMINAL=pixels"}));
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press any key to halt:"); })) << vttext(p.screen);
    EXPECT_TRUE(showing(p, "VELMORA_TERMINAL names no picture form; use symbols, sixel or kitty"));
    sendbytes(&p, "x");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 1);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
}

#endif

}  // namespace
}  // namespace velmora
