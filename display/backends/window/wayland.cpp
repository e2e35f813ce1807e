// wayland.cpp: the screen in a window of a Wayland compositor, and keys
// typed into it, talking the Wayland protocol ourselves.
//
// The window is an xdg-shell toplevel titled "VELMORA", decorated by the
// compositor where it offers that (xdg-decoration); where it does not (it
// wants its clients to draw their own, as GNOME does), libdecor makes the
// toplevel and its plugin draws the frame around it. Its pixels are our own:
// two shared-memory buffers of the window's size in pixels, one drawn while
// the compositor shows the other, each taken again once the compositor
// releases it. The screen goes in at the largest whole factor that fits,
// centred between black bars (shmpicture.h); only the rows that changed are
// drawn and sent as damage. Drawing is paced by the compositor: after a
// frame, the next one waits for its frame callback, and a screen shown
// meanwhile is drawn then. On an output with a scale (HiDPI) the buffers
// have its scale, so the picture stays one buffer pixel a pixel. Where the
// compositor tells a fractional scale (wp_fractional_scale_v1, shown
// through wp_viewporter), the buffers have the output's own pixels, the
// window's size times that scale, and the picture is whole blocks of them.
//
// The window takes whatever size the compositor configures (a tile, full
// screen, a resize by the user), and is drawn anew for it; left to choose,
// it takes the largest whole multiple of the screen that fits the bounds
// the compositor gives, or else the largest output. Alt+Enter or F11 asks
// for full screen and back; VELMORA_FULLSCREEN=1 asks for it at the start.
//
// Keys come from the seat's keyboard, read with the keymap the compositor
// sends (waylandkeys.h gives their codes), repeated at the rate it sets. A
// keyboard may come and go at any time, with keys held or none: keys held
// when the window gains the keyboard are not typed. Closing the window
// reads as 'q', and so does every key after it. The compositor gone (its
// connection lost) ends the program at once with a message and status 1.
#include "display/backends/window/wayland.h"

#include <fcntl.h>
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "display/backends/window/shmpicture.h"
#include "display/backends/window/waylandkeys.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#ifdef VELMORA_HAVE_FRACTIONAL_SCALE
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#endif

namespace velmora {
namespace {

using steadyclock = std::chrono::steady_clock;

struct shmbuffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;          // the compositor holds it
    bool holdsscreen = false;   // `held` is the screen it shows
    std::vector<uint8_t> held;
};

struct output {
    wl_output* output = nullptr;
    uint32_t name = 0;
    int scale = 1;
    int width = 0, height = 0;  // its current mode, in pixels
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;  // how it is turned
    bool entered = false;       // the window is on it
};

struct keyboard {
    wl_keyboard* keyboard = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_state* compose = nullptr;  // dead keys and compose sequences; null: none
    int32_t rate = 25, delay = 600;  // repeats a second (0: none), and ms before the first
    xkb_keycode_t repeating = 0;     // the key held that repeats; 0: none
    steadyclock::time_point nextrepeat;
};

struct window {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositorversion = 0;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatname = 0, seatversion = 0;
    std::vector<std::unique_ptr<output>> outputs;
    xkb_context* xkb = nullptr;
    xkb_compose_table* composetable = nullptr;
    keyboard keys;

    wl_surface* surface = nullptr;
    xdg_surface* shellsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor* decor = nullptr;  // where the compositor draws no decorations: libdecor's frame
    libdecor_frame* decorframe = nullptr;
    wl_callback* frame = nullptr;  // the frame callback waited for
#ifdef VELMORA_HAVE_FRACTIONAL_SCALE
    wp_fractional_scale_manager_v1* fractionalscales = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    wp_viewport* viewport = nullptr;
#endif
    int scale120 = 0;  // the fractional scale the compositor prefers, in 120ths; 0: none told

    bool configured = false;
    int width = 0, height = 0;               // as last configured, in surface units
    int nextwidth = 0, nextheight = 0;       // as the configure under way says
    bool fullscreen = false, nextfullscreen = false;
    int boundswidth = 0, boundsheight = 0;   // where the compositor would have it fit
    int floatingwidth = 0, floatingheight = 0;  // its size when last floating (libdecor's frame)
    int scale = 1, bufferscale = 1;          // the outputs' scale; the one the surface was given

