// Speed and memory of a redraw and of the whole process, each figure printed
// beside its target.
//
// Times are medians over repetitions (Google Benchmark). Instructions are
// counted by running this program again under callgrind on a fixed number
// of iterations, twice: the difference of the two totals over the
// difference of the iteration counts is the cost of one iteration, set-up
// and shut-down cancelling out. Heap allocations during a redraw are counted
// through a replaced operator new and malloc; any at all fails the run.
//
//   velmora_bench [benchmark flags]    all cases, then the summary
//   velmora_bench --repeat CASE N      N iterations of one case, for callgrind
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/graphics.h"
#include "driver/viewloop.h"
#include "shapes/fastdraw.h"
#include "shapes/letters.h"

extern char** environ;

// ---- Heap allocations, counted while `counting` is set ----

namespace {
// Set only around the measured call, so that what the benchmark library and the set-up allocate is
// left out.
bool counting = false;
long allocations = 0;
void noteallocation() {
    if (counting) allocations++;
}
}  // namespace

extern "C" {
// glibc's own names for its allocator. The replacements below need them because calling malloc
// from inside the replaced malloc would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Defined in the program itself, this takes the place of the C library's malloc for the libraries
// it loads as well, so allocations made deep inside a library call are counted too.
void* malloc(std::size_t n) {
    noteallocation();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    noteallocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    noteallocation();
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    noteallocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
    noteallocation();
    *p = __libc_memalign(alignment, n);
    // posix_memalign reports failure through its return value and not through errno, hence ENOMEM
    // here.
    return *p ? 0 : ENOMEM;
}
// Releases are not counted, but free must still be replaced along with malloc, so that the whole
// family works on the same heap.
void free(void* p) { __libc_free(p); }
}

// Goes straight to __libc_malloc and not through the malloc above, which would count the same
// allocation twice. A request for 0 bytes becomes 1, since operator new has to return a pointer
// that is not null.
void* operator new(std::size_t n) {
    noteallocation();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array also counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

using namespace velmora;

namespace {

// ---- What is drawn ----

constexpr int longest = 131071;  // the longest single argument Linux passes

std::string hello = "HELLO";
std::string sentence, longtext;
// Head of the linked list that startgraphics loads. It stays null until then, so drawing and
// maketypicalletter must come after it.
const letter* letters = nullptr;

viewstate centredstart() {
    viewstate v = startview;
    v.middle = {319, 239};
    return v;
}

viewstate turnedview() {
    viewstate v = centredstart();
    v.rotation = {0.6f, 0.4f, 0.2f};
    v.zoom = 0.5f;
    v.aspect = 0.003f;
    return v;
}

// The table of cases keeps pointers to these two, so they must live as long as the program does.
const viewstate startv = centredstart(), turnedv = turnedview();

// A sentence of 200 characters, and mixed words and spaces of random
// letters in both cases (a fixed seed: the same text every run).
void maketexts() {
    const std::string words = "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly. ";
    while (sentence.size() < 200) sentence += words;
    // The sentence is 84 characters with its last space, so three copies make 252, and the cut to
    // 200 falls inside the third.
    sentence.resize(200);
    unsigned seed = 12345;
    // A linear congruential generator: the unsigned product wraps modulo 2^32 by definition, and
    // bits 16 to 30 are given out, a number from 0 to 32767, because the low bits of such a
    // generator repeat after a short period.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (longtext.size() < longest) {
        // A word has 1 to 9 letters. The length is tested again before each letter and before the
        // space, so the text stops at exactly `longest` characters, in the middle of a word if
        // need be.
        const unsigned word = 1 + next() % 9;
        for (unsigned i = 0; i < word && longtext.size() < longest; i++)
            longtext += static_cast<char>((next() & 1 ? 'a' : 'A') + next() % 26);
        if (longtext.size() < longest) longtext += ' ';
    }
}

bool startgraphics() {
    // The environment is settled before initgraph runs, so neither another display nor a
    // VELMORA_FRAMES inherited from the caller's shell can change what is measured.
    setenv("VELMORA_DISPLAY", "headless", 1);
    unsetenv("VELMORA_FRAMES");
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk) {
        std::fprintf(stderr, "graphics did not start: %s\n", grapherrormsg(graphresult()));
        return false;
    }
    setfillstyle(SOLID_FILL, WHITE);
    const std::string path = std::string(VELMORA_SOURCE_DIR) + "/letters.dat";
    textfile input = {std::fopen(path.c_str(), "rt"), false};
    if (!input.stream) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    letters = loadletters(&input);
    std::fclose(input.stream);
    if (!letters) std::fprintf(stderr, "%s holds no letters\n", path.c_str());
    return letters != nullptr;
}

