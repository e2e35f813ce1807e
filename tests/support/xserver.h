// xserver.h: a private X server (Xvfb, no window manager) for tests that
// need a real display, with its screen as a picture and xdotool to type.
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
    std::string display;  // ":N"
    std::string folder;   // the server's log, and its screen as an XWD file

    xserver() = default;
    xserver(const xserver&) = delete;
    xserver& operator=(const xserver&) = delete;
    ~xserver();  // stops the server
};

// Starts `Xvfb :N -screen 0 <width>x<height>x24 -nolisten tcp -noreset` on a
// free N and waits until it answers. Throws when it does not within a few seconds.
void startxserver(xserver* x, int width = 1280, int height = 1024);

// Stops the server (a program on it loses its display); harmless when stopped.
void stopxserver(xserver* x);

// The whole screen as the server holds it now.
rgbimage screenshot(const xserver& x);

// Runs xdotool with these arguments on the server's display.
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

// Where the window is now (id 0 when it is gone).
windowplace placeofwindow(const xserver& x, unsigned long id);

// Asks the window to close as a window manager's close button does: the
// WM_DELETE_WINDOW message. Throws when the X library cannot be loaded.
void askwindowtoclose(const xserver& x, unsigned long id);

}  // namespace velmora::testing
