// web.cpp: the screen on a web page's canvas, and keys typed into it.
//
// The program runs in the page as WebAssembly. The page (index.html beside
// this file) holds <canvas id="screen"> of 640 x 480 pixels, one canvas
// pixel a screen pixel; the page's style scales it by the largest whole
// factor that fits, nearest pixel. show() puts the screen's pixels on the
// canvas at once through the palette (web.js), so one key gives one picture
// and nothing is drawn between. The console text is already in those pixels.
//
// Waiting for a key never blocks the page: the program is built with
// ASYNCIFY, so key() unwinds to the browser's event loop and the canvas's
// next keydown resumes it where it waited. Keys are given as the window
// gives them (window.cpp): characters as their UTF-8 bytes, Enter 13, Escape
// 27, Backspace 8, and the arrows, Home, End, PageUp, PageDown, Insert and
// Delete as extendedkey(scan); a modifier alone is no key. The browser keeps
// its own keys: Tab (the focus moves on), the F keys and keys held with Ctrl,
// Alt or Meta never reach the program. The page's buttons and gestures give
// keys too, each exactly as its key.
//
// The run is kept as the program keeps it with VELMORA_MOVIE, twice over,
// as a GIF and as an SVG, in memory (display/movie.h), each picture with the
// time it was on the canvas; the page saves them. When the page asks for
// them, the program, waiting for a key, hands both over as they stand: the
// run so far, ending with the picture on the canvas (its time until now)
// and the file's end, while the movies themselves go on.
//
// At the end (closegraph, or the program ending without it) the last
// picture stays on the canvas, the keys are let go, the movies of the whole
// run are handed over, and the page is told, so that it can start another
// run.
#include <vector>

#include "display/backend.h"
#include "display/frames.h"
#include "display/movie.h"

namespace velmora {

extern "C" {
// In web.js.
int velmora_web_open(const uint32_t* colours);
void velmora_web_show(const uint8_t* pixels, const char* svg);
int velmora_web_key();
void velmora_web_movies(const char* gif, int giflength, const char* svg, int svglength, int whole);
void velmora_web_close(const uint8_t* pixels, const char* svg, int unfinished);
}

namespace {

// What velmora_web_key gives when the page asks for the movies: no key.
constexpr int moviesasked = -1;

movie keptgif, keptsvg;  // the run so far

bool webopen(std::string* why) {
    if (!velmora_web_open(palette)) {
        *why = "the page has no canvas with the id \"screen\" to draw on";
        return false;
    }
    keepmovie(&keptgif, movieformat::gif);
    keepmovie(&keptsvg, movieformat::svg);
    return true;
}

// With each picture, its SVG as the headless display writes it, for the
// page to save; then the picture goes into the movies.
void webshow(const screen& s) {
    velmora_web_show(s.pixels, framesvg(s).c_str());
    moviepicture(&keptgif, s, true);
    moviepicture(&keptsvg, s, true);
}

void webecho(const char*, std::size_t) {}

// Both movies as they stand with `s` on the canvas (empty where one could
// not be made), to the page.
void handmovies(const screen& s, bool whole) {
    std::vector<char> gif, svg;
    moviesofar(keptgif, s, true, &gif);
    moviesofar(keptsvg, s, true, &svg);
    velmora_web_movies(gif.data(), static_cast<int>(gif.size()), svg.data(), static_cast<int>(svg.size()), whole);
}

int webkey(const screen& s) {
    for (;;) {
        const int k = velmora_web_key();
        if (k != moviesasked) return k;
        handmovies(s, false);
    }
}

void webclose(const screen& s, bool unfinished) {
    handmovies(s, true);
    dropmovie(&keptgif);
    dropmovie(&keptsvg);
    velmora_web_close(s.pixels, framesvg(s).c_str(), unfinished);
}

}  // namespace

const backend webbackend = {"web", webopen, webshow, webecho, webkey, webclose, true};

}  // namespace velmora
