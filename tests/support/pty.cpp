#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/run.h"

namespace velmora::testing {

// The terminal emulator.

namespace {

enum { ground, escape, csi, osc, oscescape, string, stringescape, charset };

int colour256(int n) {
    static const int base[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    if (n < 16) return base[n < 0 ? 0 : n];
    if (n < 232) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        n -= 16;
        return level[n / 36] << 16 | level[n / 6 % 6] << 8 | level[n % 6];
    }
    const int grey = 8 + 10 * (n - 232);
    return grey << 16 | grey << 8 | grey;
}

vtcell& at(vtscreen* s, int row, int col) { return s->cells[static_cast<std::size_t>(row * s->cols + col)]; }

vtcell blankcell(const vtscreen* s) { return {U' ', -1, s->bg}; }

void erase(vtscreen* s, int from, int to) {  // cell indexes, to excluded
    for (int i = std::max(from, 0); i < std::min(to, s->cols * s->rows); i++)
        s->cells[static_cast<std::size_t>(i)] = blankcell(s);
}

void clampcursor(vtscreen* s) {
    s->row = std::clamp(s->row, 0, s->rows - 1);
    s->col = std::clamp(s->col, 0, s->cols - 1);
    s->pendingwrap = false;
}

void linefeed(vtscreen* s) {
    if (s->row < s->rows - 1) {
        s->row++;
        return;
    }
    std::move(s->cells.begin() + s->cols, s->cells.end(), s->cells.begin());
    erase(s, (s->rows - 1) * s->cols, s->rows * s->cols);
}

void put(vtscreen* s, char32_t ch) {
    if (s->pendingwrap && s->autowrap) {
        s->col = 0;
        linefeed(s);
    }
    s->pendingwrap = false;
    int fg = s->fg, bg = s->bg;
    if (s->inverse) std::swap(fg, bg), fg = fg < 0 ? 0 : fg, bg = bg < 0 ? 0xe5e5e5 : bg;
    at(s, s->row, s->col) = {ch, fg, bg};
    s->last = ch;
    if (s->col < s->cols - 1) s->col++;
    else s->pendingwrap = s->autowrap;
}

void control(vtscreen* s, unsigned char b) {
    switch (b) {
        case '\r': s->col = 0, s->pendingwrap = false; break;
        case '\n': case '\v': case '\f': linefeed(s), s->pendingwrap = false; break;
        case '\b': if (s->col > 0) s->col--; s->pendingwrap = false; break;
        case '\t': s->col = std::min(s->cols - 1, (s->col / 8 + 1) * 8); break;
        default: break;
    }
}

void switchscreen(vtscreen* s, bool alternate) {
    if (alternate == s->alternate) return;
    if (alternate) s->savedrow = s->row, s->savedcol = s->col;
    std::swap(s->cells, s->other);
    s->alternate = alternate;
    if (alternate) {
        s->bg = -1;
        erase(s, 0, s->cols * s->rows);
    } else {
        s->row = s->savedrow, s->col = s->savedcol;
    }
}

void sgr(vtscreen* s, const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); i++) {
        const int n = p[i] < 0 ? 0 : p[i];
        if (n == 0) s->fg = s->bg = -1, s->inverse = false;
        else if (n == 7) s->inverse = true;
        else if (n == 27) s->inverse = false;
        else if (n >= 30 && n <= 37) s->fg = colour256(n - 30);
        else if (n >= 90 && n <= 97) s->fg = colour256(n - 90 + 8);
        else if (n == 39) s->fg = -1;
        else if (n >= 40 && n <= 47) s->bg = colour256(n - 40);
        else if (n >= 100 && n <= 107) s->bg = colour256(n - 100 + 8);
        else if (n == 49) s->bg = -1;
        else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            (n == 38 ? s->fg : s->bg) = colour256(p[i + 2]);
            i += 2;
        } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            (n == 38 ? s->fg : s->bg) = p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
            i += 4;
        }
    }
}

