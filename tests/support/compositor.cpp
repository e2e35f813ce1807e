/*
 * Starts sway, weston, mutter or KWin as a child process in a scratch runtime folder, then drives
 * it with input and reads back its pictures and window places. Each start function fills a
 * compositor record and hands a command to startin, which forks it and polls until its socket
 * exists and a check specific to that compositor passes. Later calls work from that record: client
 * programs get the runtime folder and display name, swaymsg the IPC socket path, and mutter and
 * KWin calls the bus address. A start must therefore have succeeded before the others are of use.
 * The record's destructor stops the whole process group.
 */
#include "tests/support/compositor.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/xserver.h"

#ifdef VELMORA_HAVE_GIO
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <thread>
#endif

namespace velmora::testing {

// A remote desktop session of mutter's, over the test's own connection to
// mutter's bus: mutter ends the session when the connection that opened it
// goes.
struct remotedesktop {
#ifdef VELMORA_HAVE_GIO
    // An owned reference, null until connectbus succeeds.
    GDBusConnection* bus = nullptr;
    std::string session;  // its object path

    // Also runs when openremotedesktop gives up halfway, so a connection whose session was never
    // started is released too.
    ~remotedesktop() {
        if (bus) g_object_unref(bus);
    }
#endif
};

namespace {

using steadyclock = std::chrono::steady_clock;

constexpr uid_t unprivileged = 65534;  // "nobody" on Debian

// The JSON sway prints, without the white space between its tokens (names
// with spaces in them are not looked for).
std::string compact(const std::string& json) {
    // White space inside quoted strings goes as well, so search patterns must be written without
    // any: "width": 800 becomes "width":800.
    std::string out;
    for (char ch : json)
        if (ch != ' ' && ch != '\n' && ch != '\t') out += ch;
    return out;
}

// The number after `key` (as "\"x\":") at or after `from`; -1 when none.
long numberafter(const std::string& json, const std::string& key, size_t from) {
    // With key "x": and the text {"x":12,"y":5}, the search lands on the key, skips its length and
    // atol reads 12, stopping at the comma. A real value of -1 looks the same as a missing key.
    const size_t at = json.find(key, from);
    return at == std::string::npos ? -1 : std::atol(json.c_str() + at + key.size());
}

// A file of the runtime folder whose name begins with `prefix` and is a socket.
std::string socketnamed(const std::string& folder, const std::string& prefix) {
    // With an error code given, a folder that cannot be opened yields no entries instead of an
    // exception, and the answer is empty.
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = e.path().filename().string();
        // The socket test matters because a Wayland server keeps a lock file beside its socket:
        // wayland-1.lock has the prefix too, but is a regular file. When several sockets match,
        // the first one listed wins.
        if (name.rfind(prefix, 0) == 0 && e.is_socket()) return name;
    }
    return "";
}

}  // namespace

std::string whynocompositor() {
    for (const char* program : {"sway", "swaymsg", "grim", "wtype"})
        if (findprogram(program).empty()) return std::string(program) + " is not installed";
    return "";
}

