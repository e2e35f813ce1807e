// The terminal given back on every way out: every signal that ends the
// program, a terminal that stops reading, Ctrl-Z where no stop can happen,
// the halt prompt; and terminals of any size, or of none.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

namespace velmora {
namespace {

using namespace velmora::testing;

#ifdef VELMORA_HAVE_TERMINAL

void expectgivenback(const ptyprocess& p, const std::string& what) {
    EXPECT_TRUE(samesettings(currentsettings(p), p.before)) << what;
    EXPECT_FALSE(p.screen.alternate) << what;
    EXPECT_TRUE(p.screen.cursorvisible) << what;
}

// Waits for the process without reading the terminal; false after `seconds`.
bool endswithin(ptyprocess* p, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (waitpid(p->pid, &p->waitstatus, WNOHANG) == p->pid) {
            p->exited = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Bytes the program has not read yet from its terminal.
int unreadinput(const ptyprocess& p) {
    int unread = 0;
    ioctl(p.slave, FIONREAD, &unread);
    return unread;
}

// Nobody reading the output, keys sent one at a time a little apart (keys
// already waiting draw no picture), until the program sleeps with a key
// unread and output unread: it is blocked writing a picture.
bool blockedwriting(ptyprocess* p) {
    const auto stuck = [p] {
        int unread = 0;
        ioctl(p->master, FIONREAD, &unread);
        return unread > 0 && unreadinput(*p) > 0 && processstate(p->program) == 'S';
    };
    for (int key = 0; key < 2000; key++) {
        sendbytes(p, "i");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stuck()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (stuck()) return true;
        }
    }
    return false;
}

// A field of a running process's status in /proc ("VmHWM:"...), what
// follows its name; empty when not there.
std::string statusfield(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return line.substr(name.size());
    return "";
}

// Peak resident memory of a running process, in kB (0 when not known).
long peakmemory(pid_t pid) {
    const std::string kb = statusfield(pid, "VmHWM:");
    return kb.empty() ? 0 : std::stol(kb);
}

// The signals a running process holds off: bit n - 1 for signal n.
uint64_t blockedsignals(pid_t pid) {
    const std::string mask = statusfield(pid, "SigBlk:");
    return mask.empty() ? 0 : std::stoull(mask, nullptr, 16);
}

struct TerminalSession : ::testing::Test {
    ptyprocess p;
    void TearDown() override { closepty(&p); }

    void startshowing(const ptyoptions& o) {
        p = startpty(o);
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); })) << vttext(p.screen);
        sendbytes(&p, "i");
        ASSERT_TRUE(pumpuntil(&p, [&] { return !showing(p, "Text to rotate"); }));
    }
};

struct killing {
    const char* name;
    int sig;
};

void PrintTo(const killing& k, std::ostream* os) { *os << k.name; }

class TerminalKilled : public TerminalSession, public ::testing::WithParamInterface<killing> {};