void docsi(vtscreen* s, unsigned char final) {
    const bool priv = !s->sequence.empty() && s->sequence[0] == '?';
    std::vector<int> p;
    int n = -1;
    for (char c : s->sequence.substr(priv ? 1 : 0)) {
        if (c >= '0' && c <= '9') n = (n < 0 ? 0 : n) * 10 + (c - '0');
        else if (c == ';') p.push_back(n), n = -1;
    }
    p.push_back(n);
    auto arg = [&](std::size_t i, int fallback) { return i < p.size() && p[i] > 0 ? p[i] : fallback; };
    const int here = s->row * s->cols + s->col, all = s->rows * s->cols;
    if (priv) {
        if (final != 'h' && final != 'l') return;
        for (int mode : p) {
            if (mode == 1049 || mode == 1047 || mode == 47) switchscreen(s, final == 'h');
            if (mode == 25) s->cursorvisible = final == 'h';
            if (mode == 7) s->autowrap = final == 'h';
        }
        return;
    }
    switch (final) {
        case 'H': case 'f': s->row = arg(0, 1) - 1, s->col = arg(1, 1) - 1; break;
        case 'A': s->row -= arg(0, 1); break;
        case 'B': s->row += arg(0, 1); break;
        case 'C': s->col += arg(0, 1); break;
        case 'D': s->col -= arg(0, 1); break;
        case 'E': s->row += arg(0, 1), s->col = 0; break;
        case 'F': s->row -= arg(0, 1), s->col = 0; break;
        case 'G': s->col = arg(0, 1) - 1; break;
        case 'd': s->row = arg(0, 1) - 1; break;
        case 'J': {
            const int mode = p[0] < 0 ? 0 : p[0];
            if (mode == 0) erase(s, here, all);
            else if (mode == 1) erase(s, 0, here + 1);
            else erase(s, 0, all);
            return;
        }
        case 'K': {
            const int mode = p[0] < 0 ? 0 : p[0], start = s->row * s->cols;
            if (mode == 0) erase(s, here, start + s->cols);
            else if (mode == 1) erase(s, start, here + 1);
            else erase(s, start, start + s->cols);
            return;
        }
        case 'X': erase(s, here, std::min(here + arg(0, 1), (s->row + 1) * s->cols)); return;
        case 'b': for (int i = arg(0, 1); i > 0; i--) put(s, s->last); return;
        case 'm': sgr(s, p); return;
        default: return;
    }
    clampcursor(s);
}

void pututf8(vtscreen* s, unsigned char b) {
    if (b < 0x80) {
        s->utf8.clear();
        return put(s, b);
    }
    if (b >= 0xc0) s->utf8.clear();
    else if (s->utf8.empty()) return put(s, U'\uFFFD');
    s->utf8 += static_cast<char>(b);
    const auto lead = static_cast<unsigned char>(s->utf8[0]);
    const std::size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (s->utf8.size() < need) return;
    char32_t cp = lead & (need == 4 ? 0x07 : need == 3 ? 0x0f : 0x1f);
    for (std::size_t i = 1; i < need; i++) cp = cp << 6 | (static_cast<unsigned char>(s->utf8[i]) & 0x3f);
    s->utf8.clear();
    put(s, cp);
}