    std::array<shmbuffer, 2> buffers;
    std::vector<uint8_t> shown;  // the screen last sent, at shownwidth x shownheight
    int shownwidth = 0, shownheight = 0;
    const screen* wanted = nullptr;  // the screen to show
    bool dirty = false;              // not yet sent as it is
    bool acked = false;              // a configure acknowledged, not yet committed

    bool closed = false;
    std::deque<int> typed;
};

window w;

// The screen before the program has shown one: black.
const uint8_t blankscreen[screenwidth * screenheight] = {};

[[noreturn]] void connectionlost() {
    std::fputs("velmora: the connection to the window system was lost\n", stderr);
    std::exit(1);
}

void flush() {
    while (wl_display_flush(w.display) < 0) {
        if (errno != EAGAIN) connectionlost();
        pollfd fd = {wl_display_get_fd(w.display), POLLOUT, 0};
        if (poll(&fd, 1, -1) < 0 && errno != EINTR) connectionlost();
    }
}

// Buffers.

void freebuffer(shmbuffer* b) {
    if (b->buffer) wl_buffer_destroy(b->buffer);
    if (b->pixels) munmap(b->pixels, b->bytes);
    *b = {};
}

void draw();

void onrelease(void* data, wl_buffer*) {
    static_cast<shmbuffer*>(data)->busy = false;
    if (w.dirty && !w.frame) draw();
}

const wl_buffer_listener bufferlistener = {onrelease};

bool makebuffer(shmbuffer* b, int width, int height) {
    freebuffer(b);
    const size_t stride = static_cast<size_t>(width) * 4, bytes = stride * static_cast<size_t>(height);
    if (stride > INT32_MAX || bytes > INT32_MAX) return false;  // more than a pool can hold
    const int fd = memfd_create("velmora-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* pixels = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, static_cast<int32_t>(bytes));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b->pixels = static_cast<uint32_t*>(pixels);
    b->bytes = bytes;
    b->width = width;
    b->height = height;
    wl_buffer_add_listener(b->buffer, &bufferlistener, b);
    return true;
}

// A buffer the compositor does not hold, of this size: one that is, else
// one made anew. Null when both are held (or no memory is left).
shmbuffer* freebufferof(int width, int height) {
    shmbuffer* any = nullptr;
    for (shmbuffer& b : w.buffers) {
        if (b.busy) continue;
        if (b.buffer && b.width == width && b.height == height) return &b;
        if (!any || !any->buffer) any = &b;
    }
    return any && makebuffer(any, width, height) ? any : nullptr;
}

// Drawing.

void onframe(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    w.frame = nullptr;
    if (w.dirty) draw();
}

const wl_callback_listener framelistener = {onframe};

// The scale the buffers are given: 1 where the viewport sets their size.
int bufferscale() { return w.scale120 > 0 ? 1 : w.scale; }

// Sends the screen wanted at the window's size now, changed rows only.
void draw() {
    if (!w.configured || w.closed) return;
    // In the output's own pixels at a fractional scale, rounded as the compositor rounds them.
    const int width = w.scale120 > 0 ? (w.width * w.scale120 + 60) / 120 : w.width * w.scale;
    const int height = w.scale120 > 0 ? (w.height * w.scale120 + 60) / 120 : w.height * w.scale;
    const uint8_t* pixels = w.wanted ? w.wanted->pixels : blankscreen;
    const bool samesize = width == w.shownwidth && height == w.shownheight;
    // A configure acknowledged takes effect with a commit, which the
    // compositor waits for, even when the picture stays as it is.
    auto commitonly = [] {
        if (!w.acked) return;
        wl_surface_commit(w.surface);
        w.acked = false;
        flush();
    };
    if (samesize && w.bufferscale == bufferscale() && std::memcmp(w.shown.data(), pixels, sizeof blankscreen) == 0) {
        w.dirty = false;  // the compositor shows it already
        return commitonly();
    }
    shmbuffer* b = freebufferof(width, height);
    if (!b) return commitonly();  // drawn when one is released
    const uint8_t* held = b->holdsscreen ? b->held.data() : nullptr;
    std::vector<rowspan> damage = drawpicture(b->pixels, width, height, pixels, held);
    if (samesize) {
        for (const rowspan& r : changedrows(width, height, pixels, w.shown.data())) damage.push_back(r);
    } else {
        damage = {{0, height}};
    }
    b->held.assign(pixels, pixels + sizeof blankscreen);
    b->holdsscreen = true;
    w.shown = b->held;
    w.shownwidth = width;
    w.shownheight = height;

    if (w.bufferscale != bufferscale()) wl_surface_set_buffer_scale(w.surface, bufferscale());
    w.bufferscale = bufferscale();
#ifdef VELMORA_HAVE_FRACTIONAL_SCALE
    if (w.viewport && w.scale120 > 0) wp_viewport_set_destination(w.viewport, w.width, w.height);
#endif
    wl_surface_attach(w.surface, b->buffer, 0, 0);
    for (const rowspan& r : damage) {
        if (w.compositorversion >= 4) wl_surface_damage_buffer(w.surface, 0, r.y, width, r.height);
        else if (w.scale120 > 0) wl_surface_damage(w.surface, 0, 0, w.width, w.height);
        else wl_surface_damage(w.surface, 0, r.y / w.scale, w.width, (r.height + w.scale - 1) / w.scale + 1);
    }
    if (!w.frame) {
        w.frame = wl_surface_frame(w.surface);
        wl_callback_add_listener(w.frame, &framelistener, nullptr);
    }
    wl_surface_commit(w.surface);
    b->busy = true;
    w.dirty = false;
    w.acked = false;
    flush();
}

// The window's size left to itself: the largest whole multiple of the
// screen that fits the compositor's bounds, or the largest output as the
// desktop has it (turned, and in surface units).
void choosesize(int* width, int* height) {
    int fitwidth = w.boundswidth, fitheight = w.boundsheight;
    if (fitwidth <= 0 || fitheight <= 0) {
        fitwidth = fitheight = 0;
        for (const auto& o : w.outputs) {
            // The output as the desktop has it: its mode turned, then scaled.
            const bool turned = o->transform & 1;  // a quarter or three quarters, flipped or not
            const int ow = (turned ? o->height : o->width) / std::max(1, o->scale);
            const int oh = (turned ? o->width : o->height) / std::max(1, o->scale);
            if (static_cast<long>(ow) * oh > static_cast<long>(fitwidth) * fitheight) fitwidth = ow, fitheight = oh;
        }
    }
    const int factor = std::max(1, std::min(fitwidth / screenwidth, fitheight / screenheight));
    *width = screenwidth * factor;
    *height = screenheight * factor;
}

// The outputs the window is on set its scale: the largest of theirs.
void updatescale() {
    int scale = 0;
    for (const auto& o : w.outputs)
        if (o->entered) scale = std::max(scale, o->scale);
    if (scale == 0 || w.compositorversion < 3) scale = 1;
    if (scale == w.scale) return;
    w.scale = scale;
    w.dirty = true;
    draw();
}

// The shell.

void onping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }

const xdg_wm_base_listener shelllistener = {onping};

// The size and state a configure gave, acknowledged: drawn at once, as
// the compositor waits for it.
void configured(int width, int height, bool fullscreen) {
    if (width <= 0 || height <= 0) choosesize(&width, &height);
    w.width = width;
    w.height = height;
    w.fullscreen = fullscreen;
    w.acked = true;
    w.configured = true;
    w.dirty = true;
    draw();
}

void onsurfaceconfigure(void*, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    configured(w.nextwidth, w.nextheight, w.nextfullscreen);
}

const xdg_surface_listener surfacelistener = {onsurfaceconfigure};

void ontoplevelconfigure(void*, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    w.nextwidth = width;
    w.nextheight = height;
    w.nextfullscreen = false;
    const uint32_t* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof *state; i++)
        if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) w.nextfullscreen = true;
}

