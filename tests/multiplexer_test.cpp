// The terminal display inside real terminal multiplexers, tmux and GNU
// screen, as people run it. Each multiplexer runs on a pseudo-terminal of
// its own, read through libvterm as the terminal outside, with a socket and
// configuration of its own in a scratch folder, and runs the program as
// its one window's command; the screen outside is what a person sees.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/termanswers.h"
#include "tests/support/xserver.h"

namespace velmora {
namespace {

using namespace velmora::testing;

#ifdef VELMORA_HAVE_TERMINAL

struct multiplexer {
    const char* name;
    const char* program;
    int statusrows;  // rows the multiplexer keeps for itself
};

void PrintTo(const multiplexer& m, std::ostream* os) { *os << m.name; }

// The application program commands' title, where each multiplexer shows
// it: tmux as the pane's title, screen as the window's hard status, which
// the caption line here shows between brackets.
constexpr multiplexer multiplexers[] = {{"Tmux", "tmux", 0}, {"Screen", "screen", 1}};

struct Multiplexer : ::testing::TestWithParam<multiplexer> {
    std::string folder;  // the socket, the configuration, HOME
    ptyprocess p;
    std::string tmuxconf = "set -g status off\n";
    int cellwidth = 0, cellheight = 0;  // pixels of a cell the terminal outside reports

    void SetUp() override {
        if (findprogram(GetParam().program).empty()) GTEST_SKIP() << GetParam().program << " is not installed";
        folder = scratchfolder();
    }
    // Ends the multiplexer's server too, which outlives a client killed
    // by a failed test.
    void TearDown() override {
        closepty(&p);
        if (folder.empty()) return;
        if (GetParam().program == std::string("tmux")) {
            tmux({"kill-server"});
        } else {
            runoptions o;
            o.program = findprogram("screen");
            o.args = {"-S", "velmora", "-X", "quit"};
            o.env = environment();
            o.timeoutseconds = 10;
            run(o);
        }
    }

    std::vector<std::string> environment() const {
        return {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + folder, "SHELL=/bin/sh",
                "VELMORA_DISPLAY=terminal", "TMUX_TMPDIR=" + folder, "SCREENDIR=" + folder + "/screens",
                "SYSSCREENRC=/dev/null"};
    }

