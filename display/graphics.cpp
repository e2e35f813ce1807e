// graphics.cpp: the graphics, keyboard and console services on one screen.
#include "display/graphics.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "display/backend.h"
#include "display/frames.h"
#include "display/movie.h"
#include "display/settings.h"

namespace velmora {

namespace {

struct services {
    screen s;
    bool up = false;            // graphics are up: between initgraph and closegraph
    const backend* shown = nullptr;
    int16_t result = grOk;
    std::string message;        // the plain line for `result`
    uint8_t fillcolour = WHITE;
    int pendingcode = -1;       // the second code of an extended key
    bool exithandler = false;
    framefolder frames;
    bool frameslost = false;    // a frame of this run could not be written
    movie film;                 // VELMORA_MOVIE
    bool movielost = false;     // the movie of this run could not be written
    bool outputlost = false;    // console text could not be written to standard output
};

services g;

void hometext(screen* s) {
    std::memset(s->text, 0, sizeof s->text);
    s->cursorcol = s->cursorrow = 0;
}

void blank(screen* s) {
    std::memset(s->pixels, BLACK, sizeof s->pixels);
    hometext(s);
    s->fillcounts.clear();
    s->fillpoints.clear();
}

void fail(int16_t result, std::string message) {
    closeframefolder(&g.frames);
    dropmovie(&g.film);
    g.result = result;
    g.message = std::move(message);
}

void endgraphics(bool unfinished) {
    if (!g.up) return;
    writeframe(&g.frames, g.s);
    moviepicture(&g.film, g.s, g.shown != &headlessbackend);
    finishmovie(&g.film);
    g.frameslost = g.frameslost || g.frames.lost;
    g.movielost = g.movielost || g.film.lost;
    closeframefolder(&g.frames);
    dropmovie(&g.film);
    g.up = false;
    g.shown->close(g.s, unfinished);
}

void atend() { endgraphics(true); }

// Console text on the graphics screen.

void scrollup() {
    constexpr std::size_t rowbytes = static_cast<std::size_t>(screenwidth) * glyphheight;
    std::memmove(g.s.pixels, g.s.pixels + rowbytes, sizeof g.s.pixels - rowbytes);
    std::memset(g.s.pixels + sizeof g.s.pixels - rowbytes, BLACK, rowbytes);
    std::memmove(g.s.text[0], g.s.text[1], sizeof g.s.text - sizeof g.s.text[0]);
    std::memset(g.s.text[textrows - 1], 0, sizeof g.s.text[0]);
}

void newline() {
    g.s.cursorcol = 0;
    if (++g.s.cursorrow == textrows) {
        scrollup();
        g.s.cursorrow = textrows - 1;
    }
}

// Console text is white on black: a character blanks its cell first.
void putbyte(unsigned char ch) {
    if (ch == '\n') return newline();
    if (ch == '\r') { g.s.cursorcol = 0; return; }
    if (ch == '\t') {
        g.s.cursorcol = (g.s.cursorcol / 8 + 1) * 8;
        if (g.s.cursorcol >= textcols) newline();
        return;
    }
    const int x = g.s.cursorcol * glyphwidth, y = g.s.cursorrow * glyphheight;
    canvas c = screencanvas(&g.s);
    for (int row = 0; row < glyphheight; row++)
        std::memset(c.pixels + (y + row) * c.stride + x, BLACK, glyphwidth);
    drawglyph(c, x, y, ch, WHITE);
    g.s.text[g.s.cursorrow][g.s.cursorcol] = ch;
    if (++g.s.cursorcol == textcols) newline();
}

void console(const char* bytes, std::size_t count) {
    if (!g.up) return writestdout(bytes, count);
    for (std::size_t i = 0; i < count; i++) putbyte(static_cast<unsigned char>(bytes[i]));
    g.shown->echo(bytes, count);
}

// While a key is read from a terminal in raw mode, a signal that ends the
// program puts the terminal's settings back first, then ends it as it would
// have (a signal the program started with ignored stays so).
termios keywaitsaved;
constexpr int keywaitsignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF};

void onsignalinkeywait(int sig) {
    tcsetattr(STDIN_FILENO, TCSANOW, &keywaitsaved);
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns
}

struct keywaitguard {
    struct sigaction before[sizeof keywaitsignals / sizeof keywaitsignals[0]];
    explicit keywaitguard(const termios& saved) {
        keywaitsaved = saved;
        struct sigaction a = {};
        a.sa_handler = onsignalinkeywait;
        sigemptyset(&a.sa_mask);
        for (int sig : keywaitsignals) sigaddset(&a.sa_mask, sig);
        for (std::size_t i = 0; i < std::size(keywaitsignals); i++) {
            sigaction(keywaitsignals[i], nullptr, &before[i]);
            if (before[i].sa_handler != SIG_IGN) sigaction(keywaitsignals[i], &a, nullptr);
        }
    }
    ~keywaitguard() {
        for (std::size_t i = 0; i < std::size(keywaitsignals); i++) sigaction(keywaitsignals[i], &before[i], nullptr);
    }
};

// One key from standard input while graphics are down: raw and without echo
// from a terminal (its mode put back after), at once when no key can come.
// Ctrl-C is read as a key too, so that no signal leaves the terminal raw.
int keyfromstdin() {
    termios saved;
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    std::optional<keywaitguard> guard;
    if (terminal) {
        guard.emplace(saved);
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char c = 'q';
    ssize_t got;
    do got = read(STDIN_FILENO, &c, 1);
    while (got < 0 && errno == EINTR);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return got == 1 ? c : 'q';
}

}  // namespace

void writestdout(const char* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, stdout) == count && std::fflush(stdout) == 0) return;
    const int error = errno;
    clearerr(stdout);
    if (g.outputlost) return;
    g.outputlost = true;
    std::fprintf(stderr, "velmora: cannot write to standard output: %s (further failures not reported)\n",
                 std::strerror(error));
}