void onclose(void*, xdg_toplevel*) { w.closed = true; }

void onbounds(void*, xdg_toplevel*, int32_t width, int32_t height) {
    w.boundswidth = width;
    w.boundsheight = height;
}

void oncapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener toplevellistener = {ontoplevelconfigure, onclose, onbounds, oncapabilities};

void ondecoration(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}

const zxdg_toplevel_decoration_v1_listener decorationlistener = {ondecoration};

void onenter(void*, wl_surface*, wl_output* entered) {
    for (const auto& o : w.outputs)
        if (o->output == entered) o->entered = true;
    updatescale();
}

void onleave(void*, wl_surface*, wl_output* left) {
    for (const auto& o : w.outputs)
        if (o->output == left) o->entered = false;
    updatescale();
}

// Empty but for these two, whatever events the Wayland release adds.
const wl_surface_listener wlsurfacelistener = [] {
    wl_surface_listener l{};
    l.enter = onenter;
    l.leave = onleave;
    return l;
}();

#ifdef VELMORA_HAVE_FRACTIONAL_SCALE
void onpreferredscale(void*, wp_fractional_scale_v1*, uint32_t scale) {
    const int scale120 = static_cast<int>(std::clamp<uint32_t>(scale, 0, 120 * 16));
    if (scale120 == w.scale120) return;
    w.scale120 = scale120;
    w.dirty = true;
    draw();
}

