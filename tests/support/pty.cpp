/*
 * Starts a program on a pseudo-terminal and turns the bytes it writes into a screen that can be
 * read cell by cell. readsome() takes bytes from the master side and hands them to vtfeed(), which
 * filters them, feeds both parsers and copies the engine's state into vtscreen. Nothing reads in
 * the background: output is drained while a pump function, sendall() or finishpty() runs.
 * startpty() comes first and closepty() last, since ptyprocess has no destructor to end the child
 * or close the descriptors.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/run.h"

namespace velmora::testing {

// The terminal engine.
//
// libvterm draws the screen and reports the alternate screen and the cursor
// through its callbacks. Three things it does not give are found beside it:
// autowrap, followed by a second libvterm used only as a parser; operating
// system commands whole (its own callback loses the part of a string before
// a read's end); and application program commands (kitty's graphics), which
// this libvterm would print as text: they are taken out before it sees them.

struct vtengine {
    VTerm* term = nullptr;
    VTermScreen* screen = nullptr;
    VTerm* modes = nullptr;  // the parser that follows autowrap
    bool alternate = false, cursorvisible = true, autowrap = true;
    // Grows for the engine's whole life: readsome() tells new answers from old by the length, so
    // clearing it would break that.
    std::string answers;
    // Strings introduced by ESC ] (OSC) or ESC _ (APC), across reads.
    enum { ground, escape, osc, oscescape, apc, apcescape } state = ground;
    // Body of the string under way, without its introducer or terminator. OSC and APC share it
    // because only one string can be open at a time.
    std::string sequence;
    std::vector<std::string> commands;
    std::size_t pictures = 0;
};

void vtengineend::operator()(vtengine* e) const {
    if (e->term) vterm_free(e->term);
    if (e->modes) vterm_free(e->modes);
    delete e;
}

namespace {

constexpr int xtermcolours[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                  0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

int onprop(VTermProp prop, VTermValue* value, void* user) {
    auto* e = static_cast<vtengine*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) e->alternate = value->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) e->cursorvisible = value->boolean;
    return 1;
}

void onanswer(const char* bytes, std::size_t count, void* user) {
    static_cast<vtengine*>(user)->answers.append(bytes, count);
}

// The mode parser: only DECAWM and the resets that turn it back on.
int modetext(const char* bytes, std::size_t count, void*) {
    // Says how many bytes were taken as text: 2 for "ab" followed by ESC. The cast keeps UTF-8
    // bytes, negative where char is signed, from passing for control bytes.
    std::size_t n = 0;
    while (n < count && static_cast<unsigned char>(bytes[n]) >= 0x20 && bytes[n] != 0x7f) n++;
    return static_cast<int>(n);
}

int modecsi(const char* leader, const long args[], int argcount, const char* intermed, char command, void* user) {
    auto* e = static_cast<vtengine*>(user);
    if (command == 'p' && intermed && std::strcmp(intermed, "!") == 0) e->autowrap = true;  // DECSTR
    if ((command != 'h' && command != 'l') || !leader || std::strcmp(leader, "?") != 0) return 1;
    // One sequence can set several modes: CSI ? 1 ; 7 l arrives as the arguments 1 and 7, and the
    // second turns autowrap off.
    for (int i = 0; i < argcount; i++)
        if (CSI_ARG(args[i]) == 7) e->autowrap = command == 'h';
    return 1;
}

void endosc(vtengine* e) {
    e->commands.push_back(e->sequence);
    e->sequence.clear();
}

int modeescape(const char* bytes, std::size_t count, void* user) {
    if (count == 1 && bytes[0] == 'c') static_cast<vtengine*>(user)->autowrap = true;  // RIS
    return 1;
}

// Gives the bytes libvterm is to see: all but the APC strings. An ESC is
// held back until the byte after it shows whether an APC starts.
std::string takestrings(vtengine* e, const char* bytes, std::size_t count) {
    std::string pass;
    pass.reserve(count);
    for (std::size_t i = 0; i < count; i++) {
        const char b = bytes[i];
        switch (e->state) {
            case vtengine::ground:
                if (b == 0x1b) e->state = vtengine::escape;
                else pass += b;
                break;
            case vtengine::escape:
                if (b == '_') {
                    e->state = vtengine::apc;
                    break;
                }
                pass += '\x1b';
                if (b != 0x1b) pass += b;
                e->state = b == ']' ? vtengine::osc : b == 0x1b ? vtengine::escape : vtengine::ground;
                break;
            case vtengine::osc:
            case vtengine::apc:
                if (b == 0x1b) {
                    e->state = e->state == vtengine::osc ? vtengine::oscescape : vtengine::apcescape;
                    break;
                }
                if (e->state == vtengine::osc) pass += b;
                // CAN and SUB cancel the string, which is then neither listed nor counted. BEL
                // ends an OSC but is an ordinary byte inside an APC.
                if (b == 0x18 || b == 0x1a) e->sequence.clear(), e->state = vtengine::ground;
                else if (b == 0x07 && e->state == vtengine::osc) endosc(e), e->state = vtengine::ground;
                else e->sequence += b;
                break;
            case vtengine::oscescape:
            case vtengine::apcescape:
                // ESC \ ends the string; an ESC before anything else ends it
                // too, and starts a sequence of its own.
                if (e->state == vtengine::oscescape) endosc(e);
                else e->pictures += !e->sequence.empty() && e->sequence[0] == 'G', e->sequence.clear();
                if (b == '\\' && e->state == vtengine::apcescape) {
                    e->state = vtengine::ground;
                } else {
                    e->state = vtengine::escape;
                    // When the ESC was the last byte of the previous read, i is 0 here and wraps
                    // round; the loop's increment brings it back to 0.
                    i--;  // read again as the byte after an ESC
                }
                break;
        }
    }
    return pass;
}

int rgb(const VTermScreen* screen, VTermColor colour) {
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
}

vtcell cellat(const vtengine& e, int row, int col) {
    VTermScreenCell c{};
    vterm_screen_get_cell(e.screen, {row, col}, &c);
    vtcell out;
    // libvterm gives 0 for an empty cell and 0xffffffff for the right half of a wide character;
    // both become blanks, so a wide character followed by "a" reads back with a space between.
    out.ch = c.chars[0] == 0 || c.chars[0] == 0xffffffffu ? U' ' : static_cast<char32_t>(c.chars[0]);
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? -1 : rgb(e.screen, c.fg);
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? -1 : rgb(e.screen, c.bg);
    // The cell's colours come as they were set, before reversing. A default has no number to swap,
    // so a reversed cell in default colours becomes fg 0 on bg 0xe5e5e5, which vtlit() counts as
    // lit.
    if (c.attrs.reverse) {
        std::swap(out.fg, out.bg);
        if (out.fg < 0) out.fg = 0;
        if (out.bg < 0) out.bg = 0xe5e5e5;
    }
    return out;
}

void readback(vtscreen* s) {
    const vtengine& e = *s->engine;
    // Cells lie row after row: with 100 columns, row 2, column 5 is at 2 * 100 + 5 = 205.
    for (int row = 0; row < s->rows; row++)
        for (int col = 0; col < s->cols; col++) s->cells[static_cast<std::size_t>(row * s->cols + col)] = cellat(e, row, col);
    s->alternate = e.alternate;
    s->cursorvisible = e.cursorvisible;
    s->autowrap = e.autowrap;
    s->commands = e.commands;
    s->pictures = e.pictures;
    s->answers = e.answers;
}

void appendutf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xc0 | cp >> 6);
        *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xe0 | cp >> 12);
        *out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        *out += static_cast<char>(0xf0 | cp >> 18);
        *out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        *out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        *out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

}  // namespace

// The callback tables are static because libvterm keeps pointers to them for as long as the
// terminal lives.
vtscreen newvtscreen(int cols, int rows, bool alternatescreen) {
    // Each set of callbacks empty but for those named, whatever fields the
    // libvterm release has (0.3.3 added some).
    static const VTermScreenCallbacks screencallbacks = [] {
        VTermScreenCallbacks c{};
        c.settermprop = onprop;
        return c;
    }();
    static const VTermParserCallbacks modecallbacks = [] {
        VTermParserCallbacks c{};
        c.text = modetext;
        c.escape = modeescape;
        c.csi = modecsi;
        return c;
    }();
    vtscreen s;
    s.cols = cols;
    s.rows = rows;
    s.cells.assign(static_cast<std::size_t>(cols * rows), vtcell{});
    // The callbacks get the engine's address as `user`. On the heap it stays the same when the
    // vtscreen is moved, and with the owner set first, the throw below frees whichever terminal
    // was made.
    s.engine.reset(new vtengine);
    vtengine* e = s.engine.get();
    e->term = vterm_new(rows, cols);
    e->modes = vterm_new(rows, cols);
    if (!e->term || !e->modes) throw std::runtime_error("libvterm cannot start");
    vterm_set_utf8(e->term, 1);
    vterm_set_utf8(e->modes, 1);
    vterm_output_set_callback(e->term, onanswer, e);
    vterm_parser_set_callbacks(e->modes, &modecallbacks, e);
    VTermState* state = vterm_obtain_state(e->term);
    for (int i = 0; i < 16; i++) {
        VTermColor colour;
        const int c = xtermcolours[i];
        vterm_color_rgb(&colour, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
        vterm_state_set_palette_color(state, i, &colour);
    }
    e->screen = vterm_obtain_screen(e->term);
    vterm_screen_set_callbacks(e->screen, &screencallbacks, e);
    vterm_screen_enable_altscreen(e->screen, alternatescreen);
    vterm_screen_reset(e->screen, 1);
    readback(&s);
    return s;
}

void vtfeed(vtscreen* s, const char* bytes, std::size_t count) {
    vtengine* e = s->engine.get();
    const std::string pass = takestrings(e, bytes, count);
    vterm_input_write(e->term, pass.data(), pass.size());
    vterm_input_write(e->modes, pass.data(), pass.size());
    readback(s);
}

std::string vtrow(const vtscreen& s, int row) {
    std::string out;
    for (int col = 0; col < s.cols; col++) appendutf8(&out, s.cells[static_cast<std::size_t>(row * s.cols + col)].ch);
    // On a blank row find_last_not_of() gives npos, and npos + 1 is 0, so the whole row is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string vttext(const vtscreen& s) {
    std::string out;
    for (int row = 0; row < s.rows; row++) out += vtrow(s, row) + "\n";
    return out;
}

bool vtlit(const vtcell& c) {
    // U+2800 is the braille pattern without dots. A default foreground counts as visible and a
    // default background as dark, so "x" in default colours is lit and a space is not.
    const bool mark = c.ch != U' ' && c.ch != U'\u2800' && c.fg != 0;
    return mark || (c.bg != -1 && c.bg != 0);
}

// The process on the pseudo-terminal.

namespace {

double secondssince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads what is there within `ms`; false when nothing came.
bool readsome(ptyprocess* p, int ms) {
    pollfd fd = {p->master, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0) return false;
    char buffer[65536];
    const ssize_t got = read(p->master, buffer, sizeof buffer);
    // The slave stays open in this process too, so the master reports no end when the program
    // exits; checkexit() finds that out.
    if (got <= 0) return false;
    p->output.append(buffer, static_cast<std::size_t>(got));
    // If the length goes from 12 to 18 while feeding, the last 6 bytes are the new answers, and
    // just those are sent.
    const std::size_t answered = p->screen.answers.size();
    vtfeed(&p->screen, buffer, static_cast<std::size_t>(got));
    if (p->answer && p->screen.answers.size() > answered) sendbytes(p, p->screen.answers.substr(answered));
    return true;
}

void checkexit(ptyprocess* p) {
    if (p->exited) return;
    int status;
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) p->exited = true, p->waitstatus = status;
}

// Plays the shell between startpty() and the program: it gives the job a foreground process group,
// reports its id and waits. It leaves by _exit() so that the test program's exit handlers do not
// run in this copy.
[[noreturn]] void runjob(const std::vector<char*>& argv, const std::vector<char*>& envp, int report) {
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        // tcsetpgrp() from a background group raises SIGTTOU, which would stop the job here. The
        // default is restored because an ignored signal stays ignored through execve().
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(job, job);
    [[maybe_unused]] const ssize_t sent = write(report, &job, sizeof job);
    close(report);
    int status;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
    // Passes the program's end on as the shell's own exit status: 3 stays 3, and death by signal
    // 15 becomes 143.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

ptyprocess startpty(const ptyoptions& o) {
    ptyprocess p;
    winsize ws = {static_cast<unsigned short>(o.rows), static_cast<unsigned short>(o.cols),
                  static_cast<unsigned short>(o.cols * o.cellwidth), static_cast<unsigned short>(o.rows * o.cellheight)};
    if (openpty(&p.master, &p.slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    fcntl(p.master, F_SETFD, FD_CLOEXEC);
    fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(p.slave, &p.before);
    p.screen = newvtscreen(o.cols, o.rows, o.alternatescreen);
    p.answer = o.answer;
    const std::string cwd = o.cwd.empty() ? scratchfolder() : o.cwd;

    std::vector<std::string> argstore = {o.program};
    argstore.insert(argstore.end(), o.args.begin(), o.args.end());
    std::vector<std::string> envstore = {"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) envstore.push_back(std::string(name) + "=" + value);
    envstore.insert(envstore.end(), o.env.begin(), o.env.end());
    std::vector<char*> argv, envp;
    for (auto& a : argstore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envstore) envp.push_back(e.data());
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    p.pid = fork();
    if (p.pid < 0) throw std::runtime_error("fork failed");
    if (p.pid == 0) {
        // The order matters: setsid() makes the child a session leader without a terminal, and
        // only such a process can take the slave as its controlling terminal.
        setsid();
        ioctl(p.slave, TIOCSCTTY, 0);
        dup2(p.slave, 0);
        dup2(p.slave, 1);
        dup2(p.slave, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // Ignored signals are inherited across fork() and execve(), and run() ignores SIGPIPE in
        // the test program.
        signal(SIGPIPE, SIG_DFL);
        const rlimit nocore = {0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        for (int sig : o.ignored) signal(sig, SIG_IGN);
        if (o.jobcontrol) runjob(argv, envp, report[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's writing end closed, a shell that dies before reporting gives a short read
    // instead of an endless wait.
    close(report[1]);
    p.program = p.pid;
    if (o.jobcontrol && read(report[0], &p.program, sizeof p.program) != sizeof p.program)
        throw std::runtime_error("the job did not start");
    close(report[0]);
    return p;
}

bool pumpuntil(ptyprocess* p, const std::function<bool()>& done, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        checkexit(p);
        // What the program wrote just before it ended may still be in the terminal: it is read
        // until 50 ms pass with nothing, and done() is asked a last time.
        if (p->exited) {
            while (readsome(p, 50)) {}
            return done();
        }
        if (secondssince(start) > seconds) return false;
        readsome(p, 20);
    }
    return true;
}

void pumpfor(ptyprocess* p, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (secondssince(start) < seconds) readsome(p, 10);
}

void sendbytes(ptyprocess* p, const std::string& bytes) {
    if (write(p->master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write to the terminal");
}

bool sendall(ptyprocess* p, const std::string& bytes, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    const int flags = fcntl(p->master, F_GETFL);
    // Non-blocking, so that a full terminal input cannot hold the write while the program waits
    // for its output to be read. The old flags come back at the end.
    fcntl(p->master, F_SETFL, flags | O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < bytes.size() && secondssince(start) < seconds) {
        pollfd out = {p->master, POLLOUT, 0};
        if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT)) {
            const ssize_t done = write(p->master, bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 1024));
            if (done > 0) sent += static_cast<std::size_t>(done);
        }
        readsome(p, sent < bytes.size() ? 1 : 0);
    }
    fcntl(p->master, F_SETFL, flags);
    return sent == bytes.size();
}

bool finishpty(ptyprocess* p, double seconds) {
    if (pumpuntil(p, [p] { return p->exited; }, seconds)) return true;
    // With jobcontrol, killing the shell alone would leave the program running, so it gets a
    // signal of its own. The blocking wait then reaps the child and records its status.
    kill(p->pid, SIGKILL);
    if (p->program != p->pid) kill(p->program, SIGKILL);
    waitpid(p->pid, &p->waitstatus, 0);
    p->exited = true;
    return false;
}

void closepty(ptyprocess* p) {
    // The check on pid matters: it is -1 before a start, and kill() with -1 signals every process
    // it may.
    if (!p->exited && p->pid > 0) finishpty(p, 0);
    if (p->master >= 0) close(p->master);
    if (p->slave >= 0) close(p->slave);
    p->master = p->slave = -1;
}

termios currentsettings(const ptyprocess& p) {
    termios now{};
    tcgetattr(p.slave, &now);
    return now;
}

bool samesettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

bool raw(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

char processstate(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold ")", so the last one is sought: in "42 (a) b) S 1"
    // the state S is two places after it. A process that is gone gives an empty text and 0.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

ptyoptions onterminal(const std::string& text, std::vector<std::string> extraenv, std::string cwd) {
    ptyoptions o;
    o.args = {text};
    o.cwd = cwd.empty() ? folderwithletters() : cwd;
    o.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "VELMORA_DISPLAY=terminal"};
    o.env.insert(o.env.end(), extraenv.begin(), extraenv.end());
    return o;
}

// Rows are separated by line breaks and lose trailing blanks, so text that wraps onto a second row
// is not found as one piece.
bool showing(const ptyprocess& p, const std::string& text) { return vttext(p.screen).find(text) != std::string::npos; }

int litcells(const vtscreen& s) {
    int n = 0;
    for (const vtcell& c : s.cells) n += vtlit(c);
    return n;
}

}  // namespace velmora::testing