// The polygon of the middle letter of HELLO in the turned view, as draw3d
// hands it to fillpoly: a typical letter.
int typicalcount = 0;
int64_t typicalpoly[polyplaces];

void maketypicalletter() {
    const letter* l = letters;
    // Follows 11 links from the head, so the list must begin with A and run in alphabetical order
    // at least as far as L.
    for (int m = 0; m < 'L' - 'A'; m++) l = l->next;
    _3dcoords points[maxcopied];
    // Cut to maxdrawn before the copy, so a letter with more points gives a shorter polygon.
    typicalcount = l->numpoints < maxdrawn ? l->numpoints : maxdrawn;
    for (int n = 0; n < typicalcount; n++) points[n] = l->points[n];
    const viewstate& v = turnedv;
    // The points are turned in place, about the letter's own origin. The offset is added only
    // afterwards, since adding it first would swing the letter around instead of turning it where
    // it stands.
    _3drotate(static_cast<int16_t>(typicalcount), points, v.rotation.x, v.rotation.y, v.rotation.z);
    for (int n = 0; n < typicalcount; n++) {
        _3dcoords moved = {points[n].x + v.offset.x, points[n].y + v.offset.y, points[n].z + v.offset.z};
        coords flat;
        _3dto2d(&moved, &flat, v.zoom, v.aspect);
        // The polygon is a flat row of pairs, x at 2n and y at 2n + 1: point 3 fills places 6 and
        // 7.
        pixelof(flat.x, v.middle.x, &typicalpoly[2 * n]);
        pixelof(flat.y, v.middle.y, &typicalpoly[2 * n + 1]);
    }
}

// ---- The cases ----

enum casekind { redrawfast, redrawplain, clearonly, fillonly, process };

struct benchcase {
    const char* name;
    casekind kind;
    const std::string* text;  // redraws
    const viewstate* view;
    const char* program;      // process: the program to run; null for velmora
    int repetitions;
    int counted[2];           // iterations for the two callgrind runs; 0: not counted
};

// A case's place in this table is also its index in the arrays of results. The names are keys as
// well: the summary, the instruction counts and --repeat look cases up by them, so a renamed case
// must be renamed there too. For a process, {1, 0} only says that it is counted; its numbers are
// not used as iterations.
const benchcase cases[] = {
    {"redraw/HELLO/start", redrawfast, &hello, &startv, nullptr, 20, {20, 40}},
    {"redraw/HELLO/turned", redrawfast, &hello, &turnedv, nullptr, 20, {20, 40}},
    {"redraw/sentence200/start", redrawfast, &sentence, &startv, nullptr, 20, {10, 20}},
    {"redraw/sentence200/turned", redrawfast, &sentence, &turnedv, nullptr, 20, {10, 20}},
    {"redraw/long131071/start", redrawfast, &longtext, &startv, nullptr, 20, {2, 4}},
    {"redraw/long131071/turned", redrawfast, &longtext, &turnedv, nullptr, 20, {2, 4}},
    {"plain/HELLO/turned", redrawplain, &hello, &turnedv, nullptr, 10, {20, 40}},
    {"plain/sentence200/turned", redrawplain, &sentence, &turnedv, nullptr, 10, {2, 4}},
    {"plain/long131071/turned", redrawplain, &longtext, &turnedv, nullptr, 5, {0, 0}},
    {"floor/cleardevice", clearonly, nullptr, nullptr, nullptr, 20, {50, 100}},
    {"floor/fillpoly", fillonly, nullptr, nullptr, nullptr, 20, {50, 100}},
    {"process/velmora", process, nullptr, nullptr, nullptr, 20, {1, 0}},
    {"process/true", process, nullptr, nullptr, "/bin/true", 20, {1, 0}},
};
constexpr int casecount = sizeof cases / sizeof cases[0];