const wp_fractional_scale_v1_listener fractionallistener = {.preferred_scale = onpreferredscale};

// The surface told its scale in fractions, and sized by its viewport,
// where the compositor offers both.
void askfractionalscale() {
    if (!w.fractionalscales || !w.viewporter) return;
    w.viewport = wp_viewporter_get_viewport(w.viewporter, w.surface);
    w.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(w.fractionalscales, w.surface);
    wp_fractional_scale_v1_add_listener(w.fractional, &fractionallistener, nullptr);
}
#else
void askfractionalscale() {}
#endif

// The toplevel through libdecor: its configure, close and commit.

// A window that is floating (not full screen, maximized or tiled) keeps its
// own size: coming back from full screen it takes that size again. libdecor
// 0.1 would give the size the compositor restores less the frame that full
// screen has (none), so the window would grow by its title bar at every
// round trip.
void ondecorconfigure(libdecor_frame* frame, libdecor_configuration* configuration, void*) {
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    const bool known = libdecor_configuration_get_window_state(configuration, &state);
    const bool fullscreen = known && (state & LIBDECOR_WINDOW_STATE_FULLSCREEN);
    const bool floating = known && !(state & (LIBDECOR_WINDOW_STATE_FULLSCREEN | LIBDECOR_WINDOW_STATE_MAXIMIZED |
                                              LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                                              LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM));
    int width = 0, height = 0;
    if (floating && w.fullscreen) width = w.floatingwidth, height = w.floatingheight;
    else if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height)) width = height = 0;
    if (width <= 0 || height <= 0) choosesize(&width, &height);
    if (floating) w.floatingwidth = width, w.floatingheight = height;
    libdecor_state* content = libdecor_state_new(width, height);
    libdecor_frame_commit(frame, content, configuration);
    libdecor_state_free(content);
    configured(width, height, fullscreen);
}

void ondecorclose(libdecor_frame*, void*) { w.closed = true; }

void ondecorcommit(libdecor_frame*, void*) { wl_surface_commit(w.surface); }

void ondecorpopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface decorframeinterface = {ondecorconfigure, ondecorclose, ondecorcommit, ondecorpopup,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr};

void ondecorerror(libdecor*, libdecor_error, const char* message) {
    std::fprintf(stderr, "velmora: the window's decorations: %s\n", message);
}

libdecor_interface decorinterface = {ondecorerror, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr};

// The window's toplevel made by libdecor; false when it cannot be.
bool decoratedtoplevel(bool fullscreen) {
    w.decor = libdecor_new(w.display, &decorinterface);
    // libdecor makes a frame's toplevel only once it has heard the globals.
    if (!w.decor || wl_display_roundtrip(w.display) < 0) return false;
    w.decorframe = libdecor_decorate(w.decor, w.surface, &decorframeinterface, nullptr);
    if (!w.decorframe) return false;
    libdecor_frame_set_title(w.decorframe, "VELMORA");
    libdecor_frame_set_app_id(w.decorframe, "velmora");
    if (!libdecor_frame_get_xdg_toplevel(w.decorframe)) return false;
    if (fullscreen) libdecor_frame_set_fullscreen(w.decorframe, nullptr);
    libdecor_frame_map(w.decorframe);
    return true;
}

