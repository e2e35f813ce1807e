// xserver.h: a private X server (Xvfb) for tests that need a real display,
// with its screen as a picture and xdotool to type; with no window manager,
// or with openbox on a configuration of the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "display/png.h"
#include "tests/support/run.h"

namespace velmora::testing {

// Where a program is found on PATH; empty when it is not installed.
std::string findprogram(const std::string& name);

// True when Xvfb and xdotool are installed.
bool canstartxserver();

struct xserver {
    pid_t pid = -1;
    pid_t windowmanager = -1;  // openbox or fluxbox, when started
    std::string display;       // ":N"
    std::string folder;        // the server's log, and its screen as an XWD file

    xserver() = default;
    xserver(const xserver&) = delete;
    xserver& operator=(const xserver&) = delete;
    ~xserver();  // stops the window manager and the server
};

// Starts `Xvfb -displayfd 3 -screen 0 <width>x<height>x24 -nolisten tcp
// -noreset -nocursor` and waits until it tells its display. Throws when it
// does not within a few seconds.
void startxserver(xserver* x, int width = 1280, int height = 1024);

// Stops the server (a program on it loses its display), and the window
// manager first; harmless when stopped.
void stopxserver(xserver* x);

// True when openbox and xprop are installed.
bool canstartwindowmanager();

// Sides of a rectangle, or of the room kept around one, in pixels.
struct sides {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Starts openbox on the server with a configuration of its own (its
// Clearlooks theme; no key or mouse bindings, so that every key reaches the
// window; `margins` kept free of windows at the screen's edges, as panels
// keep them) and waits until it manages the screen. Throws when it does not.
void startwindowmanager(xserver* x, sides margins = {});

// True when fluxbox and xprop are installed.
bool canstartfluxbox();

// Starts fluxbox instead, with its toolbar along the bottom (which it keeps
// free of windows) and no key bindings, and waits until it has published
// the work area less the toolbar. Throws when it does not.
void startfluxbox(xserver* x);

// The frame the window manager put around the window (_NET_FRAME_EXTENTS),
// waiting up to `seconds` for it to be told; all -1 when none came.
sides frameofwindow(const xserver& x, unsigned long id, double seconds = 10);

struct area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of the screen that windows may take, as the window manager
// tells it (_NET_WORKAREA of the first desktop); the whole screen's size
// is unknown here, so width 0 when none is told.
area workarea(const xserver& x);

// The whole screen as the server holds it now.
rgbimage screenshot(const xserver& x);

// Runs xdotool with these arguments on the server's display. It and the
// other X tools here run in the server's folder, not each in a new scratch one.
runresult xdotool(const xserver& x, const std::vector<std::string>& args);

// Switches the server's keyboard to another layout (setxkbmap), as a user
// does in the desktop's settings. Throws when it cannot.
void setkeyboardlayout(const xserver& x, const std::string& layout);

struct windowplace {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The window with exactly this title, waiting up to `seconds` for it to be
// mapped; id 0 when none came.
windowplace findwindow(const xserver& x, const std::string& title, double seconds);

// Where the window is now, its picture's top left corner on the screen
// (frame not included) and size; id 0 when it is gone.
windowplace placeofwindow(const xserver& x, unsigned long id);

// Asks the window to close as a window manager's close button does: the
// WM_DELETE_WINDOW message. Throws when the X library cannot be loaded.
void askwindowtoclose(const xserver& x, unsigned long id);

}  // namespace velmora::testing