// Gives a pointer into the table and not to a copy, because callers subtract `cases` from it to
// get the index. Null when no case has that name.
const benchcase* findcase(const char* name) {
    for (const benchcase& c : cases)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

void redraw(const benchcase& c) {
    const viewstate& v = *c.view;
    cleardevice();
    if (c.kind == redrawfast)
        put3dtext(c.text->c_str(), letters, &v.offset, &v.rotation, &v.middle, v.zoom, v.aspect);
    else
        put3dtextplain(c.text->c_str(), letters, &v.offset, &v.rotation, &v.middle, v.zoom, v.aspect);
}

// ---- Whole processes ----

std::string letterfolder;

// spawn makes this folder the child's current one, so letters.dat has to be copied into it before
// any process case or callgrind run.
bool makeletterfolder() {
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    letterfolder = pattern;
    const std::string from = std::string(VELMORA_SOURCE_DIR) + "/letters.dat";
    const std::string to = letterfolder + "/letters.dat";
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = in && out;
    char buffer[4096];
    std::size_t got;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, got, out) == got;
    if (in) std::fclose(in);
    // Written bytes may still sit in the stream's buffer, so a full disk can show itself only
    // here, when fclose flushes them.
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

struct outcome {
    int status = -1;
    long peakkilobytes = 0;
    std::string err;  // standard error, when asked for
};

// Runs argv in the letter folder, headless, with "q" as standard input and
// standard output thrown away; standard error kept when `keeperr`.
outcome spawn(const std::vector<std::string>& args, bool keeperr, const char* extraenv = nullptr) {
    outcome o;
    int in[2], err[2] = {-1, -1};
    // Close-on-exec keeps the pipe's original ends out of the new program. The copies that dup2
    // makes as descriptors 0 and 2 do not carry the flag and stay open.
    if (pipe2(in, O_CLOEXEC) != 0) return o;
    // A single byte fits in the pipe's buffer, so this does not wait for a reader, though the
    // child does not exist yet. Closing the end afterwards lets the child read "q" and then end of
    // file.
    if (write(in[1], "q", 1) != 1) return o;
    close(in[1]);
    if (keeperr && pipe2(err, O_CLOEXEC) != 0) return o;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (keeperr) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, letterfolder.c_str());

    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    static char display[] = "VELMORA_DISPLAY=headless", path[] = "PATH=/usr/bin:/bin";
    // When extraenv is null it ends the list itself, and the child gets just the two settings
    // before it.
    char* envp[] = {display, path, const_cast<char*>(extraenv), nullptr};

    pid_t pid;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // As long as the parent held this end open, the reading loop below would never see end of
    // file.
    if (keeperr) close(err[1]);
    if (failed) {
        if (keeperr) close(err[0]);
        return o;
    }
    // Standard error is read to its end before the wait. The other way round, a child that filled
    // the pipe would block on writing while the parent blocked on its exit.
    if (keeperr) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(err[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0) o.err.append(buffer, static_cast<std::size_t>(got));
        close(err[0]);
    }
    int status;
    rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    // A program that ends by itself gives its exit code, one ended by a signal 128 plus the
    // signal's number: 137 for signal 9.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.peakkilobytes = usage.ru_maxrss;
    return o;
}

std::vector<std::string> processargs(const benchcase& c) {
    if (c.program) return {c.program};
    return {VELMORA_BIN, "HELLO"};
}

// The largest peak seen over all iterations of a case, in kilobytes as Linux reports it. Only
// process cases fill it.
long peakkilobytes[casecount];

// ---- One iteration of a case ----

void once(const benchcase& c) {
    // The timed loop and the --repeat run under callgrind both come through here, so times and
    // instruction counts are of the same work.
    switch (c.kind) {
        case redrawfast:
        case redrawplain: redraw(c); break;
        case clearonly: cleardevice(); break;
        case fillonly: fillpoly(typicalcount, typicalpoly); break;
        case process: spawn(processargs(c), false); break;
    }
}