// The window's toplevel made here, decorated by the compositor.
void plaintoplevel(bool fullscreen) {
    w.shellsurface = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
    xdg_surface_add_listener(w.shellsurface, &surfacelistener, nullptr);
    w.toplevel = xdg_surface_get_toplevel(w.shellsurface);
    xdg_toplevel_add_listener(w.toplevel, &toplevellistener, nullptr);
    xdg_toplevel_set_title(w.toplevel, "VELMORA");
    xdg_toplevel_set_app_id(w.toplevel, "velmora");
    if (w.decorations) {
        w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(w.decorations, w.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(w.decoration, &decorationlistener, nullptr);
        zxdg_toplevel_decoration_v1_set_mode(w.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (fullscreen) xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
    wl_surface_commit(w.surface);
}

// Outputs.

void ongeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                int32_t transform) {
    static_cast<output*>(data)->transform = transform;
}

void onmode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    static_cast<output*>(data)->width = width;
    static_cast<output*>(data)->height = height;
}

void ondone(void*, wl_output*) {}

void onscale(void* data, wl_output*, int32_t factor) {
    static_cast<output*>(data)->scale = std::max(1, factor);
    if (static_cast<output*>(data)->entered) updatescale();
}

void onname(void*, wl_output*, const char*) {}
void ondescription(void*, wl_output*, const char*) {}

const wl_output_listener outputlistener = {ongeometry, onmode, ondone, onscale, onname, ondescription};

// The keyboard.

void stoprepeat() { w.keys.repeating = 0; }

void forgetkeymap() {
    stoprepeat();
    if (w.keys.compose) xkb_compose_state_unref(w.keys.compose);
    if (w.keys.state) xkb_state_unref(w.keys.state);
    if (w.keys.keymap) xkb_keymap_unref(w.keys.keymap);
    w.keys.compose = nullptr;
    w.keys.state = nullptr;
    w.keys.keymap = nullptr;
}

void onkeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    forgetkeymap();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            const char* bytes = static_cast<const char*>(text);
            w.keys.keymap = xkb_keymap_new_from_buffer(w.xkb, bytes, strnlen(bytes, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
        }
        if (w.keys.keymap) w.keys.state = xkb_state_new(w.keys.keymap);
        if (w.keys.state && w.composetable)
            w.keys.compose = xkb_compose_state_new(w.composetable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    close(fd);
}

// Keys held as the window gains the keyboard were pressed elsewhere.
void onkeyboardenter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { stoprepeat(); }

void onkeyboardleave(void*, wl_keyboard*, uint32_t, wl_surface*) { stoprepeat(); }

void togglefullscreen() {
    if (w.decorframe && w.fullscreen) libdecor_frame_unset_fullscreen(w.decorframe);
    else if (w.decorframe) libdecor_frame_set_fullscreen(w.decorframe, nullptr);
    else if (w.fullscreen) xdg_toplevel_unset_fullscreen(w.toplevel);
    else xdg_toplevel_set_fullscreen(w.toplevel, nullptr);
    flush();
}

void onkey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (!w.keys.state) return;
    const xkb_keycode_t code = key + 8;  // evdev's codes are 8 less than xkb's
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        if (code == w.keys.repeating) stoprepeat();
        return;
    }
    if (presskey(w.keys.state, w.keys.compose, code, &w.typed) == keypress::togglefullscreen) togglefullscreen();
    if (w.keys.rate > 0 && xkb_keymap_key_repeats(w.keys.keymap, code)) {
        w.keys.repeating = code;
        w.keys.nextrepeat = steadyclock::now() + std::chrono::milliseconds(w.keys.delay);
    } else {
        stoprepeat();
    }
}

void onmodifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                 uint32_t group) {
    if (w.keys.state) xkb_state_update_mask(w.keys.state, depressed, latched, locked, 0, 0, group);
}

