// window.cpp: the screen in a desktop window (SDL2), and keys typed into it.
//
// The 640 x 480 screen is shown at the largest whole scale that fits the
// window, nearest-neighbour and centred between black bars, so that every
// screen pixel stays a block of equal pixels. In a window smaller than the
// screen it is scaled down to fit, keeping its shape. Alt+Enter switches
// between window and full screen (desktop full screen) and is never a key;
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
#include <dlfcn.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#define VELMORA_HAVE_XLIB_HEADERS 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "display/backend.h"

namespace velmora {
namespace {

struct windowstate {
    SDL_Window* window = nullptr;
    SDL_Surface* picture = nullptr;  // the screen as the window shows it, XRGB8888
    bool closed = false;             // the user closed the window
    std::deque<int> keys;            // read but not yet given out
};

windowstate state;

#ifdef VELMORA_HAVE_XLIB_HEADERS
// While SDL waits for an event it has the window woken by a message that it
// sends over a second connection to the X server. The server may take that
// message only after the window is gone, when the program closes it soon
// after a key, and answer BadWindow; Xlib's own handler ends the program
// (status 1) on any error. A message for a window that no longer exists
// reaches nobody, so that error is dropped; every other goes on as before.
// Installed before SDL's video starts: SDL's own handler hands errors on to
// the one it found, until SDL has closed its connections.
struct xerrors {
    void* library = nullptr;
    XErrorHandler (*sethandler)(XErrorHandler) = nullptr;  // XSetErrorHandler
    XErrorHandler earlier = nullptr;
};

xerrors xlib;

int onxerror(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return xlib.earlier ? xlib.earlier(d, e) : 0;
}

void catchxerrors() {
    if (xlib.library) return;
    xlib.library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xlib.library) return;
    xlib.sethandler = reinterpret_cast<decltype(xlib.sethandler)>(dlsym(xlib.library, "XSetErrorHandler"));
    if (xlib.sethandler) xlib.earlier = xlib.sethandler(onxerror);
}

void releasexerrors() {
    if (!xlib.library) return;
    if (xlib.sethandler) xlib.sethandler(xlib.earlier);
    dlclose(xlib.library);
    xlib = {};
}
#else
void catchxerrors() {}
void releasexerrors() {}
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

// The largest whole multiple of the screen that fits w x h, at least 1.
int wholefactor(int w, int h) {
    return std::max(1, std::min(w / screenwidth, h / screenheight));
}

// Where the screen goes in a picture of w x h pixels: the largest whole
// multiple of it that fits, or, when w x h is smaller than the screen, the
// largest size of the same shape that fits; centred either way.
SDL_Rect placescreen(int w, int h) {
    int factor = std::min(w / screenwidth, h / screenheight);
    int dw, dh;
    if (factor >= 1) {
        dw = screenwidth * factor;
        dh = screenheight * factor;
    } else if (w * screenheight <= h * screenwidth) {
        dw = w;
        dh = std::max(1, w * screenheight / screenwidth);
    } else {
        dh = h;
        dw = std::max(1, h * screenwidth / screenheight);
    }
    return {(w - dw) / 2, (h - dh) / 2, dw, dh};
}

// Paints the screen into `to` (32 bits a pixel): each picture pixel takes the
// screen pixel its centre falls in, and the bars around are black.
void paint(const screen& s, SDL_Surface* to) {
    uint32_t colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = SDL_MapRGB(to->format, (palette[i] >> 16) & 0xff, (palette[i] >> 8) & 0xff,
                                palette[i] & 0xff);
    SDL_FillRect(to, nullptr, SDL_MapRGB(to->format, 0, 0, 0));
    const SDL_Rect r = placescreen(to->w, to->h);
    std::vector<int> column(static_cast<size_t>(r.w));
    for (int dx = 0; dx < r.w; dx++) column[dx] = (2 * dx + 1) * screenwidth / (2 * r.w);

    if (SDL_MUSTLOCK(to)) SDL_LockSurface(to);
    for (int dy = 0; dy < r.h; dy++) {
        const uint8_t* from = s.pixels + ((2 * dy + 1) * screenheight / (2 * r.h)) * screenwidth;
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to->pixels) +
                                                (r.y + dy) * to->pitch) + r.x;
        for (int dx = 0; dx < r.w; dx++) row[dx] = colours[from[column[dx]] & 15];
    }
    if (SDL_MUSTLOCK(to)) SDL_UnlockSurface(to);
}

void showscreen(const screen& s) {
    if (!state.window) return;
    SDL_Surface* surface = SDL_GetWindowSurface(state.window);
    if (!surface || surface->w <= 0 || surface->h <= 0) return;
    if (!state.picture || state.picture->w != surface->w || state.picture->h != surface->h) {
        SDL_FreeSurface(state.picture);
        state.picture = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                       SDL_PIXELFORMAT_XRGB8888);
        if (!state.picture) return;
    }
    paint(s, state.picture);
    SDL_BlitSurface(state.picture, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(state.window);
}

// VELMORA_FULLSCREEN: false, with the message in *why, for a value it does not take.
bool readfullscreen(bool* full, std::string* why) {
    const char* value = std::getenv("VELMORA_FULLSCREEN");
    *full = value && std::strcmp(value, "1") == 0;
    if (!value || !*value || *full || std::strcmp(value, "0") == 0) return true;
    *why = "VELMORA_FULLSCREEN=\"" + printable(value, 40) + "\" is neither 1 nor 0; use 1 for full screen, 0 for a window";
    return false;
}

bool openwindow(std::string* why) {
    bool fullscreen;
    if (!readfullscreen(&fullscreen, why)) return false;
    const bool x11 = isset("DISPLAY"), wayland = isset("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
        *why = "no window system answers (DISPLAY and WAYLAND_DISPLAY unset)";
        return false;
    }
    // Ctrl+C and kill keep their plain meaning; SDL would turn them into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (x11) catchxerrors();
    std::string failures;
    if (!(x11 && startvideo("x11", "DISPLAY", &failures)) && !(wayland && startvideo("wayland", "WAYLAND_DISPLAY", &failures))) {
        *why = "no window system answers (" + failures + ")";
        SDL_Quit();
        releasexerrors();
        return false;
    }

    // On X the window's own pixels are exact and need no OpenGL renderer, which
    // would make SDL create the window anew, under another id, at the first show.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    SDL_Rect desktop;
    if (SDL_GetDisplayUsableBounds(0, &desktop) != 0 && SDL_GetDisplayBounds(0, &desktop) != 0)
        desktop = {0, 0, screenwidth, screenheight};
    const int factor = wholefactor(desktop.w, desktop.h);
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    state.window = SDL_CreateWindow("VELMORA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    screenwidth * factor, screenheight * factor, flags);
    if (!state.window) {
        *why = std::string("the window cannot be opened (") + SDL_GetError() + ")";
        SDL_Quit();
        releasexerrors();
        return false;
    }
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
        case SDLK_F11: return extendedkey(scanf11);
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
            if (enter && (k.mod & KMOD_ALT)) {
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
    const bool wasopen = state.window;
    SDL_FreeSurface(state.picture);
    if (state.window) SDL_DestroyWindow(state.window);
    SDL_Quit();
    releasexerrors();
    state.picture = nullptr;
    state.window = nullptr;
    state.keys.clear();
    state.closed = false;
    if (wasopen && unfinished) printtext(s);
}

}  // namespace

const backend windowbackend = {"window", openwindow, showscreen, echotext, readkey, closewindow};

}  // namespace velmora

// What the program looks up when it loads this module.
extern "C" const velmora::backend* velmora_backend() { return &velmora::windowbackend; }
