// backend.h: what a back end is given to show, and what it must do.
//
// The graphics services keep one screen: the framebuffer, the console text
// printed on it, and (when frames are recorded) every fill since the last
// clear. A back end only shows that screen and reads keys; it never draws.
// Back ends: headless (nothing shown, keys from standard input), window (a
// Wayland client of our own, or SDL2 on X), terminal (sixel, kitty graphics
// or character cells) and web (a canvas on a web page, in the program built
// for the browser), each in its own folder (a room) under display/backends/,
// listed in backends.cpp; nearest.h there is the nearest-pixel mapping the
// window and terminal share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/canvas.h"

namespace velmora {

constexpr int screenwidth = 640, screenheight = 480;
constexpr int textcols = screenwidth / glyphwidth, textrows = screenheight / glyphheight;

struct screen {
    uint8_t pixels[screenwidth * screenheight];
    // Console text as shown: one byte a cell, 0 where nothing was printed.
    unsigned char text[textrows][textcols];
    int cursorcol, cursorrow;
    // Every fillpoly since the last clear, only while `recording`: the
    // vertex counts in call order, and all their x, y pairs one after another.
    bool recording;
    std::vector<int> fillcounts;
    std::vector<int64_t> fillpoints;
};

canvas screencanvas(screen* s);

// The screen the services draw on (for tests and tools that look at it).
const screen& currentscreen();

// A key as a back end reads it: a character code 0..255, or extendedkey(scan)
// for a key without a character (getch gives 0, then the scan code).
constexpr int extendedkey(int scan) { return 0x100 | scan; }
constexpr bool isextended(int key) { return key >= 0x100; }

// PC keyboard scan codes of the keys without a character.
enum scancodes : int {
    scanf1 = 59, scanf10 = 68, scanhome = 71, scanup = 72, scanpageup = 73, scanleft = 75,
    scanright = 77, scanend = 79, scandown = 80, scanpagedown = 81, scaninsert = 82,
    scandelete = 83, scanf11 = 133, scanf12 = 134,
};

struct backend {
    const char* name;
    // Takes the display. On failure: false, and one plain line in *why.
    bool (*open)(std::string* why);
    // Shows the screen as it is now.
    void (*show)(const screen& s);
    // Console text just printed while graphics are up, as the bytes came.
    void (*echo)(const char* bytes, std::size_t count);
    // Waits for the next key, showing the screen again whenever the display
    // needs it (a resize, say). Never fails: at the end of all input, 'q'.
    int (*key)(const screen& s);
    // Gives the display back. `unfinished` is true when the program ends without
    // closegraph; a back end that hid the console text then prints it again.
    void (*close)(const screen& s, bool unfinished);
    // The display needs every picture's fills (screen::fillcounts), as a web
    // page does to save the picture shown as its frame's SVG.
    bool keepsfills;
};

// The back end of that name, loaded if it is a module; null for a name none
// answers to, or (with the reason in *why) for a module that cannot be loaded.
const backend* findbackend(const char* name, std::string* why = nullptr);

// The built back ends' names for a message: "headless, window or terminal".
std::string backendnames();

// Opens the back end to use when none is named: the window when it opens,
// else the terminal when standard input and output are both terminals, else
// headless when VELMORA_FRAMES or VELMORA_MOVIE is set (a script that wants
// the frames or the movie). Null, with one plain line in *why, when there is
// nothing to draw on.
const backend* openautomatic(std::string* why);

// Console text to standard output, as it is, at once. A write that fails
// (a full disk, a closed output) is said once on standard error, and the
// run then ends with status 3 (outputlost, graphics.h).
void writestdout(const char* bytes, std::size_t count);

// Text from outside (a name, a path) fit for a one-line message: printable
// ASCII as it is, a quote or backslash with a backslash before it, other
// bytes as \xNN; cut after `longest` bytes with "..." behind.
std::string printable(const char* text, std::size_t longest);

// For tests: one more back end that findbackend answers to (null: none).
void addtestbackend(const backend* extra);

// For tests and fuzzing: the headless back end's key() reads these bytes
// (copied) instead of standard input, then gives 'q' at their end. A null
// `bytes` goes back to standard input.
void setheadlesskeys(const char* bytes, std::size_t count);

extern const backend headlessbackend;
// The modules' own (each module gives its back end from velmora_backend()).
extern const backend windowbackend;
extern const backend terminalbackend;
// Part of the program built for a web page (display/backends/web/).
extern const backend webbackend;

}  // namespace velmora