void onrepeatinfo(void*, wl_keyboard*, int32_t rate, int32_t delay) {
    w.keys.rate = std::max(0, rate);
    w.keys.delay = std::max(0, delay);
    if (w.keys.rate == 0) stoprepeat();
}

const wl_keyboard_listener keyboardlistener = {onkeymap, onkeyboardenter, onkeyboardleave, onkey, onmodifiers,
                                               onrepeatinfo};

// The held key typed once more, when its time has come; the next time after.
void repeatkey() {
    const auto now = steadyclock::now();
    if (!w.keys.repeating || !w.keys.state || now < w.keys.nextrepeat) return;
    presskey(w.keys.state, w.keys.compose, w.keys.repeating, &w.typed);  // Alt+Enter held switches once
    const auto interval = std::chrono::microseconds(1000000 / w.keys.rate);
    w.keys.nextrepeat += interval;
    if (w.keys.nextrepeat < now) w.keys.nextrepeat = now + interval;  // none saved up while we were away
}

void dropkeyboard() {
    forgetkeymap();
    if (!w.keys.keyboard) return;
    if (w.seatversion >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(w.keys.keyboard);
    else wl_keyboard_destroy(w.keys.keyboard);
    w.keys.keyboard = nullptr;
}

void onseatcapabilities(void*, wl_seat* seat, uint32_t capabilities) {
    const bool haskeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (haskeyboard && !w.keys.keyboard) {
        w.keys.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(w.keys.keyboard, &keyboardlistener, nullptr);
    } else if (!haskeyboard) {
        dropkeyboard();
    }
}

void onseatname(void*, wl_seat*, const char*) {}

const wl_seat_listener seatlistener = {onseatcapabilities, onseatname};

// The compositor's globals.

template <typename proxy>
proxy* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<proxy*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void onglobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    const std::string_view is = interface;
    if (is == wl_compositor_interface.name && !w.compositor) {
        w.compositorversion = std::min(version, 4u);
        w.compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name && !w.shm) {
        w.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (is == xdg_wm_base_interface.name && !w.shell) {
        w.shell = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 5);
        xdg_wm_base_add_listener(w.shell, &shelllistener, nullptr);
    } else if (is == zxdg_decoration_manager_v1_interface.name && !w.decorations) {
        w.decorations =
            bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (is == wl_seat_interface.name && !w.seat) {
        w.seatversion = std::min(version, 7u);
        w.seatname = name;
        w.seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 7);
        wl_seat_add_listener(w.seat, &seatlistener, nullptr);
#ifdef VELMORA_HAVE_FRACTIONAL_SCALE
    } else if (is == wp_fractional_scale_manager_v1_interface.name && !w.fractionalscales) {
        w.fractionalscales = bind<wp_fractional_scale_manager_v1>(registry, name,
                                                                   &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (is == wp_viewporter_interface.name && !w.viewporter) {
        w.viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
#endif
    } else if (is == wl_output_interface.name) {
        auto o = std::make_unique<output>();
        o->name = name;
        o->output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        wl_output_add_listener(o->output, &outputlistener, o.get());
        w.outputs.push_back(std::move(o));
    }
}

void destroyoutput(output* o) {
    if (wl_output_get_version(o->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(o->output);
    else wl_output_destroy(o->output);
}

void onglobalremove(void*, wl_registry*, uint32_t name) {
    if (w.seat && name == w.seatname) {
        dropkeyboard();
        wl_seat_destroy(w.seat);
        w.seat = nullptr;
    }
    for (auto o = w.outputs.begin(); o != w.outputs.end(); ++o) {
        if ((*o)->name != name) continue;
        destroyoutput(o->get());
        w.outputs.erase(o);
        updatescale();
        break;
    }
}

const wl_registry_listener registrylistener = {onglobal, onglobalremove};

// Waiting.

// Reads and handles what the compositor sent, waiting at most `timeout` ms
// for it (-1: as long as it takes).
void dispatch(int timeout) {
    while (wl_display_prepare_read(w.display) != 0)
        if (wl_display_dispatch_pending(w.display) < 0) connectionlost();
    flush();
    pollfd fd = {wl_display_get_fd(w.display), POLLIN, 0};
    const int ready = poll(&fd, 1, timeout);
    if (ready > 0) {
        if (wl_display_read_events(w.display) < 0) connectionlost();
    } else {
        wl_display_cancel_read(w.display);
        if (ready < 0 && errno != EINTR) connectionlost();
    }
    if (wl_display_dispatch_pending(w.display) < 0) connectionlost();
}

// Milliseconds to the held key's next repeat; -1 when no key repeats.
int untilrepeat() {
    if (!w.keys.repeating) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(w.keys.nextrepeat - steadyclock::now()).count();
    return static_cast<int>(std::clamp<long>(left, 0, 60000));
}

void disconnect() {
    for (shmbuffer& b : w.buffers) freebuffer(&b);
    if (w.frame) wl_callback_destroy(w.frame);
#ifdef VELMORA_HAVE_FRACTIONAL_SCALE
    if (w.fractional) wp_fractional_scale_v1_destroy(w.fractional);
    if (w.viewport) wp_viewport_destroy(w.viewport);
    if (w.fractionalscales) wp_fractional_scale_manager_v1_destroy(w.fractionalscales);
    if (w.viewporter) wp_viewporter_destroy(w.viewporter);
#endif
    if (w.decoration) zxdg_toplevel_decoration_v1_destroy(w.decoration);
    if (w.toplevel) xdg_toplevel_destroy(w.toplevel);
    if (w.shellsurface) xdg_surface_destroy(w.shellsurface);
    if (w.decorframe) libdecor_frame_unref(w.decorframe);
    if (w.surface) wl_surface_destroy(w.surface);
    if (w.decor) libdecor_unref(w.decor);
    dropkeyboard();
    if (w.seat) wl_seat_destroy(w.seat);
    for (const auto& o : w.outputs) destroyoutput(o.get());
    if (w.decorations) zxdg_decoration_manager_v1_destroy(w.decorations);
    if (w.shell) xdg_wm_base_destroy(w.shell);
    if (w.shm) wl_shm_destroy(w.shm);
    if (w.compositor) wl_compositor_destroy(w.compositor);
    if (w.registry) wl_registry_destroy(w.registry);
    if (w.display) {
        wl_display_flush(w.display);
        wl_display_disconnect(w.display);
    }
    if (w.composetable) xkb_compose_table_unref(w.composetable);
    if (w.xkb) xkb_context_unref(w.xkb);
    w = {};
}

// Whether WAYLAND_SOCKET names a connection open here: the number of an open
// socket; false with why not (the library would take it without a word).
bool handeddown(const char* socket, const std::string& where, std::string* why) {
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(socket, &end, 10);
    struct stat s;
    if (errno != 0 || *end || !std::isdigit(static_cast<unsigned char>(socket[0])) || fd > INT_MAX)
        *why = where + ": not the number of a file descriptor";
    else if (fstat(static_cast<int>(fd), &s) != 0)
        *why = where + ": descriptor " + std::to_string(fd) + " is not open";
    else if (!S_ISSOCK(s.st_mode))
        *why = where + ": descriptor " + std::to_string(fd) + " is not a socket";
    return why->empty();
}

// Waits, as wl_display_roundtrip does, for the compositor to answer all that
// was sent, but no longer than `bound`: a compositor stopped (SIGSTOP) or
// hung would keep the start waiting forever. 1 when it answered, 0 when the
// bound passed first, -1 when the connection failed.
int roundtripwithin(wl_display* display, std::chrono::milliseconds bound) {
    static const wl_callback_listener done = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    const steadyclock::time_point deadline = steadyclock::now() + bound;
    bool answered = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &done, &answered);
    int result = 1;
    while (!answered && result > 0) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) result = -1;
            continue;
        }
        pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        const bool sent = wl_display_flush(display) >= 0;
        if (!sent && errno != EAGAIN) result = -1;
        if (!sent && errno == EAGAIN) fd.events |= POLLOUT;  // the rest is sent once the socket takes it
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steadyclock::now()).count();
        const int ready = result < 0 ? -1 : poll(&fd, 1, static_cast<int>(std::max<long>(left, 0)));
        if (ready > 0 && (fd.revents & ~POLLOUT)) {
            if (wl_display_read_events(display) < 0) result = -1;
        } else {
            wl_display_cancel_read(display);
            if (ready == 0) result = 0;
            else if (ready < 0 && errno != EINTR) result = -1;
        }
        if (result > 0 && wl_display_dispatch_pending(display) < 0) result = -1;
    }
    wl_callback_destroy(sync);
    return result;
}

