// A crash inside the program while the terminal display is up: the terminal
// is given back first, then the crash ends the program as it would have.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/backend.h"
#include "display/canvas.h"
#include "tests/support/pty.h"

namespace velmora {
namespace {

#ifdef VELMORA_HAVE_TERMINAL

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct crash {
    const char* name;
    void (*happen)();
    int sig;
};

void PrintTo(const crash& c, std::ostream* os) { *os << c.name; }

volatile int zero = 0, numerator = 7;
int* volatile nowhere = nullptr;

const crash crashes[] = {
    {"WriteThroughNull", [] { *nowhere = 1; }, SIGSEGV},
    {"DivideByZero", [] { zero = numerator / zero; }, SIGFPE},
    {"Trap", [] { __builtin_trap(); }, SIGILL},
    {"Abort", [] { std::abort(); }, SIGABRT},
};

class TerminalCrash : public ::testing::TestWithParam<crash> {};

bool endedbycrash(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

// In the child: the terminal display opened on `slave`, then the crash.
void crashonterminal(int slave, void (*happen)()) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "xterm-256color", 1);
    setenv("VELMORA_TERMINAL", "symbols", 1);
    std::string why;
    const backend* b = &terminalbackend;
    if (!b->open(&why)) {
        std::fprintf(stderr, "cannot open: %s\n", why.c_str());
        _exit(99);
    }
    termios during;
    tcgetattr(STDIN_FILENO, &during);
    if (during.c_lflag & ICANON) _exit(98);  // not taken
    happen();
    _exit(97);
}

TEST_P(TerminalCrash, TheTerminalIsGivenBackFirst) {
    // In a sanitizer build these never fault: UndefinedBehaviorSanitizer
    // stops the null write and the division before they happen, reports and
    // exits on its own.
    if (sanitized && (GetParam().sig == SIGSEGV || GetParam().sig == SIGFPE))
        GTEST_SKIP() << "the sanitizer ends the program itself on this fault";
    GTEST_FLAG_SET(death_test_style, "fast");
    int master, slave;
    winsize ws = {30, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    const crash c = GetParam();
    EXPECT_EXIT(crashonterminal(slave, c.happen),
        [&](int status) { return endedbycrash(status, c.sig); }, "");
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(testing::samesettings(after, before));
    std::string output;
    char bytes[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, bytes, sizeof bytes)) > 0;) output.append(bytes, static_cast<std::size_t>(n));
    const std::size_t taken = output.find("\x1b[?1049h");
    ASSERT_NE(taken, std::string::npos);
    EXPECT_NE(output.find("\x1b[?1049l", taken), std::string::npos);
    EXPECT_NE(output.find("\x1b[?25h", taken), std::string::npos);
    close(master);
    close(slave);
}

INSTANTIATE_TEST_SUITE_P(Crashes, TerminalCrash, ::testing::ValuesIn(crashes),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace velmora