void feedbyte(vtscreen* s, unsigned char b) {
    if (b == 0x18 || b == 0x1a) {
        s->state = ground;
        return;
    }
    switch (s->state) {
        case ground:
            if (b == 0x1b) s->state = escape;
            else if (b < 0x20) control(s, b);
            else if (b != 0x7f) pututf8(s, b);
            return;
        case escape:
            s->sequence.clear();
            s->state = ground;
            switch (b) {
                case '[': s->state = csi; break;
                case ']': s->state = osc; break;
                case 'P': case '_': case '^': case 'X': s->state = string; break;
                case '(': case ')': case '*': case '+': case '#': case '%': s->state = charset; break;
                case '7': s->savedrow = s->row, s->savedcol = s->col; break;
                case '8': s->row = s->savedrow, s->col = s->savedcol, clampcursor(s); break;
                case 'D': linefeed(s); break;
                case 'E': s->col = 0, linefeed(s); break;
                case 'M': if (s->row > 0) s->row--; break;
                case 'c': *s = newvtscreen(s->cols, s->rows); break;
                case 0x1b: s->state = escape; break;
                default: break;
            }
            return;
        case csi:
            if (b >= 0x20 && b <= 0x3f) s->sequence += static_cast<char>(b);
            else if (b >= 0x40 && b <= 0x7e) s->state = ground, docsi(s, b);
            else if (b == 0x1b) s->state = escape;
            else if (b < 0x20) control(s, b);
            return;
        case osc:
            if (b == 0x07) s->commands.push_back(s->sequence), s->state = ground;
            else if (b == 0x1b) s->state = oscescape;
            else s->sequence += static_cast<char>(b);
            return;
        case oscescape:
            s->commands.push_back(s->sequence);
            s->state = ground;
            if (b != '\\') feedbyte(s, 0x1b), feedbyte(s, b);
            return;
        case string:
            if (b == 0x1b) s->state = stringescape;
            return;
        case stringescape:
            s->state = ground;
            if (b != '\\') feedbyte(s, 0x1b), feedbyte(s, b);
            return;
        case charset:
            s->state = ground;
            return;
    }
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

vtscreen newvtscreen(int cols, int rows) {
    vtscreen s;
    s.cols = cols;
    s.rows = rows;
    s.cells.assign(static_cast<std::size_t>(cols * rows), vtcell{});
    s.other = s.cells;
    return s;
}

void vtfeed(vtscreen* s, const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; i++) feedbyte(s, static_cast<unsigned char>(bytes[i]));
}

std::string vtrow(const vtscreen& s, int row) {
    std::string out;
    for (int col = 0; col < s.cols; col++) appendutf8(&out, s.cells[static_cast<std::size_t>(row * s.cols + col)].ch);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string vttext(const vtscreen& s) {
    std::string out;
    for (int row = 0; row < s.rows; row++) out += vtrow(s, row) + "\n";
    return out;
}

bool vtlit(const vtcell& c) {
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
    if (got <= 0) return false;
    p->output.append(buffer, static_cast<std::size_t>(got));
    vtfeed(&p->screen, buffer, static_cast<std::size_t>(got));
    return true;
}

void checkexit(ptyprocess* p) {
    if (p->exited) return;
    int status;
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) p->exited = true, p->waitstatus = status;
}

[[noreturn]] void runjob(const std::vector<char*>& argv, const std::vector<char*>& envp, int report) {
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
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
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

ptyprocess startpty(const ptyoptions& o) {
    ptyprocess p;
    winsize ws = {static_cast<unsigned short>(o.rows), static_cast<unsigned short>(o.cols), 0, 0};
    if (openpty(&p.master, &p.slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    fcntl(p.master, F_SETFD, FD_CLOEXEC);
    fcntl(p.slave, F_SETFD, FD_CLOEXEC);
    tcgetattr(p.slave, &p.before);
    p.screen = newvtscreen(o.cols, o.rows);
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
        setsid();
        ioctl(p.slave, TIOCSCTTY, 0);
        dup2(p.slave, 0);
        dup2(p.slave, 1);
        dup2(p.slave, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        signal(SIGPIPE, SIG_DFL);
        const rlimit nocore = {0, 0};
        setrlimit(RLIMIT_CORE, &nocore);
        for (int sig : o.ignored) signal(sig, SIG_IGN);
        if (o.jobcontrol) runjob(argv, envp, report[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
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

bool finishpty(ptyprocess* p, double seconds) {
    if (pumpuntil(p, [p] { return p->exited; }, seconds)) return true;
    kill(p->pid, SIGKILL);
    if (p->program != p->pid) kill(p->program, SIGKILL);
    waitpid(p->pid, &p->waitstatus, 0);
    p->exited = true;
    return false;
}

void closepty(ptyprocess* p) {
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

char processstate(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

}  // namespace velmora::testing