canvas screencanvas(screen* s) { return {s->pixels, screenwidth, screenheight, screenwidth}; }

const screen& currentscreen() { return g.s; }

void initgraph(int16_t* graphdriver, int16_t* graphmode, const char*) {
    if (g.up) endgraphics(false);
    g.result = grOk;
    g.message.clear();
    g.pendingcode = -1;

    closeframefolder(&g.frames);
    // Every setting is checked before anything is made: a bad value leaves
    // no frames folder behind.
    std::string why;
    if (!checksettings(&why)) return fail(grInvalidDriver, why);
    const char* name = std::getenv("VELMORA_DISPLAY");
    const backend* chosen = nullptr;
    if (name && *name) {
        chosen = findbackend(name, &why);
        if (!chosen && !why.empty()) return fail(grNotDetected, why);
        if (!chosen)
            return fail(grInvalidDriver, "VELMORA_DISPLAY=\"" + printable(name, 40) + "\" names no display; use " +
                                             backendnames());
    }

    const char* frames = std::getenv("VELMORA_FRAMES");
    if (frames && *frames && !openframefolder(&g.frames, frames, &why)) return fail(grFramesFailed, why);
    // The movie's file is made before any display is taken, so that what
    // keeps it from being made is said on the terminal as it was.
    movieformat format;
    if (moviesetting(&format, &why) && format != movieformat::none) openmovie(&g.film, std::getenv("VELMORA_MOVIE"), format);

    if (chosen) {
        if (!chosen->open(&why)) return fail(grNotDetected, why);
    } else {
        chosen = openautomatic(&why);
        if (!chosen) return fail(grNotDetected, why);
    }

    g.shown = chosen;
    clearframefolder(g.frames);
    blank(&g.s);
    // The fills are kept where frames or an SVG movie are written, or the
    // display needs them.
    g.s.recording = chosen->keepsfills || !g.frames.path.empty() || g.film.format == movieformat::svg;
    g.fillcolour = WHITE;
    g.up = true;
    if (!g.exithandler) g.exithandler = std::atexit(atend) == 0;
    if (graphdriver) *graphdriver = 1;
    if (graphmode) *graphmode = 0;
}

int16_t graphresult() { return g.result; }

const char* grapherrormsg(int16_t errorcode) {
    if (errorcode == g.result && !g.message.empty()) return g.message.c_str();
    switch (errorcode) {
        case grOk: return "no error";
        case grNotDetected: return "no display could be used";
        case grInvalidDriver: return "VELMORA_DISPLAY names no display";
        case grFramesFailed: return "the VELMORA_FRAMES folder cannot be used";
        default: return "unknown graphics error";
    }
}

int16_t getmaxx() { return screenwidth - 1; }
int16_t getmaxy() { return screenheight - 1; }

void setfillstyle(int16_t pattern, int16_t colour) {
    g.fillcolour = pattern == EMPTY_FILL ? static_cast<uint8_t>(BLACK) : static_cast<uint8_t>(colour & 15);
}

void cleardevice() { blank(&g.s); }

void fillpoly(int count, const int64_t* polypoints) {
    if (count < 1) return;
    if (g.s.recording) {
        g.s.fillcounts.push_back(count);
        g.s.fillpoints.insert(g.s.fillpoints.end(), polypoints, polypoints + 2 * static_cast<std::size_t>(count));
    }
    fillpolygon(screencanvas(&g.s), count, polypoints, g.fillcolour, WHITE);
}

bool fillsrecorded() { return g.s.recording; }

void closegraph() { endgraphics(false); }

bool frameslost() { return g.frameslost; }

bool movielost() { return g.movielost; }

bool outputlost() { return g.outputlost; }

int getch() {
    if (g.pendingcode >= 0) {
        const int code = g.pendingcode;
        g.pendingcode = -1;
        return code;
    }
    if (!g.up) return keyfromstdin();
    writeframe(&g.frames, g.s);
    g.shown->show(g.s);
    moviepicture(&g.film, g.s, g.shown != &headlessbackend);
    const int k = g.shown->key(g.s);
    if (!isextended(k)) return k & 0xFF;
    g.pendingcode = k & 0xFF;
    return 0;
}

int printf(const char* format, ...) {
    char small[512];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    const char* text = small;
    std::unique_ptr<char[]> large;
    if (static_cast<std::size_t>(length) >= sizeof small) {
        large.reset(new char[static_cast<std::size_t>(length) + 1]);
        std::vsnprintf(large.get(), static_cast<std::size_t>(length) + 1, format, again);
        text = large.get();
    }
    va_end(again);
    console(text, static_cast<std::size_t>(length));
    return length;
}

}  // namespace velmora