// Every signal whose default ends the program ends it by that signal (a shell
// shows 128 + n), with the terminal given back first.
TEST_P(TerminalKilled, EndsByTheSignalWithTheTerminalGivenBack) {
    startshowing(onterminal("HELLO"));
    const int sig = GetParam().sig;
    kill(p.program, sig);
    ASSERT_TRUE(finishpty(&p));
    ASSERT_TRUE(WIFSIGNALED(p.waitstatus)) << "exit status " << WEXITSTATUS(p.waitstatus);
    EXPECT_EQ(WTERMSIG(p.waitstatus), sig);
    expectgivenback(p, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalKilled,
    ::testing::Values(killing{"USR1", SIGUSR1}, killing{"USR2", SIGUSR2}, killing{"ALRM", SIGALRM},
                      killing{"PIPE", SIGPIPE}, killing{"XCPU", SIGXCPU}, killing{"XFSZ", SIGXFSZ},
                      killing{"VTALRM", SIGVTALRM}, killing{"PROF", SIGPROF}, killing{"ABRT", SIGABRT},
                      killing{"SEGV", SIGSEGV}, killing{"BUS", SIGBUS}, killing{"FPE", SIGFPE},
                      killing{"ILL", SIGILL}, killing{"TRAP", SIGTRAP}, killing{"SYS", SIGSYS},
                      killing{"IO", SIGIO}, killing{"PWR", SIGPWR}, killing{"TERM", SIGTERM},
                      killing{"HUP", SIGHUP}, killing{"INT", SIGINT}, killing{"QUIT", SIGQUIT},
                      killing{"RTMIN", SIGRTMIN}, killing{"RTMAX", SIGRTMAX}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal stops reading while the program writes pictures: a signal
// still ends it at once, the settings given back (the sequences it cannot
// take are dropped).
TEST_F(TerminalSession, EndsAtOnceWhenTheTerminalStopsReading) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ptyoptions o = onterminal("HELLO", {"VELMORA_TERMINAL=sixel"});
        o.cols = 300, o.rows = 100;
        p = startpty(o);
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
        // Many keys, many pictures, nobody reading: the program blocks writing.
        ASSERT_TRUE(blockedwriting(&p));
        kill(p.program, sig);
        ASSERT_TRUE(endswithin(&p, 1.0)) << "still running a second after signal " << sig;
        ASSERT_TRUE(WIFSIGNALED(p.waitstatus));
        EXPECT_EQ(WTERMSIG(p.waitstatus), sig);
        EXPECT_TRUE(samesettings(currentsettings(p), p.before)) << sig;
        closepty(&p);
        p = {};
    }
}

// Started as the leader of its own session, the program's process group is
// orphaned: Ctrl-Z cannot stop it, and it takes the terminal back at once.
TEST_F(TerminalSession, CtrlZWhereNoStopCanHappenKeepsTheTerminal) {
    startshowing(onterminal("HELLO"));
    pumpfor(&p, 0.2);
    const std::size_t before = p.output.size();
    sendbytes(&p, "\x1a");
    pumpfor(&p, 0.5);
    EXPECT_NE(processstate(p.program), 'T');
    EXPECT_TRUE(raw(currentsettings(p)));
    EXPECT_TRUE(p.screen.alternate);
    EXPECT_FALSE(p.screen.cursorvisible);
    // Drawn whole again: the screen cleared and the picture after it.
    EXPECT_NE(p.output.find("\x1b[J", before), std::string::npos);
    sendbytes(&p, "q");  // read as a key at once, no Enter needed
    ASSERT_TRUE(finishpty(&p, 5));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
    expectgivenback(p, "after q");
}

// Stopped by Ctrl-Z, the program holds off the signals that end it until
// it has taken the terminal again, at every stop alike.
TEST_F(TerminalSession, EveryStopHoldsOffTheEndingSignals) {
    ptyoptions o = onterminal("HELLO");
    o.jobcontrol = true;
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
    for (int stop = 1; stop <= 2; stop++) {
        sendbytes(&p, "\x1a");
        ASSERT_TRUE(pumpuntil(&p, [&] { return processstate(p.program) == 'T'; })) << "stop " << stop;
        const uint64_t blocked = blockedsignals(p.program);
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
            EXPECT_TRUE(blocked >> (sig - 1) & 1) << "stop " << stop << ", signal " << sig;
        kill(p.program, SIGCONT);
        ASSERT_TRUE(pumpuntil(&p, [&] { return p.screen.alternate && showing(p, "Text to rotate :HELLO"); }))
            << "stop " << stop << ": " << vttext(p.screen);
    }
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0);
    expectgivenback(p, "after q");
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return out;
}

