// compositor.h: a private Wayland compositor for tests that need a real one:
// sway, headless (one output, drawn by pixman, no input devices at all), in
// a runtime folder of its own, with its screen as a picture (grim) and
// wtype to type (a virtual keyboard, which the seat gains as it types); or
// weston or mutter, for compositors that leave the decorations to their
// clients.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/png.h"
#include "tests/support/run.h"

namespace velmora::testing {

// Empty when a compositor can be started here, else why not: sway, swaymsg,
// grim or wtype missing, or (sway refuses to run as root) no user to run it
// as. As root it runs as the unprivileged user 65534 ("nobody").
std::string whynocompositor();

struct compositor {
    pid_t pid = -1;
    std::string runtime;  // its XDG_RUNTIME_DIR: sockets, config and log
    std::string display;  // the Wayland socket's name in it
    std::string ipc;      // sway's IPC socket
    std::string bus;      // mutter's D-Bus bus
    std::shared_ptr<struct remotedesktop> desktop;  // mutter's remote desktop session, once opened

    compositor() = default;
    compositor(const compositor&) = delete;
    compositor& operator=(const compositor&) = delete;
    ~compositor();  // stops it
};

// Starts sway with one headless output of width x height, and `config`
// after the lines that set it up (no borders, no bar, no XWayland). False,
// with the reason and its log in *why, when it does not answer within a few
// seconds.
bool startcompositor(compositor* c, std::string* why, int width = 1280, int height = 1024,
                     const std::string& config = "");

// The same with weston (headless, pixman, its desktop shell, its debugging
// protocols on for the two below), a compositor that draws no decorations,
// and offers no virtual keyboard: nothing can be typed.
std::string whynoweston();
// `more` are further options of its headless output (as "--transform=rotate-90").
bool startweston(compositor* c, std::string* why, int width = 1280, int height = 1024,
                 const std::vector<std::string>& more = {});

// mutter (GNOME's compositor), headless with one virtual monitor of width x
// height, on a D-Bus bus of its own in its runtime folder (which this
// process may use too); it draws no decorations either, gives no screenshot
// and no virtual keyboard, but types keys through its RemoteDesktop
// interface (mutterkeys). Empty from whynomutter when it can run here.
std::string whynomutter();
bool startmutter(compositor* c, std::string* why, int width = 1280, int height = 1024);

// X keysyms pressed (true) and released (false) in turn, through a remote
// desktop session of mutter's, opened at the first call and kept while
// the compositor runs; false, with why, when mutter refuses.
struct keystroke {
    uint32_t keysym;
    bool pressed;
};
bool mutterkeys(compositor* c, const std::vector<keystroke>& keys, std::string* why);

// The pointer moved by (dx, dy) and its left button clicked there, through
// the same session: the window there gains the keyboard (mutter 48 gives a
// new window none by itself).
bool mutterclick(compositor* c, double dx, double dy, std::string* why);

// mutter's monitor turned (transform as wl_output counts it: 1 a quarter
// against the clock, ...) and scaled, through its DisplayConfig interface;
// false, with why, when mutter refuses.
bool setmuttermonitor(compositor* c, int transform, double scale, std::string* why);

// KWin (KDE's compositor), headless (its virtual output of width x height
// at `scale`, which may be fractional, as "1.5"), on a bus of its own too;
// its screenshots taken through its ScreenShot2 interface, which it allows
// there to all (it offers no virtual keyboard). It runs from a copy of its
// program in its runtime folder: the installed one carries a file
// capability that a container may forbid.
std::string whynokwin();
bool startkwin(compositor* c, std::string* why, int width, int height, const std::string& scale = "1");

// The window that has the focus, in the output's own pixels (decorations
// left out), as KWin shows it; empty with why when it gives none.
rgbimage kwinactivewindow(const compositor& c, std::string* why);

// weston again, its output a window of width x height on the X server:
// keys typed there (xdotool, the pointer over it) reach its clients.
bool startwestonon(compositor* c, std::string* why, const struct xserver& x, int width, int height);

// weston's own account of what it shows, and its screen as a picture.
std::string scenegraph(const compositor& c);
rgbimage westonscreenshot(const compositor& c);

// Stops it with `signal`, and whatever it started (a client then loses its
// connection).
void stopcompositor(compositor* c, int signal = 15);

// The environment a client of it needs: XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
std::vector<std::string> compositorenv(const compositor& c);

// swaymsg and wtype with these arguments, on this compositor. These and the
// other tools here run in its runtime folder, not each in a new scratch one.
runresult swaymsg(const compositor& c, const std::vector<std::string>& args);
runresult wtype(const compositor& c, const std::vector<std::string>& args);

// A keyboard plugged in for as long as this lives (an idle wtype), as a
// desktop has one before any window opens. Without one, the seat gains a
// keyboard only as wtype starts typing, and a key it presses before the
// window has bound that keyboard reaches no one (a client busy elsewhere, or
// slow under load, binds it late).
struct keyboard {
    pid_t pid = -1;

    keyboard() = default;
    keyboard(const keyboard&) = delete;
    keyboard& operator=(const keyboard&) = delete;
    ~keyboard();  // unplugs it
};

// Plugs one in and waits until sway lists it; false, with why, when it does not.
bool plugkeyboard(const compositor& c, keyboard* k, std::string* why);

// The whole output as it is drawn now, in its pixels (at a fractional
// scale, grim takes it at that scale when told).
rgbimage screenshot(const compositor& c, const std::string& scale = "");

struct toplevelplace {
    pid_t pid = 0;  // 0: no such window
    int x = 0, y = 0, width = 0, height = 0;  // its surface on the output, in output pixels
};

// The window with app id `appid`, waiting up to `seconds` for it to be mapped.
toplevelplace findtoplevel(const compositor& c, const std::string& appid, double seconds);

}  // namespace velmora::testing
