// graphics.h: the graphics, keyboard and console services the program draws
// through.
//
// One 640 x 480 screen of 16 colours, black to start with. The services keep
// the screen themselves, as a framebuffer plus the console text on it, and a
// back end shows it: a window, the terminal, or nothing at all (headless).
// The back end is chosen by VELMORA_DISPLAY (headless, window or terminal)
// when initgraph starts graphics; unset or empty, initgraph takes the window
// when one opens, else the terminal when standard input and output are both
// terminals. The program built for a web page shows it on the page's canvas.
// Nothing that calls these services knows which one runs.
//
// VELMORA_FRAMES, when set, names a folder that receives every frame the
// program shows (each time it waits for a key, and once more at the end) as
// frame-NNNNN.png and frame-NNNNN.svg, whatever the back end. One run
// writes a folder at a time: initgraph fails with grFramesFailed when
// another holds it. Every setting is checked first, whatever the back end:
// a value it does not take fails with grInvalidDriver, before any display is
// tried or the frames folder is made.
//
// VELMORA_MOVIE, when set, names a file (.gif or .svg) that receives the
// whole run as one animated picture when graphics end (display/movie.h).
#pragma once

#include <cstdint>

namespace velmora {

enum colours : uint8_t {
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
    DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};

enum fillpatterns : int16_t { EMPTY_FILL = 0, SOLID_FILL = 1 };

// Graphics drivers: DETECT lets initgraph choose.
constexpr int16_t DETECT = 0;

// Results of graphresult.
enum graphresults : int16_t {
    grOk = 0,
    grNotDetected = -2,  // no display could be used
    grInvalidDriver = -4,  // a setting has a value it does not take (VELMORA_DISPLAY names no back end...)
    grFramesFailed = -5,   // the VELMORA_FRAMES folder cannot be used
};

// Starts graphics: chooses the back end (or takes VELMORA_DISPLAY), clears
// the screen and puts the text cursor home. The driver variables are set but
// not needed afterwards; the driver path is not used.
void initgraph(int16_t* graphdriver, int16_t* graphmode, const char* pathtodriver);

// The result of the last initgraph: grOk, or why it failed.
int16_t graphresult();

// One plain line saying what went wrong and how to mend it.
const char* grapherrormsg(int16_t errorcode);

// The largest pixel x and y: 639 and 479.
int16_t getmaxx();
int16_t getmaxy();

// The fill of every later fillpoly.
void setfillstyle(int16_t pattern, int16_t colour);

// Blanks the screen, console text included, and puts the text cursor home.
void cleardevice();

// Draws the closed outline of `count` vertices (x, y pairs, pixels, anywhere
// in 64-bit range) in the drawing colour and fills its inside (even-odd) with
// the fill style. Only the part on the screen shows. A count below 1 draws
// nothing; 1 and 2 draw a point and a line.
void fillpoly(int count, const int64_t* polypoints);

// True while every fill is recorded for the frames (VELMORA_FRAMES is set).
bool fillsrecorded();

// Gives the display back as it was before initgraph.
void closegraph();

// True when a frame could not be written to VELMORA_FRAMES since the program
// started (the first such failure was said on standard error).
bool frameslost();

// True when the movie (VELMORA_MOVIE) could not be written since the
// program started (why was said on standard error).
bool movielost();

// True when console text could not be written to standard output since the
// program started (the first such failure was said on standard error).
bool outputlost();

// Waits for one key and gives its code, without echo. A key without a
// character gives 0, and its scan code on the next call.
int getch();

// Formatted console output, shown at once: on the graphics screen while
// graphics are up, on standard output otherwise.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velmora
