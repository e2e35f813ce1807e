// What the terminal back end writes a key, and how long it takes, each
// figure printed beside its target.
//
// The program runs on a pseudo-terminal of 120 x 45 cells of 8 x 16 pixels
// (the size set with TIOCSWINSZ, pixels included), TERM=xterm-256color, each
// picture form forced with VELMORA_TERMINAL, and is given the keys
// "iiizcbnvxz" one at a time; then the same at 200 x 60 cells. The
// terminal answers nothing.
//
// A key's bytes are all the program writes after the key until the
// terminal has been quiet for `quiet` seconds. Its time runs from writing
// the key to the pty to the arrival of the last of those bytes: the
// program's time from reading the key to its last write, plus the pty's
// passing of the bytes both ways (some microseconds), measured from outside
// so the program is timed exactly as it runs. Each session is repeated;
// bytes are the same every time, times are medians over every key of every
// repetition.
//
//   velmora_termbench [benchmark flags]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using steadyclock = std::chrono::steady_clock;

const std::string keys = "iiizcbnvxz";
constexpr double quiet = 0.15;        // seconds without output that end a key's writes
constexpr double startquiet = 1.5;    // the same for the start, which waits up to a second for answers first
constexpr int cellwidth = 8, cellheight = 16;

struct benchcase {
    const char* name;
    const char* form;
    int cols, rows;
    bool judged;  // the targets hold at this size
};

constexpr benchcase cases[] = {
    {"terminal/symbols/120x45", "symbols", 120, 45, true}, {"terminal/sixel/120x45", "sixel", 120, 45, true},
    {"terminal/kitty/120x45", "kitty", 120, 45, true},     {"terminal/symbols/200x60", "symbols", 200, 60, false},
    {"terminal/sixel/200x60", "sixel", 200, 60, false},    {"terminal/kitty/200x60", "kitty", 200, 60, false},
};
constexpr int casecount = sizeof cases / sizeof cases[0];

struct figures {
    std::vector<double> bytes;    // a key, the last repetition
    std::vector<double> seconds;  // a key, every repetition
    bool failed = false;
};
figures results[casecount];

std::string letterfolder;

double since(steadyclock::time_point t) { return std::chrono::duration<double>(steadyclock::now() - t).count(); }

struct session {
    pid_t pid = -1;
    int master = -1;
};

session start(const benchcase& c) {
    session s;
    winsize ws = {static_cast<unsigned short>(c.rows), static_cast<unsigned short>(c.cols),
                  static_cast<unsigned short>(c.cols * cellwidth), static_cast<unsigned short>(c.rows * cellheight)};
    s.pid = forkpty(&s.master, nullptr, nullptr, &ws);
    if (s.pid == 0) {
        if (chdir(letterfolder.c_str()) != 0) _exit(126);
        const std::string form = std::string("VELMORA_TERMINAL=") + c.form;
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                        "VELMORA_DISPLAY=terminal", form};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char program[] = VELMORA_BIN, text[] = "HELLO";
        char* argv[] = {program, text, nullptr};
        execve(program, argv, envp.data());
        _exit(127);
    }
    return s;
}

// Reads until the terminal has been quiet for `gap` seconds (or 20 s have
// passed); gives the bytes and the time from `from` to the last of them.
std::size_t readquiet(const session& s, double gap, steadyclock::time_point from, double* last) {
    std::size_t total = 0;
    auto lastbyte = from;
    char buffer[65536];
    while (since(lastbyte) < gap && since(from) < 20) {
        pollfd p = {s.master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t got = read(s.master, buffer, sizeof buffer);
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        lastbyte = steadyclock::now();
    }
    if (last) *last = std::chrono::duration<double>(lastbyte - from).count();
    return total;
}

bool finish(session* s) {
    [[maybe_unused]] const ssize_t sent = write(s->master, "q", 1);
    readquiet(*s, quiet, steadyclock::now(), nullptr);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(s->pid, &status, WNOHANG) == 0; i++) usleep(20000);
    if (waitpid(s->pid, &status, WNOHANG) == 0) {
        kill(s->pid, SIGKILL);
        waitpid(s->pid, &status, 0);
        status = -1;
    }
    close(s->master);
    return status == 0;
}

