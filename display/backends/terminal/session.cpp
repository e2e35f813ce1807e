#include "display/backends/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

constexpr char takesequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
// The screen is cleared before it is left, the cursor at its top left: a
// terminal without an alternate screen (Emacs's term, the Linux console)
// would keep the picture, and the shell's prompt would land inside it. The
// cursor is shown after leaving the alternate screen: terminals that keep
// its visibility with the screen (libvterm, and so Vim's and Neovim's
// terminals) would otherwise bring back the hidden one.
constexpr char givesequence[] = "\x18\x1b[0m\x1b[H\x1b[J\x1b[?7h\x1b[?1049l\x1b[?25h";

// Every signal whose default action ends the process, but KILL.
constexpr int fatalsignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

termios saved, raw;
int quietfd = -1;  // the terminal again, non-blocking, for the sequences a handler writes
int wakeup[2] = {-1, -1};
struct sigaction before[NSIG], ours[NSIG];
bool handled[NSIG];

volatile sig_atomic_t active = 0;
volatile sig_atomic_t spoiled = 0, resized = 0, continued = 0;
volatile sig_atomic_t suspensions = 0;

// Async-signal-safe, and never blocks longer than `waitms`: what the
// terminal does not take by then is dropped.
void writequietly(const char* bytes, std::size_t count, int waitms) {
    int fd = quietfd;
    int flags = -1;
    if (fd < 0) {
        fd = STDOUT_FILENO;
        flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done > 0) {
            bytes += done, count -= static_cast<std::size_t>(done);
        } else if (done < 0 && errno == EAGAIN && waitms > 0) {
            pollfd w = {fd, POLLOUT, 0};
            if (poll(&w, 1, waitms) <= 0) break;
            waitms = 0;  // one wait only
        } else if (!(done < 0 && errno == EINTR)) {
            break;
        }
    }
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

// A signal that ends the program waits for nothing; a suspension waits a
// little for a terminal busy with a picture, so the normal screen comes back.
constexpr int suspendwait = 500;  // ms

void giveback(int waitms) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    writequietly(givesequence, sizeof givesequence - 1, waitms);
}

void takequietly() {
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    writequietly(takesequence, sizeof takesequence - 1, suspendwait);
}

// Keeps errno, so that a handler whose only call this is keeps it too.
void wake() {
    const int savederrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeup[1], &byte, 1);
    errno = savederrno;
}

bool crash(int sig, const siginfo_t* info) {
    return (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP) && info &&
           info->si_code > 0;
}

void onfatal(int sig, siginfo_t* info, void*) {
    if (active) giveback(0);
    active = 0;
    if (crash(sig, info)) {
        // Back at the faulting instruction, the handler from before takes it.
        sigaction(sig, &before[sig], nullptr);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns
}

void onsuspend(int) {
    const int savederrno = errno;
    suspensions = suspensions + 1;
    const bool was = active;
    if (was) giveback(suspendwait);
    continued = 0;
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT, unless the stop is discarded
    sigaction(SIGTSTP, &ours[SIGTSTP], nullptr);
    if (was && !continued) takequietly();  // no stop happened
    spoiled = 1;
    wake();
    errno = savederrno;
}

void oncontinue(int) {
    continued = 1;
    spoiled = 1;
    wake();
}

void onresize(int) {
    resized = 1;
    wake();
}

void handle(int sig, void (*plain)(int), void (*withinfo)(int, siginfo_t*, void*), bool unlessignored) {
    sigaction(sig, nullptr, &before[sig]);
    if (unlessignored && before[sig].sa_handler == SIG_IGN) return;
    struct sigaction a = {};
    if (withinfo) a.sa_sigaction = withinfo, a.sa_flags = SA_SIGINFO;
    else a.sa_handler = plain;
    sigemptyset(&a.sa_mask);
    for (int other : fatalsignals) sigaddset(&a.sa_mask, other);
    for (int other = SIGRTMIN; other <= SIGRTMAX; other++) sigaddset(&a.sa_mask, other);
    sigaction(sig, &a, nullptr);
    ours[sig] = a;
    handled[sig] = true;
}

void takesignals() {
    for (int sig : fatalsignals) handle(sig, nullptr, onfatal, true);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) handle(sig, nullptr, onfatal, true);
    handle(SIGTSTP, onsuspend, nullptr, false);
    handle(SIGCONT, oncontinue, nullptr, false);
    handle(SIGWINCH, onresize, nullptr, false);
}

void leavesignals() {
    for (int sig = 1; sig < NSIG; sig++)
        if (handled[sig]) sigaction(sig, &before[sig], nullptr), handled[sig] = false;
}

// Raw input: bytes as typed, no echo; signals from Ctrl-C, Ctrl-\ and Ctrl-Z
// stay on, and output is left as it was.
termios rawmode(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// The terminal opened again: a description of its own, so that making it
// non-blocking changes nothing for standard output or the shell.
int openquietly() {
    char name[256];
    if (ttyname_r(STDOUT_FILENO, name, sizeof name) != 0) return -1;
    return open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Takes the terminal, waiting for it as any output does (takequietly, in a
// handler, waits a little at most).
bool take() {
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    return writeterminal(takesequence);
}

}  // namespace

bool opensession(std::string* why) {
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        *why = "the terminal display needs standard input and output on a terminal";
        return false;
    }
    if (wakeup[0] < 0 && pipe2(wakeup, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = "the terminal display cannot wait for keys (no pipe)";
        return false;
    }
    raw = rawmode(saved);
    if (quietfd < 0) quietfd = openquietly();
    spoiled = 0;
    resized = 0;
    continued = 0;
    takesignals();
    active = 1;
    return take();
}

void closesession() {
    if (!active) return;
    active = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    writeterminal(givesequence);
    leavesignals();
    if (quietfd >= 0) close(quietfd), quietfd = -1;
}

int sessionwakeup() { return wakeup[0]; }

void drainwakeup() {
    char drain[64];
    while (read(wakeup[0], drain, sizeof drain) > 0) {}
}

bool takespoiled() {
    if (!spoiled) return false;
    spoiled = 0;
    // Taken again here too: after a stop the handler could not.
    if (active) take();
    return true;
}

bool spoilt() { return spoiled; }

bool takeresized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

bool writeterminal(const std::string& bytes) {
    const sig_atomic_t start = suspensions;
    constexpr std::size_t piece = 4096;  // a suspension is seen between pieces
    const char* p = bytes.data();
    std::size_t count = bytes.size();
    while (count > 0) {
        if (suspensions != start) return false;
        const ssize_t done = write(STDOUT_FILENO, p, count < piece ? count : piece);
        if (done > 0) {
            p += done;
            count -= static_cast<std::size_t>(done);
        } else if (done < 0 && errno == EAGAIN) {
            pollfd w = {STDOUT_FILENO, POLLOUT, 0};
            poll(&w, 1, 100);
        } else if (!(done < 0 && errno == EINTR)) {
            return true;  // the terminal is gone: nothing more to show
        }
    }
    return suspensions == start;
}

}  // namespace velmora