void runcase(benchmark::State& state, const benchcase* c) {
    const int index = static_cast<int>(c - cases);
    // The work is in another process, where the counter of allocations cannot see it, so these
    // cases are judged by exit status and peak memory instead.
    if (c->kind == process) {
        for (auto _ : state) {
            const outcome o = spawn(processargs(*c), false);
            if (o.status != 0) {
                state.SkipWithError("the process failed");
                break;
            }
            if (o.peakkilobytes > peakkilobytes[index]) peakkilobytes[index] = o.peakkilobytes;
        }
        return;
    }
    // The library may call this function several times for one case, to settle the iteration count
    // and for each repetition, so every call starts from zero.
    allocations = 0;
    for (auto _ : state) {
        counting = true;
        once(*c);
        counting = false;
        // Makes the compiler treat memory as read at this point, so it cannot drop or put off what
        // the drawing stored.
        benchmark::ClobberMemory();
    }
    state.counters["allocs"] = static_cast<double>(allocations);
    // Marks the run as an error, which the reporter below turns into failed[index]. One allocation
    // in all the iterations is enough.
    if (allocations != 0) state.SkipWithError("heap allocation during a redraw");
}

// ---- Medians, as the benchmark library reports them ----

double medianseconds[casecount];
bool failed[casecount];