void runcase(benchmark::State& state, const benchcase* c) {
    figures& f = results[c - cases];
    for (auto _ : state) {
        session s = start(*c);
        if (s.pid < 0) {
            state.SkipWithError("forkpty failed");
            f.failed = true;
            break;
        }
        readquiet(s, startquiet, steadyclock::now(), nullptr);
        f.bytes.clear();
        double sessionseconds = 0;
        for (char key : keys) {
            const auto sent = steadyclock::now();
            if (write(s.master, &key, 1) != 1) break;
            double seconds = 0;
            f.bytes.push_back(static_cast<double>(readquiet(s, quiet, sent, &seconds)));
            f.seconds.push_back(seconds);
            sessionseconds += seconds;
        }
        state.SetIterationTime(sessionseconds / static_cast<double>(keys.size()));
        if (!finish(&s) || f.bytes.size() != keys.size()) {
            state.SkipWithError("the program did not take every key and end");
            f.failed = true;
            break;
        }
    }
}

// ---- The summary ----

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double largest(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

std::string figure(double value, const char* unit) {
    char text[64];
    if (value < 0) return "n/a";
    if (std::strcmp(unit, "ms") == 0) std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
    else std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

int missed = 0;

void line(const std::string& what, const std::string& measured, const char* target, int verdict) {
    const char* said = verdict > 0 ? "met" : verdict == 0 ? "MISSED" : "";
    if (verdict == 0) missed++;
    std::printf("  %-46s %16s   %-16s %s\n", what.c_str(), measured.c_str(), target, said);
}

int within(double value, double limit) { return value < 0 ? -1 : value <= limit ? 1 : 0; }

void summary() {
    std::printf("\nKeys \"%s\" on a pty of 8 x 16 pixel cells, TERM=xterm-256color; a key's time runs from\n"
                "writing it to the last byte written back (quiet %.0f ms after)\n",
                keys.c_str(), quiet * 1e3);
    for (int i = 0; i < casecount; i++) {
        const benchcase& c = cases[i];
        const figures& f = results[i];
        const std::string name = c.name;
        const bool symbols = std::strcmp(c.form, "symbols") == 0, sixel = std::strcmp(c.form, "sixel") == 0;
        const double mid = f.failed ? -1 : median(f.bytes), top = f.failed ? -1 : largest(f.bytes);
        std::printf("\n%s%s\n", name.c_str(), f.failed ? "   FAILED" : "");
        if (f.failed && c.judged) missed++;
        const auto judged = [&](double value, double limit) { return c.judged ? within(value, limit) : -1; };
        line("  bytes a key, median", figure(mid, ""), !c.judged ? "" : symbols ? "<= 3000" : sixel ? "<= 5000" : "",
             symbols ? judged(mid, 3000) : sixel ? judged(mid, 5000) : -1);
        line("  bytes a key, largest", figure(top, ""), !c.judged ? "" : symbols ? "<= 8000" : sixel ? "" : "<= 16000",
             symbols ? judged(top, 8000) : sixel ? -1 : judged(top, 16000));
        line("  key to last write, median", figure(f.failed ? -1 : median(f.seconds), "ms"), "", -1);
        line("  key to last write, largest", figure(f.failed ? -1 : largest(f.seconds), "ms"), "", -1);
    }
    std::printf("\n%s\n", missed ? "Some targets were missed." : "Every target measured is met.");
}

// A folder of its own with the project's letters: the program reads
// letters.dat from its current folder.
bool makeletterfolder() {
    char name[] = "/tmp/velmora-termbench-XXXXXX";
    if (!mkdtemp(name)) return false;
    letterfolder = name;
    std::ifstream in(VELMORA_SOURCE_DIR "/letters.dat", std::ios::binary);
    std::ofstream out(letterfolder + "/letters.dat", std::ios::binary);
    out << in.rdbuf();
    return static_cast<bool>(in) && static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (!makeletterfolder()) {
        std::fprintf(stderr, "cannot make a folder with letters.dat\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    for (const benchcase& c : cases) {
        auto* b = benchmark::RegisterBenchmark(c.name, runcase, &c);
        b->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    unlink((letterfolder + "/letters.dat").c_str());
    rmdir(letterfolder.c_str());
    return missed ? 1 : 0;
}