namespace {

// Starts `argv` (the compositor) in the runtime folder made for it, as the
// unprivileged user when we are root, with `env` and its output in `log`;
// then waits until `ready` says it answers. False, with its log in *why,
// when it does not within a few seconds.
template <typename answers>
bool startin(compositor* c, std::vector<std::string> argv, std::vector<std::string> env, const std::string& log,
             answers ready, std::string* why) {
    // Only root can give files away, so the chown steps apply to root alone; any other user runs
    // the compositor as itself.
    const bool root = geteuid() == 0;
    std::string kept;  // a file that could not be handed over
    // Only the folder's direct entries change hands, so whatever the compositor must own has to be
    // written there before startin is called. The folder itself follows, since the compositor
    // creates its sockets in it.
    for (const auto& e : std::filesystem::directory_iterator(c->runtime))
        if (root && chown(e.path().c_str(), unprivileged, unprivileged) != 0) kept = e.path().string();
    if (root && chown(c->runtime.c_str(), unprivileged, unprivileged) != 0) kept = c->runtime;
    if (!kept.empty()) {
        *why = "cannot hand " + kept + " to user " + std::to_string(unprivileged);
        return false;
    }
    // These and the caller's variables are the child's whole environment: execve is given this
    // list, not the one this process runs with.
    env.insert(env.begin(), {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + c->runtime, "HOME=" + c->runtime});
    // The arrays point into the strings of env and argv, so neither vector may change between here
    // and execve. Both end in a null pointer, as execve demands.
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened while still root when the test runs as root. One descriptor serves both standard
        // output and error, so the log holds them in the order they were written.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out >= 0) dup2(out, 1), dup2(out, 2);
        if (in >= 0) dup2(in, 0);
        // Makes the child leader of a new session and process group whose id is its pid, which is
        // what lets stopcompositor signal everything by the negative pid.
        setsid();
        // sway will not run as root: as the user with no privileges at all.
        if (root && (setgroups(0, nullptr) != 0 || setgid(unprivileged) != 0 || setuid(unprivileged) != 0)) _exit(126);
        // No search of PATH happens here, so argv[0] must be a full path. The child leaves by
        // _exit on failure, so that it does not run the exit handlers and flush the buffers copied
        // from the test process.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    c->pid = pid;
    // The display name is looked up afresh at each poll and stored before ready is called, because
    // weston's check runs a client that needs it.
    if (waitready(&c->pid, [&] {
            c->display = socketnamed(c->runtime, "wayland-");
            return !c->display.empty() && ready();
        }))
        return true;
    // Stopped before the log is read, so that its last output is included and no half-started
    // process group stays behind.
    stopcompositor(c, SIGKILL);
    std::string said;
    // The log may not exist, for instance when the child ended before opening it; the message then
    // carries an empty log rather than an exception.
    try {
        said = readfile(log);
    } catch (const std::exception&) {
    }
    *why = argv[0] + " did not start; its log (" + log + "):\n" + said;
    return false;
}

}  // namespace

