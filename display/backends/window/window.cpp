// window.cpp: the screen in a desktop window, and keys typed into it: our own
// Wayland client (wayland.cpp) whenever a Wayland compositor answers, else
// SDL2 on X, as below.
//
// The window opens at the largest whole scale of the 640 x 480 screen at
// which it fits the desktop with the frame the window manager puts around
// it (fit.h), centred in the part of the desktop that windows may take; a
// window manager that tells the frame only once the window is shown, or a
// work area changed meanwhile, has it placed again then. The screen is
// shown at the largest whole scale that fits the window, nearest-neighbour
// and centred between black bars, so that every screen pixel stays a block
// of equal pixels. In a window smaller than the
// screen it is scaled down to fit, keeping its shape. Alt+Enter and F11
// switch between window and full screen (desktop full screen) and are never
// keys (F11 as well, as some desktops take Alt+Enter for themselves);
// VELMORA_FULLSCREEN=1 starts in full screen, 0 (or unset or empty) in a
// window; any other value is refused.
//
// Keys: characters as the keyboard layout types them, one key a byte (a
// character outside ASCII gives its UTF-8 bytes); Enter 13, Escape 27,
// Backspace 8, Tab 9; Ctrl+A .. Ctrl+Z the control codes 1 .. 26; the keys
// without a character as extendedkey(scan). A modifier alone is no key.
// Closing the window reads as 'q', and so does every key after it, so the
// program ends its own normal way.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#define VELMORA_HAVE_XLIB_HEADERS 1
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/backends/window/fit.h"
#include "display/backends/window/wayland.h"
#include "display/settings.h"

