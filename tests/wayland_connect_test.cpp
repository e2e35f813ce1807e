// How the window starts on Wayland when the compositor cannot be talked to:
// a compositor that does not answer (stopped) is passed by for X in the
// choice and named when the window is asked for; a connection handed down
// (WAYLAND_SOCKET) that is no open socket is named as such.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>

#include "tests/support/compositor.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

using namespace velmora::testing;

namespace {

#ifdef VELMORA_HAVE_WINDOW

const std::string said = "We've got a crappy GFX error\nAnd it looks like: ";

// A compositor stopped as SIGSTOP stops it, for as long as this lives: its
// socket still takes connections, and nothing is answered.
struct stopped {
    pid_t pid;
    explicit stopped(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
    ~stopped() { kill(pid, SIGCONT); }
};

// `velmora HELLO` asked for the window, with these settings only.
runresult windowaskedwith(std::vector<std::string> env) {
    env.push_back("VELMORA_DISPLAY=window");
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = env;
    o.timeoutseconds = 20;
    return run(o);
}

TEST(WaylandConnect, AStoppedCompositorIsPassedByForX) {
    if (const std::string why = whynocompositor(); !why.empty()) GTEST_SKIP() << why;
    if (!canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    compositor c;
    std::string why;
    ASSERT_TRUE(startcompositor(&c, &why)) << why;
    const stopped hung(c.pid);
    xserver x;
    startxserver(&x);
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = compositorenv(c);
    o.env.push_back("DISPLAY=" + x.display);
    o.closedinput = true;
    o.timeoutseconds = 30;
    const auto start = std::chrono::steady_clock::now();
    std::future<runresult> program = std::async(std::launch::async, run, o);
    const windowplace w = findwindow(x, "VELMORA", 20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (w.id == 0) stopxserver(&x);
    ASSERT_NE(w.id, 0u) << "no window on X; the program said: " << program.get().out;
    EXPECT_LT(seconds, 10) << "the window on X came late";
    askwindowtoclose(x, w.id);
    const runresult r = program.get();
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(WaylandConnect, AStoppedCompositorIsNamedWhenTheWindowIsAskedFor) {
    if (const std::string why = whynocompositor(); !why.empty()) GTEST_SKIP() << why;
    compositor c;
    std::string why;
    ASSERT_TRUE(startcompositor(&c, &why)) << why;
    const stopped hung(c.pid);
    const runresult r = windowaskedwith(compositorenv(c));
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, said + "no window system answers (WAYLAND_DISPLAY=" + c.display +
                         ": the compositor does not answer (not within 1 s))\nPress any key to halt:");
}

// The library takes a bad WAYLAND_SOCKET without a word ("Success").
TEST(WaylandConnect, AHandedDownConnectionThatIsNoSocketIsNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "not the number of a file descriptor"},
        {"3x", "not the number of a file descriptor"},
        {"-1", "not the number of a file descriptor"},
        {"99999999999999999999", "not the number of a file descriptor"},
        {"77", "descriptor 77 is not open"},
        {"0", "descriptor 0 is not a socket"},  // standard input, a pipe
    };
    for (const auto& [value, wrong] : cases) {
        const runresult r = windowaskedwith({std::string("WAYLAND_SOCKET=") + value});
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_EQ(r.out, said + "no window system answers (WAYLAND_SOCKET=" + value + ": " + wrong +
                             ")\nPress any key to halt:")
            << value;
    }
}

#endif

}  // namespace