// Ctrl-Z while a picture is being written: the rest of it never reaches the
// normal screen; after fg it is drawn whole on the alternate screen (in
// kitty, after an empty last chunk that ends the cut one).
TEST_F(TerminalSession, APictureCutBySuspendIsDroppedAndDrawnWholeOnReturn) {
    for (const std::string form : {"sixel", "kitty"}) {
        ptyoptions o = onterminal("HELLO", {"VELMORA_TERMINAL=" + form});
        o.cols = 300, o.rows = 100;
        o.jobcontrol = true;
        p = startpty(o);
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }));
        winsize ws = {100, 300, 300 * 8, 100 * 16};  // large pictures
        ioctl(p.master, TIOCSWINSZ, &ws);
        pumpfor(&p, 0.3);
        ASSERT_TRUE(blockedwriting(&p)) << form;  // nobody reading: the program blocks in a picture
        const std::size_t before = p.output.size();
        sendbytes(&p, "\x1a");
        ASSERT_TRUE(pumpuntil(&p, [&] { return processstate(p.program) == 'T'; })) << form;
        pumpfor(&p, 0.3);
        const std::size_t given = p.output.rfind("\x1b[?1049l");
        ASSERT_NE(given, std::string::npos) << form;
        ASSERT_GT(given, before) << form;
        EXPECT_FALSE(p.screen.alternate) << form;
        kill(p.program, SIGCONT);
        ASSERT_TRUE(pumpuntil(&p, [&] { return p.output.find("\x1b[?1049h", given) != std::string::npos; }));
        pumpfor(&p, 0.5);
        const std::size_t taken = p.output.find("\x1b[?1049h", given);
        // Between giving the terminal back (the normal screen, the cursor
        // shown) and taking it again: nothing.
        EXPECT_EQ(taken - given, std::strlen("\x1b[?1049l\x1b[?25h")) << form << ": " << printable(p.output.substr(given, 100));
        // Then the screen cleared and a whole picture.
        const std::size_t cleared = p.output.find("\x1b[J", taken);
        ASSERT_NE(cleared, std::string::npos) << form;
        if (form == "sixel") {
            const std::size_t sixel = p.output.find("\x1bP0;1;0q", cleared);
            ASSERT_NE(sixel, std::string::npos);
            EXPECT_NE(p.output.find("\x1b\\", sixel), std::string::npos);
        } else {
            const std::size_t ended = p.output.find("\x1b_Gm=0,q=2;\x1b\\", cleared);
            const std::size_t picture = p.output.find("\x1b_Ga=T", cleared);
            ASSERT_NE(ended, std::string::npos);
            ASSERT_NE(picture, std::string::npos);
            EXPECT_LT(ended, picture);
            EXPECT_NE(p.output.find("m=0;", picture), std::string::npos);
        }
        sendbytes(&p, "q");
        ASSERT_TRUE(finishpty(&p)) << form;
        EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 0) << form;
        expectgivenback(p, form + ", after q");
        closepty(&p);
        p = {};
    }
}

// A terminal without an alternate screen, as Emacs's term is: TERM names
// an entry that has none (compiled with tic into a TERMINFO of the test's
// own), and the terminal ignores the sequences for it.
ptyoptions withoutalternatescreen() {
    const std::string folder = scratchfolder();
    writefile(folder + "/eterm-color.src",
              "eterm-color|a terminal without an alternate screen,\n"
              "\tam, mir, xenl, cols#80, lines#24, colors#8, pairs#64,\n"
              "\tbel=^G, bold=\\E[1m, clear=\\E[H\\E[J, cr=\\r, cub1=^H, cud1=\\n,\n"
              "\tcup=\\E[%i%p1%d;%p2%dH, ed=\\E[J, el=\\E[K, home=\\E[H, ind=\\n,\n"
              "\top=\\E[39;49m, setab=\\E[%p1%{40}%+%dm, setaf=\\E[%p1%{30}%+%dm, sgr0=\\E[m,\n");
    runoptions compile;
    compile.program = "/usr/bin/tic";
    compile.args = {"-x", "-o", folder + "/terminfo", folder + "/eterm-color.src"};
    const runresult compiled = run(compile);
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    ptyoptions o = onterminal("HELLO");
    o.env.insert(o.env.begin(), {"TERM=eterm-color", "TERMINFO=" + folder + "/terminfo"});  // found first
    o.alternatescreen = false;
    o.cols = 60, o.rows = 20;
    return o;
}

struct wayout {
    const char* name;
    std::string key;  // typed: q, Ctrl-C, Ctrl-\ ...
    int sig;          // or sent; 0: none
};

void PrintTo(const wayout& w, std::ostream* os) { *os << w.name; }

