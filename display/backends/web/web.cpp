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
// At the end (closegraph, or the program ending without it) the last
// picture stays on the canvas, the keys are let go, and the page is told,
// so that it can start another run.
#include "display/backend.h"
#include "display/frames.h"

namespace velmora {

extern "C" {
// In web.js.
int velmora_web_open(const uint32_t* colours);
void velmora_web_show(const uint8_t* pixels, const char* svg);
int velmora_web_key();
void velmora_web_close(const uint8_t* pixels, const char* svg, int unfinished);
}

namespace {

bool webopen(std::string* why) {
    if (velmora_web_open(palette)) return true;
    *why = "the page has no canvas with the id \"screen\" to draw on";
    return false;
}

// With each picture, its SVG as the headless display writes it, for the
// page to save.
void webshow(const screen& s) { velmora_web_show(s.pixels, framesvg(s).c_str()); }

void webecho(const char*, std::size_t) {}

int webkey(const screen&) { return velmora_web_key(); }

void webclose(const screen& s, bool unfinished) {
    velmora_web_close(s.pixels, framesvg(s).c_str(), unfinished);
}

}  // namespace

const backend webbackend = {"web", webopen, webshow, webecho, webkey, webclose};

}  // namespace velmora