// The config file has to be written before startin, which hands the folder's files over. The
// caller's config text comes last, so its lines act after the defaults. False with *why set means
// sway did not come up.
bool startcompositor(compositor* c, std::string* why, int width, int height, const std::string& config) {
    c->runtime = scratchfolder();
    writefile(c->runtime + "/config",
              "output HEADLESS-1 resolution " + std::to_string(width) + "x" + std::to_string(height) +
                  "\ndefault_border none\ndefault_floating_border none\nxwayland disable\n" + config + "\n");
    // For 800 by 600 this is "current_mode":{"width":800,"height":600, in the form compact leaves,
    // so sway counts as ready only once its output has the size asked for.
    const std::string ready = "\"current_mode\":{\"width\":" + std::to_string(width) + ",\"height\":" +
                              std::to_string(height);
    // Sway's IPC socket has a name of its own choosing, so it is searched for by prefix. Storing
    // c->ipc here is also what makes swaymsg usable after the start.
    auto answers = [&] {
        const std::string ipc = socketnamed(c->runtime, "sway-ipc.");
        if (ipc.empty()) return false;
        c->ipc = c->runtime + "/" + ipc;
        return compact(swaymsg(*c, {"-t", "get_outputs"}).out).find(ready) != std::string::npos;
    };
    return startin(c, {findprogram("sway"), "-c", c->runtime + "/config"},
                   {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
                   c->runtime + "/sway.log", answers, why);
}

std::string whynoweston() {
    for (const char* program : {"weston", "weston-debug", "weston-screenshooter"})
        if (findprogram(program).empty()) return std::string(program) + " is not installed";
    return "";
}

namespace {

// weston on this back end of its, with these options after its own.
bool startwestonwith(compositor* c, std::string* why, const std::string& backend, int width, int height,
                     const std::vector<std::string>& more, const std::vector<std::string>& env) {
    c->runtime = scratchfolder();
    // Weston is ready when its scene graph lists an output. This goes through weston-debug, which
    // depends on the --debug option below and on the display name startin has just stored.
    auto answers = [&] { return scenegraph(*c).find("Output 0") != std::string::npos; };
    // The socket name must keep the prefix wayland-, since startin finds the display by it. The
    // caller's options are added after these.
    std::vector<std::string> argv = {findprogram("weston"), "--backend=" + backend, "--use-pixman",
                                     "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                                     "--socket=wayland-1", "--idle-time=0", "--no-config", "--debug"};
    argv.insert(argv.end(), more.begin(), more.end());
    return startin(c, argv, env, c->runtime + "/weston.log", answers, why);
}

}  // namespace

bool startweston(compositor* c, std::string* why, int width, int height, const std::vector<std::string>& more) {
    return startwestonwith(c, why, "headless-backend.so", width, height, more, {});
}

// Weston shows up as a window on that X server, so x must be running already and outlive the
// compositor.
bool startwestonon(compositor* c, std::string* why, const xserver& x, int width, int height) {
    return startwestonwith(c, why, "x11-backend.so", width, height, {}, {"DISPLAY=" + x.display});
}

#ifdef VELMORA_HAVE_GIO
namespace {

// Opens a private connection rather than GLib's shared one, so that its end is in the caller's
// hands. The caller owns the result; null comes with *why filled in.
GDBusConnection* connectbus(const std::string& address, std::string* why) {
    GError* error = nullptr;
    // The message bus flag makes GIO say Hello to the bus daemon, without which the daemon would
    // not route calls for this connection.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (!bus) {
        *why = address + ": " + error->message;
        g_error_free(error);
    }
    return bus;
}

// A method called and its answer (null, with why, when it failed); `args` is taken.
GVariant* callmethod(GDBusConnection* bus, const char* destination, const std::string& path, const char* interface,
                     const char* method, GVariant* args, std::string* why) {
    GError* error = nullptr;
    // Waits at most 10 seconds (10000 ms). A floating args value is consumed even when the call
    // fails, so callers must not release it; the answer is theirs to unref.
    GVariant* answer = g_dbus_connection_call_sync(bus, destination, path.c_str(), interface, method, args, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!answer) {
        *why = std::string(interface) + "." + method + ": " + error->message;
        g_error_free(error);
    }
    return answer;
}

constexpr const char* remotedesktopname = "org.gnome.Mutter.RemoteDesktop";

// True when the compositor answers on its bus by this name.
bool nameowned(const std::string& address, const char* name) {
    // The reasons for failure are dropped: this is polled during a start, when the bus may not be
    // listening yet, and each failure just means not ready. Every poll opens and releases its own
    // connection.
    std::string why;
    GDBusConnection* bus = connectbus(address, &why);
    if (!bus) return false;
    GVariant* owned = callmethod(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", g_variant_new("(s)", name), &why);
    gboolean has = FALSE;
    if (owned) {
        g_variant_get(owned, "(b)", &has);
        g_variant_unref(owned);
    }
    g_object_unref(bus);
    return has;
}

// Makes the session in two steps, CreateSession and then Start on the returned object path.
// c->desktop is set only after both succeed, so a failed attempt leaves it unset and the next
// input call tries again.
bool openremotedesktop(compositor* c, std::string* why) {
    auto desktop = std::make_shared<remotedesktop>();
    desktop->bus = connectbus(c->bus, why);
    if (!desktop->bus) return false;
    GVariant* made = callmethod(desktop->bus, remotedesktopname, "/org/gnome/Mutter/RemoteDesktop", remotedesktopname,
                                "CreateSession", nullptr, why);
    if (!made) return false;
    const gchar* path = nullptr;
    // The & in the format borrows the string from the answer, so it must be copied before the
    // answer is released.
    g_variant_get(made, "(&o)", &path);
    desktop->session = path;
    g_variant_unref(made);
    GVariant* started = callmethod(desktop->bus, remotedesktopname, desktop->session,
                                   "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, why);
    if (!started) return false;
    g_variant_unref(started);
    c->desktop = desktop;
    return true;
}

}  // namespace
#endif

namespace {

// Why a compositor driven through its D-Bus interfaces cannot run here;
// empty when it can.
std::string whynodbuscompositor(const char* program, const char* name) {
#ifndef VELMORA_HAVE_GIO
    (void)program;
    return std::string("the tests were built without GIO (libglib2.0-dev), which talks to ") + name +
           "'s D-Bus interfaces";
#else
    (void)name;
    // The first program not found is the one reported.
    for (const char* needed : {program, "dbus-run-session"})
        if (findprogram(needed).empty()) return std::string(needed) + " is not installed";
    return "";
#endif
}

// A runtime folder for a compositor on a session bus of its own, in that
// folder, which only its user (and root) can enter; this process talks to
// the compositor there too.
void makebusfolder(compositor* c) {
    // Sets both the folder and the bus address, so it must run before onitsbus, which names the
    // bus.conf written here, and before any call to connectbus.
    c->runtime = scratchfolder();
    c->bus = "unix:path=" + c->runtime + "/bus";
    // The policy admits every user because the test may be root while the bus runs as the
    // unprivileged user; the folder's permissions do the limiting.
    writefile(c->runtime + "/bus.conf",
              "<busconfig>\n<type>session</type>\n<listen>" + c->bus +
                  "</listen>\n<auth>EXTERNAL</auth>\n<policy context=\"default\">\n<allow user=\"*\"/>\n"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>\n<allow eavesdrop=\"true\"/>\n"
                  "<allow own=\"*\"/>\n</policy>\n</busconfig>\n");
}

// The command that starts `compositor` on that bus.
std::vector<std::string> onitsbus(const compositor& c, std::vector<std::string> compositor) {
    // Puts three words in front, so the compositor's own program ends up at index 3; startkwin
    // relies on that position. The full path of dbus-run-session becomes the argv[0] that execve
    // needs.
    compositor.insert(compositor.begin(),
                      {findprogram("dbus-run-session"), "--config-file=" + c.runtime + "/bus.conf", "--"});
    return compositor;
}

}  // namespace

std::string whynomutter() { return whynodbuscompositor("mutter", "mutter"); }

bool startmutter(compositor* c, std::string* why, int width, int height) {
    makebusfolder(c);
    const std::vector<std::string> argv =
        onitsbus(*c, {findprogram("mutter"), "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                        std::to_string(width) + "x" + std::to_string(height), "--wayland-display=wayland-1"});
#ifdef VELMORA_HAVE_GIO
    // A Wayland socket alone is not enough: mutterkeys and mutterclick need the remote desktop
    // service, so the start waits until that name has an owner on the bus.
    auto answers = [&] { return nameowned(c->bus, remotedesktopname); };
#else
    // Without GIO nothing can ask the bus, so the start ends as a failure; whynomutter gives that
    // reason beforehand.
    auto answers = [] { return false; };
#endif
    return startin(c, argv, {"GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"}, c->runtime + "/mutter.log", answers, why);
}

// Reads the current state, picks the first monitor with its mode, and applies a layout of that one
// monitor at 0,0 with the new scale and transform. The mode is kept, so only these two change for
// it.
bool setmuttermonitor(compositor* c, int transform, double scale, std::string* why) {
#ifndef VELMORA_HAVE_GIO
    (void)c, (void)transform, (void)scale;
    *why = whynomutter();
    return false;
#else
    GDBusConnection* bus = connectbus(c->bus, why);
    if (!bus) return false;
    constexpr const char* name = "org.gnome.Mutter.DisplayConfig";
    GVariant* state = callmethod(bus, name, "/org/gnome/Mutter/DisplayConfig", name, "GetCurrentState", nullptr, why);
    if (!state) {
        g_object_unref(bus);
        return false;
    }
    // The first monitor: its connector and current mode (the one marked so, else its first).
    guint32 serial = 0;
    GVariant* monitors = nullptr;
    // The serial names the state just read and has to go back with the new layout; mutter turns
    // down a layout based on an outdated one.
    g_variant_get_child(state, 0, "u", &serial);
    monitors = g_variant_get_child_value(state, 1);
    std::string connector, mode;
    if (g_variant_n_children(monitors) > 0) {
        GVariant* monitor = g_variant_get_child_value(monitors, 0);
        const gchar* text = nullptr;
        GVariant* identity = g_variant_get_child_value(monitor, 0);  // connector, vendor, product, serial
        g_variant_get_child(identity, 0, "&s", &text);
        connector = text;
        GVariant* modes = g_variant_get_child_value(monitor, 1);
        // The first mode fills the empty string, and a mode marked current replaces it. With modes
        // A, B (current) and C, mode becomes A, then B, and C leaves it alone; with none marked, A
        // stays.
        for (gsize i = 0; i < g_variant_n_children(modes); i++) {
            GVariant* m = g_variant_get_child_value(modes, i);
            g_variant_get_child(m, 0, "&s", &text);
            GVariant* properties = g_variant_get_child_value(m, 6);
            // The lookup leaves this untouched when the property is missing, so it must start as
            // FALSE for each mode.
            gboolean current = FALSE;
            g_variant_lookup(properties, "is-current", "b", &current);
            if (current || mode.empty()) mode = text;
            g_variant_unref(properties);
            g_variant_unref(m);
        }
        g_variant_unref(modes);
        g_variant_unref(identity);
        g_variant_unref(monitor);
    }
    g_variant_unref(monitors);
    g_variant_unref(state);
    if (connector.empty() || mode.empty()) {
        *why = "mutter tells no monitor";
        g_object_unref(bus);
        return false;
    }
    // The placeholders are GVariant's, not printf's: %d takes a double, hence scale unconverted,
    // and %u a 32-bit unsigned value, hence the cast. The empty dictionaries need the @a{sv}
    // prefix, as their type cannot be told from {}.
    GVariant* applied = callmethod(
        bus, name, "/org/gnome/Mutter/DisplayConfig", name, "ApplyMonitorsConfig",
        g_variant_new_parsed("(%u, uint32 1, [(0, 0, %d, %u, true, [(%s, %s, @a{sv} {})])], @a{sv} {})", serial,
                             scale, static_cast<guint32>(transform), connector.c_str(), mode.c_str()),
        why);
    if (applied) g_variant_unref(applied);
    g_object_unref(bus);
    return applied != nullptr;
#endif
}

std::string whynokwin() { return whynodbuscompositor("kwin_wayland", "KWin"); }

bool startkwin(compositor* c, std::string* why, int width, int height, const std::string& scale) {
    makebusfolder(c);
    // After onitsbus, argv[0] is dbus-run-session, argv[1] its config option, argv[2] the -- and
    // argv[3] the path in the runtime folder to which the program is copied below. The copy must
    // exist before startin hands over the files and starts it.
    const std::vector<std::string> argv =
        onitsbus(*c, {c->runtime + "/kwin_wayland", "--virtual", "--width", std::to_string(width), "--height",
                        std::to_string(height), "--scale", scale, "--socket", "wayland-1", "--no-lockscreen",
                        "--no-global-shortcuts"});
    // The copy, made as this process's user: without the capability the installed file carries.
    std::filesystem::copy_file(findprogram("kwin_wayland"), argv[3]);
#ifdef VELMORA_HAVE_GIO
    auto answers = [&] { return nameowned(c->bus, "org.kde.KWin"); };
#else
    auto answers = [] { return false; };
#endif
    // The variable lets this process, an ordinary client on the bus, ask for the picture in
    // kwinactivewindow.
    return startin(c, argv, {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"}, c->runtime + "/kwin.log", answers, why);
}

rgbimage kwinactivewindow(const compositor& c, std::string* why) {
#ifndef VELMORA_HAVE_GIO
    (void)c;
    *why = whynokwin();
    return {};
#else
    GDBusConnection* bus = connectbus(c.bus, why);
    if (!bus) return {};
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // KWin writes the picture into the pipe as it answers: read meanwhile.
    std::string bytes;
    // A pipe holds only a limited amount; without this thread KWin could block on a full pipe
    // while the call below waits for it. Only the thread touches bytes until the join, so no lock
    // is needed.
    std::thread reader([&] {
        char chunk[65536];
        for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);)
            if (n > 0) bytes.append(chunk, static_cast<size_t>(n));
    });
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "include-decoration", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    GError* error = nullptr;
    // The h value 0 is an index into the descriptor list, not a descriptor. The call waits up to
    // 20 seconds.
    GVariant* answer = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveWindow",
        g_variant_new("(a{sv}h)", &options, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, fds, nullptr, nullptr, &error);
    // This must come before the join: read reports the end only when no write end is left open, so
    // holding ours would keep the reader waiting for good.
    g_object_unref(fds);  // our write end closed: the reader ends when KWin's does
    reader.join();
    close(ends[0]);
    g_object_unref(bus);
    if (!answer) {
        *why = std::string("CaptureActiveWindow: ") + error->message;
        g_error_free(error);
        return {};
    }
    GVariant* results = g_variant_get_child_value(answer, 0);
    guint32 width = 0, height = 0, stride = 0;
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    g_variant_unref(results);
    g_variant_unref(answer);
    // Rows are stride bytes apart, which may be more than width * 4. At 100 by 50 with a stride of
    // 400, fewer than 20000 bytes is refused as an incomplete picture.
    if (width == 0 || height == 0 || bytes.size() < static_cast<size_t>(stride) * height) {
        *why = "CaptureActiveWindow gave " + std::to_string(bytes.size()) + " bytes for " + std::to_string(width) +
               "x" + std::to_string(height);
        return {};
    }
    // 32 bits a pixel, 0xAARRGGBB in the machine's order (a QImage of 32 bits).
    rgbimage image{static_cast<int>(width), static_cast<int>(height), {}};
    for (guint32 y = 0; y < height; y++)
        for (guint32 x = 0; x < width; x++) {
            // Copied with memcpy because the byte buffer promises no alignment for a 32-bit read.
            // The mask drops alpha: 0xFF102030 becomes 0x102030.
            uint32_t pixel;
            std::memcpy(&pixel, bytes.data() + static_cast<size_t>(y) * stride + x * 4, 4);
            image.pixels.push_back(pixel & 0xFFFFFF);
        }
    return image;
#endif
}

bool mutterkeys(compositor* c, const std::vector<keystroke>& keys, std::string* why) {
#ifndef VELMORA_HAVE_GIO
    (void)c, (void)keys;
    *why = whynomutter();
    return false;
#else
    // The session is opened on first use and kept in c->desktop, where mutterclick finds it too.
    // Each keystroke is a press or a release, so the list must hold both. On failure, keys already
    // sent stay sent.
    if (!c->desktop && !openremotedesktop(c, why)) return false;
    for (const keystroke& k : keys) {
        GVariant* done = callmethod(c->desktop->bus, remotedesktopname, c->desktop->session,
                                    "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                                    g_variant_new("(ub)", k.keysym, k.pressed), why);
        if (!done) return false;
        g_variant_unref(done);
        pause(0.05);
    }
    return true;
#endif
}

bool mutterclick(compositor* c, double dx, double dy, std::string* why) {
#ifndef VELMORA_HAVE_GIO
    (void)c, (void)dx, (void)dy;
    *why = whynomutter();
    return false;
#else
    // The motion is relative, so where the click lands depends on where the pointer was before.
    if (!c->desktop && !openremotedesktop(c, why)) return false;
    constexpr int32_t leftbutton = 0x110;  // BTN_LEFT
    GVariant* done = callmethod(c->desktop->bus, remotedesktopname, c->desktop->session,
                                "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerMotionRelative",
                                g_variant_new("(dd)", dx, dy), why);
    // Each round first checks the call before it: the press goes out only if the motion succeeded,
    // the release only if the press did. The release's own answer is checked after the loop.
    for (const bool pressed : {true, false}) {
        if (!done) return false;
        g_variant_unref(done);
        pause(0.05);
        done = callmethod(c->desktop->bus, remotedesktopname, c->desktop->session,
                          "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                          g_variant_new("(ib)", leftbutton, static_cast<gboolean>(pressed)), why);
    }
    if (!done) return false;
    g_variant_unref(done);
    return true;
#endif
}

// Gives whatever weston-debug printed without looking at its exit status, as startwestonwith polls
// it while weston may not answer yet.
std::string scenegraph(const compositor& c) {
    runoptions o;
    o.program = findprogram("weston-debug");
    o.args = {"scene-graph"};
    o.env = compositorenv(c);
    o.cwd = c.runtime;
    o.timeoutseconds = 10;
    return run(o).out;
}

rgbimage westonscreenshot(const compositor& c) {
    runoptions o;
    o.program = findprogram("weston-screenshooter");
    o.env = compositorenv(c);
    o.cwd = scratchfolder();  // where it writes its picture
    o.timeoutseconds = 30;
    const runresult r = run(o);
    // The folder is new for each call, so the first entry is the picture whatever name it was
    // given.
    for (const auto& e : std::filesystem::directory_iterator(o.cwd)) {
        const std::string bytes = readfile(e.path().string());
        rgbimage image;
        std::string failure;
        if (!decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image, &failure))
            throw std::runtime_error("weston-screenshooter: " + failure);
        return image;
    }
    throw std::runtime_error("weston-screenshooter wrote nothing: " + r.err);
}

// The compositor leads a process group of its own (its session): the bus
// and whatever else it started go with it.
void stopcompositor(compositor* c, int signal) {
    // Remembered before stopprocess, which is handed the pid's address. The order is the asked
    // signal to the group, then the leader's end, then SIGKILL for members that outlived it. The
    // checks for a positive value matter: kill(0) would hit the test's own group, and -(-1) would
    // address process 1.
    const pid_t group = c->pid;
    if (group > 0) kill(-group, signal);
    stopprocess(&c->pid, signal);
    if (group > 0) kill(-group, SIGKILL);
}

// Members are destroyed after this body, so the remote desktop connection is let go only once the
// compositor has been stopped.
compositor::~compositor() { stopcompositor(this); }

// Clients join the two into the socket path, such as wayland-1 inside the runtime folder. The
// display is known only once startin has found the socket.
std::vector<std::string> compositorenv(const compositor& c) {
    return {"XDG_RUNTIME_DIR=" + c.runtime, "WAYLAND_DISPLAY=" + c.display};
}

runresult swaymsg(const compositor& c, const std::vector<std::string>& args) {
    runoptions o;
    o.program = findprogram("swaymsg");
    // The socket path is given outright, so no environment is needed; c.ipc is set only by
    // startcompositor, which makes this a call for sway alone.
    o.args = {"-s", c.ipc};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = c.runtime;
    o.timeoutseconds = 20;
    return run(o);
}

runresult wtype(const compositor& c, const std::vector<std::string>& args) {
    runoptions o;
    o.program = "/usr/bin/env";
    o.args = {"LC_ALL=C.UTF-8", findprogram("wtype")};  // so that it takes any character
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = compositorenv(c);
    o.cwd = c.runtime;
    o.timeoutseconds = 20;
    return run(o);
}

bool plugkeyboard(const compositor& c, keyboard* k, std::string* why) {
    // The virtual keyboard lasts as long as the wtype that made it, so this one is told to sleep
    // 86400000 ms, which is 24 hours. The keyboard record owns the process and its destructor ends
    // it.
    k->pid = startprogram({findprogram("wtype"), "-s", "86400000"}, c.runtime + "/keyboard.log", compositorenv(c));
    if (waitready(&k->pid, [&] {
            return compact(swaymsg(c, {"-t", "get_inputs"}).out).find("\"type\":\"keyboard\"") != std::string::npos;
        }))
        return true;
    *why = k->pid < 0 ? "wtype ended before its keyboard was plugged in: " + readfile(c.runtime + "/keyboard.log")
                      : "sway lists no keyboard 20 s after wtype started";
    return false;
}

keyboard::~keyboard() { stopprocess(&pid); }

rgbimage screenshot(const compositor& c, const std::string& scale) {
    runoptions o;
    o.program = findprogram("grim");
    o.args = {"-t", "ppm", "-"};
    // The scale goes in front because the last argument, -, is the output file and means standard
    // output.
    if (!scale.empty()) o.args.insert(o.args.begin(), {"-s", scale});
    o.env = compositorenv(c);
    o.cwd = c.runtime;
    o.timeoutseconds = 30;
    const runresult r = run(o);
    if (r.status != 0) throw std::runtime_error("grim failed: " + r.err);
    // P6, width, height, 255, one white space, then RGB bytes.
    const std::string& p = r.out;
    size_t at = 0;
    // Skips white space, then returns the next word and leaves at on the character right after it.
    auto field = [&]() {
        while (at < p.size() && std::isspace(static_cast<unsigned char>(p[at]))) at++;
        const size_t start = at;
        while (at < p.size() && !std::isspace(static_cast<unsigned char>(p[at]))) at++;
        return p.substr(start, at - start);
    };
    if (field() != "P6") throw std::runtime_error("grim: not a PPM picture");
    rgbimage image;
    image.width = std::stoi(field());
    image.height = std::stoi(field());
    if (field() != "255") throw std::runtime_error("grim: not 8 bits a colour");
    // Exactly one character is skipped: after "255" and its newline the pixels begin at once, and
    // a first byte of 10 or 32 is colour, not white space.
    at++;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    if (p.size() < at + 3 * count) throw std::runtime_error("grim: picture cut short");
    image.pixels.resize(count);
    for (size_t i = 0; i < count; i++) {
        const auto byte = [&](int k) { return static_cast<uint32_t>(static_cast<unsigned char>(p[at + 3 * i + k])); };
        // Red ends up highest, as in the other pictures here: bytes 0x10, 0x20, 0x30 give
        // 0x102030.
        image.pixels[i] = byte(0) << 16 | byte(1) << 8 | byte(2);
    }
    return image;
}

toplevelplace findtoplevel(const compositor& c, const std::string& appid, double seconds) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    // The tree is searched at least once, even with zero seconds. When the time runs out the
    // result is a default toplevelplace.
    do {
        const std::string tree = compact(swaymsg(c, {"-t", "get_tree"}).out);
        const size_t app = tree.find("\"app_id\":\"" + appid + "\"");
        // A window's node: its rect, its surface's place in it, ..., its pid, its app id.
        const size_t rect = app == std::string::npos ? app : tree.rfind("\"rect\":{", app);
        const size_t inside = rect == std::string::npos ? rect : tree.find("\"window_rect\":{", rect);
        const size_t pid = rect == std::string::npos ? rect : tree.rfind("\"pid\":", app);
        // Both positions must lie between this rect and the app id, or they would belong to
        // another node.
        if (inside != std::string::npos && inside < app && pid != std::string::npos && pid > rect) {
            toplevelplace t;
            t.pid = static_cast<pid_t>(numberafter(tree, "\"pid\":", pid));
            // The window's rect is in the layout and window_rect is relative to it, so they add
            // up: 100 and 2 give 102. The size comes from window_rect alone.
            t.x = static_cast<int>(numberafter(tree, "\"x\":", rect) + numberafter(tree, "\"x\":", inside));
            t.y = static_cast<int>(numberafter(tree, "\"y\":", rect) + numberafter(tree, "\"y\":", inside));
            t.width = static_cast<int>(numberafter(tree, "\"width\":", inside));
            t.height = static_cast<int>(numberafter(tree, "\"height\":", inside));
            // A window without a size yet is not returned; the search goes on until it has one or
            // the deadline passes.
            if (t.width > 0 && t.height > 0) return t;
        }
        pause(0.1);
    } while (steadyclock::now() < deadline);
    return {};
}

}  // namespace velmora::testing