class TerminalWithoutAlternateScreen : public TerminalSession, public ::testing::WithParamInterface<wayout> {};

// Without an alternate screen nothing of the picture stays after the
// program, however it ends, and the shell goes on at the top of a clear
// screen: its prompt is all there is.
TEST_P(TerminalWithoutAlternateScreen, NothingOfThePictureStays) {
    startshowing(withoutalternatescreen());
    sendbytes(&p, "iiiiii");  // nearer
    ASSERT_TRUE(pumpuntil(&p, [&] { return litcells(p.screen) > 20; })) << vttext(p.screen);
    EXPECT_FALSE(p.screen.alternate);
    if (!GetParam().key.empty()) sendbytes(&p, GetParam().key);
    if (GetParam().sig) kill(p.program, GetParam().sig);
    ASSERT_TRUE(finishpty(&p));
    EXPECT_EQ(litcells(p.screen), 0) << vttext(p.screen);
    vtfeed(&p.screen, "prompt>", 7);
    EXPECT_EQ(vttext(p.screen).find_first_not_of('\n', 7), std::string::npos) << vttext(p.screen);
    EXPECT_EQ(vtrow(p.screen, 0), "prompt>") << vttext(p.screen);
    EXPECT_TRUE(samesettings(currentsettings(p), p.before));
    EXPECT_TRUE(p.screen.cursorvisible);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalWithoutAlternateScreen,
                         ::testing::Values(wayout{"Quit", "q", 0}, wayout{"CtrlC", "\x03", 0},
                                           wayout{"CtrlBackslash", "\x1c", 0}, wayout{"Term", "", SIGTERM},
                                           wayout{"Hup", "", SIGHUP}, wayout{"Segv", "", SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z there too leaves a clear screen to the shell; after fg the
// picture is drawn again.
TEST_F(TerminalSession, WithoutAnAlternateScreenASuspensionLeavesNoPicture) {
    ptyoptions o = withoutalternatescreen();
    o.jobcontrol = true;
    startshowing(o);
    sendbytes(&p, "iiiiii");
    ASSERT_TRUE(pumpuntil(&p, [&] { return litcells(p.screen) > 20; })) << vttext(p.screen);
    sendbytes(&p, "\x1a");
    ASSERT_TRUE(pumpuntil(&p, [&] { return processstate(p.program) == 'T'; }));
    pumpfor(&p, 0.3);
    EXPECT_EQ(litcells(p.screen), 0) << vttext(p.screen);
    kill(p.program, SIGCONT);
    EXPECT_TRUE(pumpuntil(&p, [&] { return litcells(p.screen) > 20; })) << vttext(p.screen);
    sendbytes(&p, "q");
    ASSERT_TRUE(finishpty(&p));
    EXPECT_EQ(litcells(p.screen), 0) << vttext(p.screen);
}

// Emacs's M-x term as people use it: its own eterm-color entry (no
// alternate screen), the program run in it, the shell's next line after.
TEST_F(TerminalSession, InEmacsTermNothingOfThePictureStays) {
    const std::string emacs = findprogram("emacs");
    if (emacs.empty()) GTEST_SKIP() << "emacs is not installed";
    const std::string folder = scratchfolder();
    writefile(folder + "/run.sh", "cd " + folderwithletters() + " && " + VELMORA_BIN +
                                      " HELLO; echo \"ended $?\"; sleep 30\n");
    chmod((folder + "/run.sh").c_str(), 0700);
    writefile(folder + "/term.el", "(menu-bar-mode -1)\n(setq inhibit-startup-screen t)\n(term \"" + folder +
                                       "/run.sh\")\n(delete-other-windows)\n");
    ptyoptions o = onterminal("");
    o.program = emacs;
    o.args = {"-nw", "-Q", "-l", folder + "/term.el"};
    o.env.insert(o.env.begin(), {"HOME=" + folder, "SHELL=/bin/sh"});
    o.cols = 60, o.rows = 20;
    p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); }, 20)) << vttext(p.screen);
    sendbytes(&p, "iiiiiii");
    ASSERT_TRUE(pumpuntil(&p, [&] { return litcells(p.screen) > 20; })) << vttext(p.screen);
    sendbytes(&p, "q");
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "ended 0"); })) << vttext(p.screen);
    pumpfor(&p, 0.3);
    EXPECT_EQ(vtrow(p.screen, 0), "ended 0") << vttext(p.screen);
    for (int row = 1; row < p.screen.rows - 2; row++) EXPECT_EQ(vtrow(p.screen, row), "") << vttext(p.screen);
    kill(p.pid, SIGKILL);
}