// Picks the medians and failures out of the library's reports on their way to the console, since
// the summary needs them as numbers by case.
struct collectingreporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& r : reports) {
            // function_name is the name as registered, without what the library appends for
            // repetitions or aggregates, so it matches the table exactly.
            const benchcase* c = findcase(r.run_name.function_name.c_str());
            if (!c) continue;
            const int index = static_cast<int>(c - cases);
            if (r.error_occurred) failed[index] = true;
            // The adjusted time is in the case's own unit, and the multiplier is how many of those
            // make a second: 2.5 ms / 1000 = 0.0025 s. All medians are thus kept in seconds.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medianseconds[index] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

// ---- Instructions, through callgrind ----

std::string self;

bool havevalgrind() {
    return access("/usr/bin/valgrind", X_OK) == 0;
}

// Instructions callgrind counts for one run of args; -1 when it cannot.
// Callgrind counts every byte that a `rep stosb` stores as one instruction,
// so memset is asked to use its vector stores instead (as it does for
// smaller blocks): the count is then the stores that clearing takes.
double instructionsof(const std::vector<std::string>& args, const char* within = nullptr) {
    std::vector<std::string> argv = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    // Collection starts switched off and is toggled on entering and leaving a function that
    // matches `within`, so everything outside it costs nothing in the count.
    if (within) argv.insert(argv.end(), {"--collect-atstart=no", std::string("--toggle-collect=") + within});
    argv.insert(argv.end(), args.begin(), args.end());
    const outcome o = spawn(argv, true, "GLIBC_TUNABLES=glibc.cpu.x86_rep_stosb_threshold=1000000000");
    // Valgrind writes its totals to standard error after the program's own output, so the last
    // match is the one wanted.
    const std::size_t at = o.err.rfind("Collected :");
    if (o.status != 0 || at == std::string::npos) return -1;
    return std::strtod(o.err.c_str() + at + std::strlen("Collected :"), nullptr);
}

// Instructions of one iteration of a case; with `within`, only those spent
// inside functions of that name (callees included).
double periteration(const benchcase& c, const char* within = nullptr) {
    // With counts of 20 and 40, totals of 5,000,000 and 6,600,000 give 1,600,000 / 20 = 80,000 an
    // iteration. The two counts must differ. Process cases do not come here, as they are counted
    // as one whole run.
    const double a = instructionsof({self, "--repeat", c.name, std::to_string(c.counted[0])}, within);
    const double b = instructionsof({self, "--repeat", c.name, std::to_string(c.counted[1])}, within);
    return a >= 0 && b >= 0 ? (b - a) / (c.counted[1] - c.counted[0]) : -1;
}

double instructions[casecount];

// The turns and projections of HELLO in the turned view alone: the text's
// drawing less the polygon fills in it, on each path.
double geometry[2] = {-1, -1};

void countinstructions() {
    for (int i = 0; i < casecount; i++) {
        const benchcase& c = cases[i];
        instructions[i] = -1;
        // Leaves out cases marked as not counted, and those without a median, such as the ones a
        // benchmark filter passed over.
        if (c.counted[0] == 0 || medianseconds[i] < 0) continue;
        instructions[i] = c.kind == process ? instructionsof(processargs(c)) : periteration(c);
    }
    const char* names[2] = {"redraw/HELLO/turned", "plain/HELLO/turned"};
    // The patterns end in a star because callgrind's names for C++ functions go on with the
    // parameter list.
    const char* drawers[2] = {"velmora::put3dtextfast*", "velmora::put3dtextplain*"};
    for (int k = 0; k < 2; k++) {
        const benchcase& c = *findcase(names[k]);
        if (medianseconds[&c - cases] < 0) continue;
        // Both counts include callees, so the fills made while drawing the text are in `all` too,
        // and the subtraction leaves turning and projecting. It takes two pairs of callgrind runs
        // for each path.
        const double all = periteration(c, drawers[k]), fills = periteration(c, "velmora::fillpolygon*");
        if (all >= 0 && fills >= 0) geometry[k] = all - fills;
    }
}

// ---- The summary ----

int caseindex(const char* name) { return static_cast<int>(findcase(name) - cases); }

// Times come in as seconds and are scaled here: 0.00234 with "ms" prints as 2.340 ms. Any negative
// value stands for "not measured", and an unknown or empty unit prints a whole number.
std::string figure(double value, const char* unit) {
    char text[64];
    if (value < 0) return "n/a";
    if (std::strcmp(unit, "ms") == 0) std::snprintf(text, sizeof text, "%.3f ms", value * 1e3);
    else if (std::strcmp(unit, "us") == 0) std::snprintf(text, sizeof text, "%.2f us", value * 1e6);
    else if (std::strcmp(unit, "MB") == 0) std::snprintf(text, sizeof text, "%.1f MB", value);
    else if (std::strcmp(unit, "x") == 0) std::snprintf(text, sizeof text, "%.2fx", value);
    else std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

int missed = 0;

// A verdict above 0 is met, 0 is missed and raises the count that decides the exit status, and
// below 0 the figure is only shown.
void line(const char* what, const std::string& measured, const char* target, int verdict) {
    const char* said = verdict > 0 ? "met" : verdict == 0 ? "MISSED" : "";
    if (verdict == 0) missed++;
    std::printf("  %-46s %16s   %-16s %s\n", what, measured.c_str(), target, said);
}

// The limit itself still passes. A missing value gives -1, so a case that was filtered out is not
// held against the run.
int within(double value, double limit) { return value < 0 ? -1 : value <= limit ? 1 : 0; }

// A difference of two medians; -1 when either is missing.
double above(double value, double base) { return value < 0 || base < 0 ? -1 : value - base; }

void summary() {
    std::printf("\nEvery case: median time, instructions per iteration (callgrind)\n");
    for (int i = 0; i < casecount; i++) {
        const bool seconds = cases[i].kind == process || medianseconds[i] >= 1e-3;
        std::printf("  %-30s %14s %14s%s\n", cases[i].name,
                    figure(medianseconds[i], seconds ? "ms" : "us").c_str(),
                    instructions[i] < 0 ? "n/a" : (figure(instructions[i], "") + " instr").c_str(),
                    failed[i] ? "   FAILED" : "");
    }

    const int turned = caseindex("redraw/HELLO/turned"), clear = caseindex("floor/cleardevice");
    const int longturned = caseindex("redraw/long131071/turned"), longstart = caseindex("redraw/long131071/start");
    const int velmora = caseindex("process/velmora"), truth = caseindex("process/true");
    bool allocated = false, redrawn = false;
    for (int i = 0; i < casecount; i++) {
        // An allocation is the only thing that makes runcase report an error for a case that is
        // not a process, so failed means allocated here.
        allocated |= failed[i] && cases[i].kind != process;
        redrawn |= medianseconds[i] >= 0 && cases[i].kind != process;
    }

    std::printf("\nTargets\n");
    line("HELLO turned: instructions per redraw", figure(instructions[turned], ""), "<= 100000",
         within(instructions[turned], 100000));
    line("HELLO turned: turns and projections alone", figure(geometry[0], ""), "", -1);
    line("  the same on the step-by-step path", figure(geometry[1], ""), "", -1);
    // The divisor is tested for zero as well as for the missing -1, since either would make the
    // ratio meaningless.
    line("HELLO turned: ratio to cleardevice alone",
         instructions[turned] < 0 || instructions[clear] <= 0
             ? "n/a" : figure(instructions[turned] / instructions[clear], "x"),
         "(floor 1x)", -1);
    line("131071 characters turned: median redraw", figure(medianseconds[longturned], "ms"), "<= 16.7 ms",
         within(medianseconds[longturned], 16.7e-3));
    line("131071 characters start view: median redraw", figure(medianseconds[longstart], "ms"), "<= 16.7 ms",
         within(medianseconds[longstart], 16.7e-3));
    // "0" is claimed only if at least one redraw or floor case really ran; with none, the line
    // shows n/a and is not judged.
    line("heap allocations during a redraw", allocated ? "some" : redrawn ? "0" : "n/a", "0",
         allocated ? 0 : redrawn ? 1 : -1);
    for (int i = 0; i < casecount; i++)
        if (failed[i] && cases[i].kind == process) line(cases[i].name, "failed", "exit 0", 0);
    // Starting and reaping any process takes time. Taking off the median of /bin/true leaves what
    // velmora adds to that.
    const double extra = above(medianseconds[velmora], medianseconds[truth]);
    line("velmora HELLO: median above true", figure(extra, "ms"), "<= 5 ms", within(extra, 5e-3));
    // The test on the median matters: the array starts at 0, so a case that never ran would
    // otherwise show 0 MB and meet its target.
    const double peak = medianseconds[velmora] < 0 ? -1 : peakkilobytes[velmora] / 1024.0;
    line("velmora HELLO: peak resident memory", figure(peak, "MB"), "<= 10 MB", within(peak, 10));
    std::printf("\n%s\n", missed ? "Some targets were missed." : "Every target measured is met.");
}

// Pins the process (and what it starts) to the core it runs on.
void onecore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // Process 0 means the caller, and children inherit the mask. If pinning fails the run goes on
    // unpinned.
    sched_setaffinity(0, sizeof set, &set);
}

bool setup() {
    maketexts();
    // The letters must be loaded before maketypicalletter walks them, so a failure here stops the
    // set-up first.
    if (!startgraphics() || !makeletterfolder()) return false;
    maketypicalletter();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char path[4096];
    const ssize_t got = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not end the text with a zero, so the length it returns is used. The full path
    // is needed because spawn changes folder before it starts this program again under valgrind.
    self = got > 0 ? std::string(path, static_cast<std::size_t>(got)) : argv[0];
    // Handled before the benchmark library sees the arguments. The same set-up runs here for both
    // iteration counts, which is what lets it cancel out in the difference; an unknown case or a
    // failed set-up exits with 2, which instructionsof reads as no count.
    if (argc == 4 && std::strcmp(argv[1], "--repeat") == 0) {
        const benchcase* c = findcase(argv[2]);
        if (!c || !setup()) return 2;
        for (long n = std::atol(argv[3]); n > 0; n--) once(*c);
        return 0;
    }
    onecore();
    if (!setup()) return 2;
    // Marks every case as not measured before any report arrives. Left at 0, a case that was
    // filtered out would look like one that took no time and met its target.
    for (double& m : medianseconds) m = -1;
    benchmark::Initialize(&argc, argv);
    for (const benchcase& c : cases) {
        auto* b = benchmark::RegisterBenchmark(c.name, runcase, &c);
        // Real time is used because a process case spends its work in the child, which the
        // parent's processor time does not show.
        b->Repetitions(c.repetitions)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.05);
        b->Unit(c.kind == process || c.kind == redrawplain ? benchmark::kMillisecond : benchmark::kMicrosecond);
    }
    collectingreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Counting starts only when all timing is over, so the slow callgrind runs cannot disturb the
    // medians, which also tell it which cases to count.
    if (havevalgrind()) countinstructions();
    else std::printf("\nvalgrind is missing: no instruction counts\n");
    summary();
    return missed ? 1 : 0;
}