namespace velmora {
namespace {

struct windowstate {
    SDL_Window* window = nullptr;
    bool closed = false;             // the user closed the window, or it was destroyed
    std::deque<int> keys;            // read but not yet given out
};

windowstate state;

bool onwayland = false;  // the window is our own Wayland client's

constexpr uint8_t black = 0;  // the palette's black

// A block of the window in one colour: x, y, width, height in window pixels.
struct block {
    int x, y, w, h;
    uint8_t colour;
};

#ifdef VELMORA_HAVE_XLIB_HEADERS
// On X the window is drawn by the X server itself: the picture goes as
// filled rectangles, one for each run of equal pixels in a screen row,
// scaled. The program then keeps no picture of the window's size, whatever
// that size (a full-screen 8K window would take hundreds of megabytes as
// pixels, and a window of the largest size X allows, 32767 square, more
// than the program can address in one surface).
//
// Xlib's handlers end the program on any error and whenever the connection
// is lost, so the window installs its own for its lifetime:
// - While SDL waits for an event it has the window woken by a message that
//   it sends over a second connection to the X server. The server may take
//   that message only after the window is gone, when the program closes it
//   soon after a key, and answer BadWindow. A message for a window that no
//   longer exists reaches nobody, so that error is dropped.
// - The window destroyed from outside (a tool, or a client killing it) shows
//   as BadWindow or BadDrawable naming the window in what SDL and the
//   program still send it, and as its DestroyNotify: it reads as a close.
//   From then on every BadWindow is dropped: SDL goes on asking after the
//   window until it has destroyed its own record of it, and in full screen
//   it asks, on leaving full screen, where the window's frame is, through
//   the frame's id that it could not learn from the window gone (no id at
//   all, or whatever its memory held), which names no window.
// - Every other error goes on as before. The error handler is installed
//   before SDL's video starts: SDL's own handler hands errors on to the one
//   it found, until SDL has closed its connections.
// - The connection lost (the X server gone) ends the program at once with a
//   message and status 1; the exit then leaves SDL alone, since every X call
//   on a dead connection would call the handler again.
struct xwindow {
    void* library = nullptr;
    XErrorHandler (*seterrors)(XErrorHandler) = nullptr;
    XIOErrorHandler (*setioerrors)(XIOErrorHandler) = nullptr;
    GC (*creategc)(Display*, Drawable, unsigned long, XGCValues*) = nullptr;
    int (*freegc)(Display*, GC) = nullptr;
    int (*setforeground)(Display*, GC, unsigned long) = nullptr;
    int (*fillrectangles)(Display*, Drawable, GC, XRectangle*, int) = nullptr;
    int (*flush)(Display*) = nullptr;
    Atom (*internatom)(Display*, const char*, Bool) = nullptr;
    Status (*sendevent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*getproperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                       unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    int (*putbackevent)(Display*, XEvent*) = nullptr;
    XErrorHandler earlier = nullptr;
    XIOErrorHandler earlierio = nullptr;
    bool iohandler = false;
    Display* display = nullptr;  // SDL's connection, while the window is drawn through it
    Window window = 0;
    GC gc = nullptr;
    bool gone = false;  // the window was destroyed
    bool lost = false;  // the connection is gone
};

xwindow xlib;

// The window is known to be destroyed: it was named in an error, or its
// DestroyNotify came.
void windowgone() {
    xlib.gone = true;
    state.closed = true;
}

int onxerror(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    if (xlib.window && e->resourceid == xlib.window && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        windowgone();
        return 0;
    }
    if (xlib.gone && e->error_code == BadWindow) return 0;
    return xlib.earlier ? xlib.earlier(d, e) : 0;
}

[[noreturn]] int onxconnectionlost(Display*) {
    xlib.lost = true;
    std::fputs("velmora: the connection to the window system was lost\n", stderr);
    std::exit(1);
}

template <typename function>
void find(function* f, const char* name) {
    *f = reinterpret_cast<function>(dlsym(xlib.library, name));
}

void catchxerrors() {
    if (xlib.library) return;
    xlib.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xlib.library) return;
    find(&xlib.seterrors, "XSetErrorHandler");
    find(&xlib.setioerrors, "XSetIOErrorHandler");
    find(&xlib.creategc, "XCreateGC");
    find(&xlib.freegc, "XFreeGC");
    find(&xlib.setforeground, "XSetForeground");
    find(&xlib.fillrectangles, "XFillRectangles");
    find(&xlib.flush, "XFlush");
    find(&xlib.internatom, "XInternAtom");
    find(&xlib.sendevent, "XSendEvent");
    find(&xlib.getproperty, "XGetWindowProperty");
    find(&xlib.free, "XFree");
    find(&xlib.putbackevent, "XPutBackEvent");
    if (xlib.seterrors) xlib.earlier = xlib.seterrors(onxerror);
}

// Once SDL's video is up: the connection lost is ours to handle from now on.
void catchxconnectionlost() {
    if (!xlib.setioerrors || xlib.iohandler) return;
    xlib.earlierio = xlib.setioerrors(onxconnectionlost);
    xlib.iohandler = true;
}

void releasexerrors() {
    if (!xlib.library) return;
    if (xlib.seterrors) xlib.seterrors(xlib.earlier);
    if (xlib.iohandler) xlib.setioerrors(xlib.earlierio);
    dlclose(xlib.library);
    xlib = {};
}

// Draws through X when SDL's window is an X window and the X library has
// everything needed; else the window's own surface is used.
void startxdrawing(SDL_Window* window) {
    if (!xlib.creategc || !xlib.freegc || !xlib.setforeground || !xlib.fillrectangles || !xlib.flush) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    xlib.display = info.info.x11.display;
    xlib.window = info.info.x11.window;
    xlib.gc = xlib.creategc(xlib.display, xlib.window, 0, nullptr);
    if (!xlib.gc) xlib.display = nullptr, xlib.window = 0;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// The window's id stays known until the handlers go: SDL's destroying the
// window may meet it gone.
void stopxdrawing() {
    if (xlib.gc && !xlib.lost) xlib.freegc(xlib.display, xlib.gc);
    xlib.gc = nullptr;
    xlib.display = nullptr;
}

// A property of 32-bit values (cardinals, atoms) of one type; empty when
// the window has none.
std::vector<long> longproperty(Display* d, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (xlib.getproperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && actual == type && format == 32) {
        const long* first = reinterpret_cast<const long*>(data);
        values.assign(first, first + count);
    }
    if (data) xlib.free(data);
    return values;
}

// Whether a window manager runs that offers this (its _NET_SUPPORTED).
bool offered(Display* d, Atom what) {
    const std::vector<long> all =
        longproperty(d, DefaultRootWindow(d), xlib.internatom(d, "_NET_SUPPORTED", False), XA_ATOM);
    return std::find(all.begin(), all.end(), static_cast<long>(what)) != all.end();
}

// The window's _NET_FRAME_EXTENTS in *frame, waiting up to `ms` for the
// window manager to set it; false when it does not.
bool toldframe(Display* d, Window w, Atom extents, int ms, frameborders* frame) {
    for (int waited = 0; waited <= ms; waited += 5) {
        const std::vector<long> sides = longproperty(d, w, extents, XA_CARDINAL);  // left, right, top, bottom
        if (sides.size() >= 4) {
            auto side = [&](int i) { return static_cast<int>(std::clamp(sides[i], 0L, 10000L)); };
            *frame = {side(0), side(1), side(2), side(3)};
            return true;
        }
        SDL_Delay(5);
    }
    return false;
}

// The frame that the window manager is to put around the window, asked of
// it before the window is first shown (_NET_REQUEST_FRAME_EXTENTS): the
// manager answers by setting the window's _NET_FRAME_EXTENTS. No frame when
// no manager offers that, or when it has not answered within a second.
frameborders framearound(SDL_Window* window) {
    frameborders frame;
    if (!xlib.internatom || !xlib.sendevent || !xlib.getproperty || !xlib.free || !xlib.flush) return frame;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return frame;
    Display* d = info.info.x11.display;
    const Window w = info.info.x11.window, root = DefaultRootWindow(d);
    const Atom request = xlib.internatom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = xlib.internatom(d, "_NET_FRAME_EXTENTS", False);
    if (!offered(d, request)) return frame;

    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = request;
    e.xclient.format = 32;
    xlib.sendevent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    xlib.flush(d);
    return toldframe(d, w, extents, 1000, &frame) ? frame : frameborders{};
}

// The frame the window manager has put around the window, once shown, and
// whether it differs from `asked`; some managers (fluxbox) tell it only
// then. Unchanged when none is told within a second.
bool framechanged(SDL_Window* window, frameborders asked, frameborders* frame) {
    *frame = asked;
    if (!xlib.internatom || !xlib.getproperty || !xlib.free) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    const Atom extents = xlib.internatom(d, "_NET_FRAME_EXTENTS", False);
    if (!offered(d, extents) || !toldframe(d, info.info.x11.window, extents, 1000, frame)) return false;
    return frame->left != asked.left || frame->right != asked.right || frame->top != asked.top ||
           frame->bottom != asked.bottom;
}

// SDL hides a window before it destroys it, and waits until the server
// tells that the window is unmapped. Of a window destroyed from outside the
// server told that once, as it was destroyed, and tells it no more: SDL
// would wait for ever. So the news is put back first in SDL's queue, where
// its wait finds it.
void forgetwindow(SDL_Window* window) {
    if (!xlib.gone || !xlib.putbackevent) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xunmap.type = UnmapNotify;
    e.xunmap.display = info.info.x11.display;
    e.xunmap.event = e.xunmap.window = info.info.x11.window;
    xlib.putbackevent(info.info.x11.display, &e);
}

bool drawnthroughx() { return xlib.gc != nullptr; }

bool connectionlost() { return xlib.lost; }

// The blocks as X rectangles, one request a colour.
void fillthroughx(const std::vector<block>& blocks, const std::array<uint32_t, 16>& colours) {
    std::array<std::vector<XRectangle>, 16> bycolour;
    for (const block& b : blocks)
        bycolour[b.colour].push_back({static_cast<short>(b.x), static_cast<short>(b.y),
                                      static_cast<unsigned short>(b.w), static_cast<unsigned short>(b.h)});
    for (int c = 0; c < 16; c++) {
        if (bycolour[c].empty()) continue;
        xlib.setforeground(xlib.display, xlib.gc, colours[c]);
        xlib.fillrectangles(xlib.display, xlib.window, xlib.gc, bycolour[c].data(), static_cast<int>(bycolour[c].size()));
    }
    xlib.flush(xlib.display);
}

// The X window's DestroyNotify, as SDL hands it on.
void ondestroyed(const SDL_Event& e) {
    if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 && e.syswm.msg->msg.x11.event.type == DestroyNotify &&
        e.syswm.msg->msg.x11.event.xdestroywindow.window == xlib.window && xlib.window)
        windowgone();
}
#else
void catchxerrors() {}
void catchxconnectionlost() {}
void releasexerrors() {}
void startxdrawing(SDL_Window*) {}
void stopxdrawing() {}
frameborders framearound(SDL_Window*) { return {}; }
bool framechanged(SDL_Window*, frameborders asked, frameborders* frame) {
    *frame = asked;
    return false;
}
void forgetwindow(SDL_Window*) {}
bool drawnthroughx() { return false; }
bool connectionlost() { return false; }
void fillthroughx(const std::vector<block>&, const std::array<uint32_t, 16>&) {}
void ondestroyed(const SDL_Event&) {}
#endif

bool isset(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Brings up SDL's video with one named driver and nothing else: when no
// window system answers, SDL would otherwise fall back to drivers that
// show nothing ("offscreen", "dummy").
bool startvideo(const char* driver, const char* where, std::string* failure) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const char* running = SDL_GetCurrentVideoDriver();
        if (running && std::strcmp(running, driver) == 0) return true;
        SDL_SetError("SDL started \"%s\" instead", running ? running : "nothing");
    }
    if (!failure->empty()) *failure += "; ";
    *failure += std::string(where) + "=" + std::getenv(where) + ": " + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

// The picture of the screen in a window of w x h pixels as blocks of one
// colour: the black bars around it, then each run of equal screen pixels in
// a row, scaled. As many blocks as runs, whatever the window's size.
std::vector<block> picture(const screen& s, int w, int h) {
    const screenplace r = placescreen(w, h);
    std::vector<block> blocks;
    auto add = [&](int x, int y, int bw, int bh, uint8_t colour) {
        if (bw > 0 && bh > 0) blocks.push_back({x, y, bw, bh, colour});
    };
    add(0, 0, w, r.y, black);
    add(0, r.y + r.height, w, h - r.y - r.height, black);
    add(0, r.y, r.x, r.height, black);
    add(r.x + r.width, r.y, w - r.x - r.width, r.height, black);

    const auto column = screenstarts<screenwidth>(r.width);
    const auto row = screenstarts<screenheight>(r.height);
    for (int sy = 0; sy < screenheight; sy++) {
        const int y = row[sy], height = row[sy + 1] - row[sy];
        if (height == 0) continue;
        const uint8_t* pixels = s.pixels + sy * screenwidth;
        for (int sx = 0; sx < screenwidth;) {
            const uint8_t colour = pixels[sx] & 15;
            int end = sx + 1;
            while (end < screenwidth && (pixels[end] & 15) == colour) end++;
            add(r.x + column[sx], r.y + y, column[end] - column[sx], height, colour);
            sx = end;
        }
    }
    return blocks;
}

// The palette as the window's pixels.
std::array<uint32_t, 16> windowcolours() {
    std::array<uint32_t, 16> colours{};
    SDL_PixelFormat* format = SDL_AllocFormat(SDL_GetWindowPixelFormat(state.window));
    for (int i = 0; i < 16; i++) {
        const uint8_t red = (palette[i] >> 16) & 0xff, green = (palette[i] >> 8) & 0xff, blue = palette[i] & 0xff;
        colours[i] = format ? SDL_MapRGB(format, red, green, blue) : palette[i];
    }
    SDL_FreeFormat(format);
    return colours;
}

void showscreen(const screen& s) {
    if (onwayland) return showwaylandwindow(s);
    if (!state.window || state.closed) return;
    if (drawnthroughx()) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(state.window, &w, &h);
        if (w > 0 && h > 0) fillthroughx(picture(s, w, h), windowcolours());
        return;
    }
    // Else (an X library without what drawing needs) into the window's
    // own surface.
    SDL_Surface* surface = SDL_GetWindowSurface(state.window);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    uint32_t colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = SDL_MapRGB(surface->format, (palette[i] >> 16) & 0xff, (palette[i] >> 8) & 0xff, palette[i] & 0xff);
    for (const block& b : picture(s, surface->w, surface->h)) {
        const SDL_Rect r = {b.x, b.y, b.w, b.h};
        SDL_FillRect(surface, &r, colours[b.colour]);
    }
    SDL_UpdateWindowSurface(state.window);
}

// Sizes the window, not yet shown, at the largest whole factor that fits
// the desktop with its frame, and centres it there framed. A window not yet
// shown is placed by its frame's top left corner (the window manager keeps
// the corner where the window was asked to be, and builds the frame from
// there); the frame's size is asked of the manager before (framearound).
// A window shown is placed by its own top left corner, inside the frame.
void placewindow(SDL_Window* window, const SDL_Rect& desktop, frameborders frame, bool shown = false) {
    const int factor = windowfactor(desktop.w, desktop.h, frame);
    const int w = screenwidth * factor, h = screenheight * factor;
    const int framedw = w + frame.left + frame.right, framedh = h + frame.top + frame.bottom;
    SDL_SetWindowSize(window, w, h);
    SDL_SetWindowPosition(window, desktop.x + std::max(0, (desktop.w - framedw) / 2) + (shown ? frame.left : 0),
                          desktop.y + std::max(0, (desktop.h - framedh) / 2) + (shown ? frame.top : 0));
}

// The desktop's part that windows may take, as the window manager has it
// now (_NET_WORKAREA); the whole display where it tells none.
SDL_Rect usabledesktop() {
    SDL_Rect desktop;
    if (SDL_GetDisplayUsableBounds(0, &desktop) != 0 && SDL_GetDisplayBounds(0, &desktop) != 0)
        desktop = {0, 0, screenwidth, screenheight};
    return desktop;
}

// Once shown, the window is placed again when the frame it was given or
// the work area differ from those it was placed for: some window managers
// tell the frame only once the window is shown (fluxbox), and a panel may
// take its room from the desktop meanwhile.
void placeagain(SDL_Window* window, const SDL_Rect& desktop, frameborders asked) {
    frameborders frame;
    const bool reframed = framechanged(window, asked, &frame);
    const SDL_Rect now = usabledesktop();
    const bool moved = now.x != desktop.x || now.y != desktop.y || now.w != desktop.w || now.h != desktop.h;
    if (!reframed && !moved) return;
    SDL_PumpEvents();  // SDL learns the frame, which it counts in when it moves the window
    placewindow(window, now, frame, true);
}

bool openwindow(std::string* why) {
    bool fullscreen;
    if (!fullscreensetting(&fullscreen, why)) return false;
    std::string failures;
    onwayland = openwaylandwindow(fullscreen, &failures);
    if (onwayland) return true;
    const bool x11 = isset("DISPLAY");
    if (!x11) {
        *why = failures.empty() ? "no window system answers (DISPLAY and WAYLAND_DISPLAY unset)"
                                : "no window system answers (" + failures + ")";
        return false;
    }
    // Ctrl+C and kill keep their plain meaning; SDL would turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (x11) catchxerrors();
    if (!startvideo("x11", "DISPLAY", &failures)) {
        *why = "no window system answers (" + failures + ")";
        SDL_Quit();
        releasexerrors();
        return false;
    }
    if (x11 && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) catchxconnectionlost();

    // Should the window's surface be used on X (an X library without what
    // drawing needs), its own pixels are exact and need no OpenGL renderer,
    // which would make SDL create the window anew, under another id.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    const SDL_Rect desktop = usabledesktop();
    const bool onx = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    const int factor = windowfactor(desktop.w, desktop.h);
    // On X the window is made hidden, to be sized for its frame first.
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (onx) flags |= SDL_WINDOW_HIDDEN;
    else if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    state.window = SDL_CreateWindow("VELMORA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    screenwidth * factor, screenheight * factor, flags);
    if (!state.window) {
        *why = std::string("the window cannot be opened (") + SDL_GetError() + ")";
        SDL_Quit();
        releasexerrors();
        return false;
    }
    if (onx) {
        const frameborders frame = framearound(state.window);
        placewindow(state.window, desktop, frame);
        if (fullscreen) SDL_SetWindowFullscreen(state.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowWindow(state.window);
        if (!fullscreen) placeagain(state.window, desktop, frame);
    }
    startxdrawing(state.window);
    SDL_StartTextInput();
    return true;
}

void togglefullscreen() {
    const bool full = SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(state.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The keys that type no character, as getch gives them; -1 for a key that
// is none (a modifier alone, or one whose character comes as text input).
int keyfor(const SDL_Keysym& k) {
    const bool ctrl = k.mod & KMOD_CTRL, alt = k.mod & KMOD_ALT, numlock = k.mod & KMOD_NUM;
    switch (k.sym) {
        case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
        case SDLK_ESCAPE: return 27;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        case SDLK_UP: return extendedkey(scanup);
        case SDLK_DOWN: return extendedkey(scandown);
        case SDLK_LEFT: return extendedkey(scanleft);
        case SDLK_RIGHT: return extendedkey(scanright);
        case SDLK_HOME: return extendedkey(scanhome);
        case SDLK_END: return extendedkey(scanend);
        case SDLK_PAGEUP: return extendedkey(scanpageup);
        case SDLK_PAGEDOWN: return extendedkey(scanpagedown);
        case SDLK_INSERT: return extendedkey(scaninsert);
        case SDLK_DELETE: return extendedkey(scandelete);
        case SDLK_F12: return extendedkey(scanf12);
        default: break;
    }
    if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) return extendedkey(scanf1 + (k.sym - SDLK_F1));
    if (ctrl && !alt && k.sym >= SDLK_a && k.sym <= SDLK_z) return k.sym - SDLK_a + 1;
    // The keypad types digits with Num Lock on (text input), and moves without.
    if (!numlock) {
        switch (k.sym) {
            case SDLK_KP_8: return extendedkey(scanup);
            case SDLK_KP_2: return extendedkey(scandown);
            case SDLK_KP_4: return extendedkey(scanleft);
            case SDLK_KP_6: return extendedkey(scanright);
            case SDLK_KP_7: return extendedkey(scanhome);
            case SDLK_KP_1: return extendedkey(scanend);
            case SDLK_KP_9: return extendedkey(scanpageup);
            case SDLK_KP_3: return extendedkey(scanpagedown);
            case SDLK_KP_0: return extendedkey(scaninsert);
            case SDLK_KP_PERIOD: return extendedkey(scandelete);
            default: break;
        }
    }
    return -1;
}

void handle(const SDL_Event& e, const screen& s) {
    switch (e.type) {
        case SDL_QUIT:
            state.closed = true;
            break;
        case SDL_SYSWMEVENT:
            ondestroyed(e);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: state.closed = true; break;
                case SDL_WINDOWEVENT_SHOWN: case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED: case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    showscreen(s);
                    break;
                default: break;
            }
            break;
        case SDL_TEXTINPUT:
            for (const char* c = e.text.text; *c; c++) state.keys.push_back(static_cast<unsigned char>(*c));
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& k = e.key.keysym;
            const bool enter = k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER;
            if ((enter && (k.mod & KMOD_ALT)) || k.sym == SDLK_F11) {
                if (!e.key.repeat) togglefullscreen();
                showscreen(s);
                break;
            }
            const int key = keyfor(k);
            if (key >= 0) state.keys.push_back(key);
            break;
        }
        default: break;
    }
}

int readkey(const screen& s) {
    if (onwayland) return waylandkey(s);
    while (state.keys.empty() && !state.closed && state.window) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        handle(e, s);
    }
    if (state.keys.empty()) return 'q';
    const int key = state.keys.front();
    state.keys.pop_front();
    return key;
}

// The services have already drawn the text on the screen: show it at once.
void echotext(const char*, std::size_t) { showscreen(currentscreen()); }

// Prints the console text that was on the screen, row by row, so that a
// message shown just before the program ends is not lost with the window.
void printtext(const screen& s) {
    int rows = textrows;
    auto length = [&](int row) {
        int n = textcols;
        while (n > 0 && !s.text[row][n - 1]) n--;
        return n;
    };
    while (rows > 0 && length(rows - 1) == 0) rows--;
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < length(row); col++) std::putchar(s.text[row][col] ? s.text[row][col] : ' ');
        std::putchar('\n');
    }
    std::fflush(stdout);
}

void closewindow(const screen& s, bool unfinished) {
    if (onwayland) {
        closewaylandwindow();
        onwayland = false;
        if (unfinished) printtext(s);
        return;
    }
    const bool wasopen = state.window;
    if (!connectionlost()) {  // else the program is ending, and nothing can reach X
        stopxdrawing();
        if (state.window) {
            forgetwindow(state.window);
            SDL_DestroyWindow(state.window);
        }
        SDL_Quit();
        releasexerrors();
    }
    state.window = nullptr;
    state.keys.clear();
    state.closed = false;
    if (wasopen && unfinished) printtext(s);
}

}  // namespace

const backend windowbackend = {"window", openwindow, showscreen, echotext, readkey, closewindow, false};

}  // namespace velmora

// What the program looks up when it loads this module.
extern "C" const velmora::backend* velmora_backend() { return &velmora::windowbackend; }