// The halt prompt reads its key raw: a signal there puts the settings back.
TEST_F(TerminalSession, SignalAtTheHaltPromptGivesTheSettingsBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        p = startpty(onterminal("HI", {"VELMORA_TERMINAL=unknown"}));
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press any key to halt:"); })) << vttext(p.screen);
        pumpfor(&p, 0.1);
        ASSERT_FALSE(samesettings(currentsettings(p), p.before));  // the prompt's raw mode
        kill(p.program, sig);
        ASSERT_TRUE(finishpty(&p));
        ASSERT_TRUE(WIFSIGNALED(p.waitstatus));
        EXPECT_EQ(WTERMSIG(p.waitstatus), sig);
        EXPECT_TRUE(samesettings(currentsettings(p), p.before)) << sig;
        closepty(&p);
        p = {};
    }
}

// A terminal of 10,000 x 10,000 cells: every form draws, ends normally and
// stays small, the picture bounded.
TEST_F(TerminalSession, AHugeTerminalStaysSmall) {
    for (const char* form : {"symbols", "sixel", "kitty"}) {
        p = startpty(onterminal("HELLO", {std::string("VELMORA_TERMINAL=") + form}));
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate :HELLO"); })) << form;
        winsize huge = {10000, 10000, 0, 0};
        ioctl(p.master, TIOCSWINSZ, &huge);
        pumpfor(&p, 0.3);
        const std::size_t before = p.output.size();
        sendbytes(&p, "iz");
        ASSERT_TRUE(pumpuntil(&p, [&] { return p.output.size() > before + 500; })) << form;
        pumpfor(&p, 0.5);
        const long peak = peakmemory(p.program);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 100 * 1024) << form << ": " << peak << " kB";
        sendbytes(&p, "q");
        ASSERT_TRUE(finishpty(&p)) << form;
        ASSERT_TRUE(WIFEXITED(p.waitstatus)) << form << " killed by " << WTERMSIG(p.waitstatus);
        EXPECT_EQ(WEXITSTATUS(p.waitstatus), 0) << form;
        closepty(&p);
        p = {};
    }
}

// TERM=dumb (or no TERM) takes no escape sequences: chosen automatically the
// terminal is passed by; asked for, it says why not.
TEST_F(TerminalSession, ATerminalWithoutEscapeSequencesGetsNoTerminalDisplay) {
    for (const std::string term : {"TERM=dumb", "TERM="}) {
        ptyoptions o = onterminal("HI");
        o.env = {term, "LANG=C.UTF-8"};
        p = startpty(o);
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press any key to halt:"); })) << vttext(p.screen);
        EXPECT_TRUE(showing(p, "no window system or terminal to draw on")) << vttext(p.screen);
        sendbytes(&p, "x");
        ASSERT_TRUE(finishpty(&p));
        EXPECT_EQ(p.output.find("\x1b[?1049h"), std::string::npos) << term;
        closepty(&p);

        o.env.push_back("VELMORA_DISPLAY=terminal");
        p = startpty(o);
        ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Press any key to halt:"); })) << vttext(p.screen);
        EXPECT_TRUE(showing(p, "needs a terminal that takes escape sequences")) << vttext(p.screen);
        sendbytes(&p, "x");
        ASSERT_TRUE(finishpty(&p));
        EXPECT_TRUE(WIFEXITED(p.waitstatus) && WEXITSTATUS(p.waitstatus) == 1);
        EXPECT_EQ(p.output.find("\x1b[?1049h"), std::string::npos) << term;
        closepty(&p);
        p = {};
    }
}

#endif

}  // namespace
}  // namespace velmora