    runresult tmux(std::vector<std::string> args) const {
        runoptions o;
        o.program = findprogram("tmux");
        o.args = {"-S", folder + "/socket"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = environment();
        o.timeoutseconds = 10;
        return run(o);
    }

    // The multiplexer on a terminal of cols x rows, running `velmora text`
    // in a folder with the project's letters; tmux may run another command.
    void start(const std::string& text, int cols, int rows, std::string tmuxcommand = "") {
        if (tmuxcommand.empty()) tmuxcommand = std::string(VELMORA_BIN) + " " + text;
        ptyoptions o;
        o.cwd = folderwithletters();
        o.cols = cols, o.rows = rows;
        o.cellwidth = cellwidth, o.cellheight = cellheight;
        o.env = environment();
        o.program = findprogram(GetParam().program);
        if (o.program.find("tmux") != std::string::npos) {
            writefile(folder + "/tmux.conf", tmuxconf);
            o.args = {"-S", folder + "/socket", "-f", folder + "/tmux.conf", "new-session", "-c", o.cwd, tmuxcommand};
        } else {
            mkdir((folder + "/screens").c_str(), 0700);
            writefile(folder + "/screenrc", "startup_message off\ncaption always \"[%h]\"\n");
            o.args = {"-c", folder + "/screenrc", "-S", "velmora", VELMORA_BIN, text};
        }
        p = startpty(o);
    }

    void quit() {
        sendbytes(&p, "q");
        ASSERT_TRUE(finishpty(&p)) << vttext(p.screen);
        EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
    }

    // The title the multiplexer shows for the program's window.
    std::string title() {
        if (GetParam().program == std::string("tmux")) return tmux({"display-message", "-p", "#{pane_title}"}).out;
        return vtrow(p.screen, p.screen.rows - 1);
    }
};

// The last column of a full text line stays: a pane 18 columns wide shows
// the prompt on two lines, every character there.
TEST_P(Multiplexer, AFullTextLineKeepsItsLastCharacter) {
    start("HELLO", 18, 12);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    pumpfor(&p, 0.2);
    EXPECT_EQ(vtrow(p.screen, 0), "Text to rotate :HE") << vttext(p.screen);
    EXPECT_EQ(vtrow(p.screen, 1), "LLO") << vttext(p.screen);
    quit();
}

bool light(int rgb) { return (rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff) >= 3 * 128; }

// Whether a cell looks light on a terminal whose own colours are xterm's,
// black on white: its background, or a mark in a light colour.
bool lookslight(const vtcell& c) {
    const bool mark = c.ch != U' ' && c.ch != U'\u2800';
    return light(c.bg < 0 ? 0xffffff : c.bg) || (mark && light(c.fg < 0 ? 0 : c.fg));
}

// The picture comes out as it does straight on a terminal of the window's
// size: the same cells light. (GNU screen erases in the terminal's own
// background, not in the colour set, unless told otherwise: there a black
// erased would show white.)
TEST_P(Multiplexer, ThePictureAsOnTheTerminalItself) {
    const int cols = 60, rows = 24 + GetParam().statusrows;
    const std::string keys = "iiiiiiizc";
    ptyoptions direct = onterminal("HELLO", {"VELMORA_TERMINAL=symbols"});
    direct.cols = cols, direct.rows = 24;
    ptyprocess plain = startpty(direct);
    ASSERT_TRUE(pumpuntil(&plain, [&] { return showing(plain, "Press a key..."); })) << vttext(plain.screen);
    sendbytes(&plain, keys);
    ASSERT_TRUE(pumpuntil(&plain, [&] { return !showing(plain, "Press a key..."); }));
    pumpfor(&plain, 0.5);

    start("HELLO", cols, rows);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    sendbytes(&p, keys);
    ASSERT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Press a key..."); }));
    pumpfor(&p, 0.5);
    int both = 0, either = 0;
    for (int row = 0; row < 24; row++)
        for (int col = 0; col < cols; col++) {
            const bool a = lookslight(plain.screen.cells[static_cast<std::size_t>(row * cols + col)]);
            const bool b = lookslight(p.screen.cells[static_cast<std::size_t>(row * cols + col)]);
            both += a && b, either += a || b;
        }
    ASSERT_GT(either, 100) << vttext(plain.screen);
    EXPECT_GE(static_cast<double>(both) / either, 0.95) << vttext(p.screen) << "\nstraight on the terminal:\n"
                                                        << vttext(plain.screen);
    sendbytes(&plain, "q");
    EXPECT_TRUE(finishpty(&plain));
    closepty(&plain);
    quit();
}

// The program's questions leave no title behind, neither while it runs nor
// after it ended (the multiplexer kept running for that).
TEST_P(Multiplexer, TheQuestionsBecomeNoTitle) {
    start("HELLO", 60, 20);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    pumpfor(&p, 0.3);
    EXPECT_EQ(title().find("Gi="), std::string::npos) << title();
    EXPECT_EQ(vttext(p.screen).find("Gi="), std::string::npos) << vttext(p.screen);
    for (const std::string& command : p.screen.commands) EXPECT_EQ(command.find("Gi="), std::string::npos) << command;
    quit();
}

// tmux lists sixel in its device attributes whatever the terminal it draws
// on shows (tmux 3.4 and later, built with sixel), and draws a sixel only
// where that terminal has sixel and says its cells' size in pixels: the
// program asks tmux what its client has. The program runs on a terminal of
// the test's whose answers say sixel, as tmux's do, with TMUX naming a real
// tmux server whose one client is this test's terminal outside.
TEST_P(Multiplexer, SixelInsideTmuxOnlyWhereTheTerminalOutsideShowsIt) {
    if (GetParam().program != std::string("tmux")) GTEST_SKIP() << "GNU screen shows no sixel";
    struct outside {
        const char* name;
        bool sixel;         // said to have sixel
        int cellwidth;      // pixels, 0: not said
        bool sixelshown;
    };
    std::string nosixel;
    for (const outside& o : {outside{"no sixel", false, 10, false}, outside{"sixel, no pixel size", true, 0, false},
                             outside{"sixel and its pixel size", true, 10, true}}) {
        SCOPED_TRACE(std::string("the terminal outside has ") + o.name);
        tmuxconf = "set -g status off\n";
        if (o.sixel) tmuxconf += "set -as terminal-features ',xterm*:sixel'\n";
        cellwidth = o.cellwidth, cellheight = 2 * o.cellwidth;
        start("", 60, 20, "sleep 60");
        std::string features;
        ASSERT_TRUE(pumpuntil(&p, [&] {
            return !(features = tmux({"list-clients", "-F", "#{client_termfeatures}"}).out).empty();
        }));
        if (o.sixel && features.find("sixel") == std::string::npos) {
            nosixel = tmux({"-V"}).out;
            nosixel.erase(nosixel.find_last_not_of('\n') + 1);
        } else {
            ptyprocess inside = startpty(onterminal("HELLO", {"TMUX=" + folder + "/socket,1,0", "TMUX_PANE=%0"}));
            EXPECT_GT(answerqueries(&inside, xtermvt340), 0);
            EXPECT_TRUE(pumpuntil(&inside, [&] { return showing(inside, "Press a key..."); })) << vttext(inside.screen);
            sendbytes(&inside, "i");
            pumpfor(&inside, 0.5);
            EXPECT_EQ(inside.output.find("\x1bP0;1;0q") != std::string::npos, o.sixelshown)
                << "the client's features: " << features << vttext(inside.screen);
            if (!o.sixelshown) {
                EXPECT_GT(litcells(inside.screen), 20) << vttext(inside.screen);
            }
            sendbytes(&inside, "q");
            EXPECT_TRUE(finishpty(&inside));
            closepty(&inside);
        }
        tmux({"kill-server"});
        closepty(&p);
        // The next case's client must not find this server still ending
        // on the same socket (under load it did, and ended at once).
        bool ended = tmux({"list-sessions"}).status != 0;
        for (int n = 0; n < 100 && !ended; n++) {
            pause(0.05);
            ended = tmux({"list-sessions"}).status != 0;
        }
        EXPECT_TRUE(ended) << "the tmux server is still there";
    }
    if (!nosixel.empty()) GTEST_SKIP() << "this tmux (" << nosixel << ") shows sixel on no terminal";
}

// Where the terminal outside shows sixel, the program inside tmux draws
// sixel, and tmux draws it on that terminal.
TEST_P(Multiplexer, SixelThroughTmux) {
    if (GetParam().program != std::string("tmux")) GTEST_SKIP() << "GNU screen shows no sixel";
    tmuxconf += "set -as terminal-features ',xterm*:sixel'\n";
    cellwidth = 10, cellheight = 20;
    start("HELLO", 60, 20);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press a key..."); })) << vttext(p.screen);
    const std::string features = tmux({"list-clients", "-F", "#{client_termfeatures}"}).out;
    if (features.find("sixel") == std::string::npos) GTEST_SKIP() << "this tmux shows sixel on no terminal";
    const std::size_t before = p.output.size();
    sendbytes(&p, "i");
    ASSERT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Press a key..."); })) << vttext(p.screen);
    EXPECT_TRUE(pumpuntil(&p, [&] {
        const std::size_t at = p.output.find("\x1bP", before);
        return at != std::string::npos && p.output.find('q', at) != std::string::npos;
    }, 3)) << "no sixel from tmux";
    quit();
}

INSTANTIATE_TEST_SUITE_P(Real, Multiplexer, ::testing::ValuesIn(multiplexers),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace velmora