// The compositor to talk to, named as the messages name it; false (and
// nothing in *where) when none is named and the default socket is not there.
bool findcompositor(std::string* name, std::string* where, std::string* why) {
    const char* socket = std::getenv("WAYLAND_SOCKET");  // a connection handed down by a parent
    if (socket && *socket) {
        *where = "WAYLAND_SOCKET=" + printable(socket, 20);
        return handeddown(socket, *where, why);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* named = std::getenv("WAYLAND_DISPLAY");
    if (named && !*named) return false;  // set empty: no compositor, whatever runs
    if (!named) {
        struct stat s;
        const std::string path = std::string(runtime ? runtime : "") + "/wayland-0";
        if (!runtime || !*runtime || stat(path.c_str(), &s) != 0 || !S_ISSOCK(s.st_mode)) return false;
        *name = "wayland-0";
        *where = "$XDG_RUNTIME_DIR/wayland-0";
        return true;
    }
    *name = named;
    *where = "WAYLAND_DISPLAY=" + printable(named, 200);
    if (named[0] != '/' && (!runtime || !*runtime)) {
        *why = *where + ": XDG_RUNTIME_DIR is unset";
        return false;
    }
    return true;
}

}  // namespace

bool openwaylandwindow(bool fullscreen, std::string* why) {
    std::string name, where;
    why->clear();
    if (!findcompositor(&name, &where, why)) return false;
    w.display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!w.display) {
        *why = where + ": " + std::strerror(errno);
        return false;
    }
    w.registry = wl_display_get_registry(w.display);
    wl_registry_add_listener(w.registry, &registrylistener, nullptr);
    // The globals, then what they tell of themselves (modes, scales, the
    // seat's keyboard), each within a second.
    constexpr std::chrono::milliseconds answerbound{1000};
    int answered = roundtripwithin(w.display, answerbound);
    if (answered > 0) answered = roundtripwithin(w.display, answerbound);
    if (answered <= 0) {
        *why = where + (answered < 0 ? ": the compositor ended the connection"
                                     : ": the compositor does not answer (not within 1 s)");
        disconnect();
        return false;
    }
    const char* missing = !w.compositor ? "wl_compositor" : !w.shm ? "wl_shm" : !w.shell ? "xdg_wm_base" : nullptr;
    w.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (w.xkb) w.composetable = composetable(w.xkb);
    if (missing || !w.xkb) {
        *why = where + (missing ? std::string(": the compositor offers no ") + missing : ": xkbcommon cannot start");
        disconnect();
        return false;
    }

    w.surface = wl_compositor_create_surface(w.compositor);
    wl_surface_add_listener(w.surface, &wlsurfacelistener, nullptr);
    askfractionalscale();
    if (w.decorations || !decoratedtoplevel(fullscreen)) {
        if (w.decorframe) libdecor_frame_unref(w.decorframe);
        if (w.decor) libdecor_unref(w.decor);
        w.decorframe = nullptr;
        w.decor = nullptr;
        plaintoplevel(fullscreen);
    }
    // Shown once the compositor has said how large, and the first picture is sent.
    while (!w.configured) dispatch(-1);
    return true;
}

void showwaylandwindow(const screen& s) {
    if (!w.display) return;
    w.wanted = &s;
    w.dirty = true;
    if (!w.frame) draw();
}

int waylandkey(const screen& s) {
    if (!w.display) return 'q';
    if (!w.wanted) w.wanted = &s;
    while (w.typed.empty() && !w.closed) {
        dispatch(untilrepeat());
        repeatkey();
    }
    if (w.typed.empty()) return 'q';
    const int key = w.typed.front();
    w.typed.pop_front();
    return key;
}

void closewaylandwindow() {
    if (w.display) disconnect();
}

}  // namespace velmora
