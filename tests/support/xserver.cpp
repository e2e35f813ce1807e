/*
 * Runs a private Xvfb server, optionally with a window manager, and drives and inspects it mostly
 * through command line tools. startxserver has to come first, since it fills in the folder and
 * display that the other calls work with; startwindowmanager or startfluxbox may follow. The small
 * tools are run to their end for each request, while the server and the manager stay in the
 * background until stopxserver or the destructor ends them. Properties and window places are
 * parsed from the tools' text, and screen pictures from the server's own framebuffer file.
 */
#include "tests/support/xserver.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
// Lets askwindowtoclose compile where the X headers are absent; it then throws instead of sending
// anything.
#define VELMORA_HAVE_XLIB_HEADERS 1
#endif

namespace velmora::testing {

namespace {

using steadyclock = std::chrono::steady_clock;

// Takes the first byte as the most significant: 00 00 05 00 gives 1280. The cast to unsigned keeps
// bytes from 0x80 up from being sign-extended. The caller must have checked that four bytes are
// there.
uint32_t bigendian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// How far a colour mask's channel has to be shifted down: 0xff0000 gives 16. Testing for zero
// first ends the loop on an empty mask, which gives 0.
int lowestbit(uint32_t mask) {
    int n = 0;
    while (mask && !(mask & 1)) mask >>= 1, n++;
    return n;
}

}  // namespace

std::string findprogram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // The system folders are added even when PATH is set, so a tool there is found though PATH
    // leaves it out. PATH's own folders come first and win.
    std::stringstream dirs(std::string(path && *path ? path : "/usr/bin:/bin") + ":/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // By the shell's rule an empty entry means the current folder; here it is passed over.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool canstartxserver() { return !findprogram("Xvfb").empty() && !findprogram("xdotool").empty(); }

void stopxserver(xserver* x) {
    // The manager is a client of the server, so it is ended while its display still exists.
    stopprocess(&x->windowmanager);
    stopprocess(&x->pid);
}

xserver::~xserver() { stopxserver(this); }

// Xvfb takes the first free display and writes its number to -displayfd
// once it answers. Without -noreset the server starts anew whenever its last
// client leaves, and drops whoever connects meanwhile; -nocursor keeps the
// pointer out of the screen's pictures (a window manager gives it a shape,
// which the server then draws into its screen).
void startxserver(xserver* x, int width, int height) {
    if (findprogram("Xvfb").empty()) throw std::runtime_error("Xvfb is not installed");
    x->folder = scratchfolder();
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int told[2];
    // Close-on-exec keeps the pipe from being inherited under its own numbers; the server gets the
    // write end only as descriptor 3.
    if (pipe2(told, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for Xvfb");
    x->pid = startprogram({findprogram("Xvfb"), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                           "-noreset", "-nocursor", "-fbdir", x->folder},
                          x->folder + "/xvfb.log", {}, told[1]);
    // This copy of the write end has to go: while it is open, read cannot report end of file, and
    // a server that died would be noticed only at the deadline.
    close(told[1]);
    std::string number;
    const auto deadline = steadyclock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so bytes are gathered until its newline. Each poll lasts
    // 100 ms at most, which lets the deadline be checked again.
    while (number.find('\n') == std::string::npos && steadyclock::now() < deadline) {
        pollfd p = {told[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char bytes[16];
        const ssize_t n = read(told[0], bytes, sizeof bytes);
        if (n <= 0) break;  // the server ended without a display
        number.append(bytes, static_cast<size_t>(n));
    }
    close(told[0]);
    // Without its newline the number may be incomplete, and any other character means that it is
    // no display number.
    if (number.find('\n') == std::string::npos || number.find_first_not_of("0123456789\n") != std::string::npos) {
        stopxserver(x);
        throw std::runtime_error("Xvfb did not start; see " + x->folder + "/xvfb.log");
    }
    x->display = std::string(":").append(number, 0, number.find('\n'));
}

// Xvfb keeps its screen in the -fbdir folder as an XWD file, always current.
rgbimage screenshot(const xserver& x) {
    const std::string bytes = readfile(x.folder + "/Xvfb_screen0");
    // The last header field read below starts at byte 76 and takes four, so 100 bytes cover them
    // all.
    if (bytes.size() < 100) throw std::runtime_error("XWD file too short");
    const uint32_t headersize = bigendian32(bytes, 0), width = bigendian32(bytes, 16),
                   height = bigendian32(bytes, 20), byteorder = bigendian32(bytes, 28),
                   bitsperpixel = bigendian32(bytes, 44), bytesperline = bigendian32(bytes, 48),
                   redmask = bigendian32(bytes, 56), greenmask = bigendian32(bytes, 60),
                   bluemask = bigendian32(bytes, 64), ncolours = bigendian32(bytes, 76);
    if (bitsperpixel != 32) throw std::runtime_error("XWD: only 32 bits a pixel are read");
    // The pixels come after the header and the colour map, whose entries take 12 bytes each. A
    // header of 160 bytes and 256 colours put them at 160 + 3072 = 3232.
    const size_t data = headersize + static_cast<size_t>(ncolours) * 12;
    if (bytes.size() < data + static_cast<size_t>(bytesperline) * height)
        throw std::runtime_error("XWD file cut short");

    rgbimage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t xx = 0; xx < width; xx++) {
            // Rows are bytesperline apart, which can be more than width * 4 when they are padded.
            // At 5120 bytes a line, pixel 2 of row 1 starts at data + 5120 + 8.
            const size_t at = data + static_cast<size_t>(y) * bytesperline + xx * 4;
            uint32_t v = 0;
            // With byteorder 0 the bytes 33 22 11 00 (hexadecimal) become 0x00112233; with any
            // other value the same number comes from 00 11 22 33.
            for (int i = 0; i < 4; i++) {
                const uint32_t b = static_cast<unsigned char>(bytes[at + i]);
                v |= byteorder == 0 ? b << (8 * i) : b << (8 * (3 - i));  // 0: least significant first
            }
            // The channels are moved but not scaled, so the packing below relies on masks of 8
            // bits each, as on the 24-bit screen started here.
            const uint32_t r = (v & redmask) >> lowestbit(redmask), g = (v & greenmask) >> lowestbit(greenmask),
                           b = (v & bluemask) >> lowestbit(bluemask);
            image.pixels[static_cast<size_t>(y) * width + xx] = r << 16 | g << 8 | b;
        }
    }
    return image;
}

runresult xdotool(const xserver& x, const std::vector<std::string>& args) {
    // In a UTF-8 locale, so that "type" takes any character.
    runoptions o;
    // env takes leading NAME=value arguments as settings and the next one as the command, so the
    // locale has to stand before xdotool's path.
    o.args = {"LC_ALL=C.UTF-8", findprogram("xdotool")};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = {"DISPLAY=" + x.display};
    o.cwd = x.folder;
    o.timeoutseconds = 20;
    o.program = "/usr/bin/env";
    return run(o);
}

void setkeyboardlayout(const xserver& x, const std::string& layout) {
    runoptions o;
    o.args = {"-display", x.display, layout};
    o.cwd = x.folder;
    o.timeoutseconds = 20;
    o.program = findprogram("setxkbmap");
    // findprogram gives an empty string for a missing tool; stopping here names that tool in the
    // message.
    if (o.program.empty()) throw std::runtime_error("setxkbmap is not installed");
    const runresult r = run(o);
    if (r.status != 0) throw std::runtime_error("setxkbmap " + layout + ": " + r.err);
}

namespace {

// Runs one of the X utilities (xwininfo, xprop) on the server's display.
runresult xutility(const xserver& x, const std::string& name, const std::vector<std::string>& args) {
    runoptions o;
    o.program = findprogram(name);
    if (o.program.empty()) throw std::runtime_error(name + " is not installed");
    o.args = {"-display", x.display};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = x.folder;
    o.timeoutseconds = 20;
    return run(o);
}

// The numbers of an xprop line "NAME(TYPE) = a, b, c"; none when the
// property is not set.
std::vector<int> propertyvalues(const std::string& xprop) {
    std::vector<int> values;
    const auto equals = xprop.find(" = ");
    if (equals == std::string::npos) return values;
    // Skips the three characters of the separator. From "= 1, 1, 20, 5" getline cuts pieces that
    // may begin with a blank, which atoi passes over, giving 1, 1, 20 and 5.
    std::stringstream numbers(xprop.substr(equals + 3));
    for (std::string n; std::getline(numbers, n, ',');) values.push_back(std::atoi(n.c_str()));
    return values;
}

}  // namespace

// xwininfo, since xdotool counts the frame around the window into its place.
windowplace placeofwindow(const xserver& x, unsigned long id) {
    windowplace place;
    const runresult r = xutility(x, "xwininfo", {"-id", std::to_string(id)});
    // The place still has id 0 here, which is how callers learn that the window could not be
    // looked up.
    if (r.status != 0) return place;
    std::stringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The label without its indent: "  Width: 640" gives the name "Width" and the value 640.
        // Whole names are compared, so that "Relative upper-left X" is not taken for the absolute
        // one.
        const std::string name = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
        const int value = std::atoi(line.c_str() + colon + 1);
        if (name == "Absolute upper-left X") place.x = value;
        if (name == "Absolute upper-left Y") place.y = value;
        if (name == "Width") place.width = value;
        if (name == "Height") place.height = value;
    }
    place.id = id;
    return place;
}

// xprop counts as well, since startwindowmanager learns through it that the manager is ready.
bool canstartwindowmanager() { return !findprogram("openbox").empty() && !findprogram("xprop").empty(); }

void startwindowmanager(xserver* x, sides margins) {
    if (findprogram("openbox").empty()) throw std::runtime_error("openbox is not installed");
    const std::string config = x->folder + "/openbox.xml";
    writefile(config, "<?xml version=\"1.0\"?>\n"
                      "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                      "  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>\n"
                      "  <desktops><number>1</number></desktops>\n"
                      "  <margins><top>" + std::to_string(margins.top) + "</top><bottom>" +
                          std::to_string(margins.bottom) + "</bottom><left>" + std::to_string(margins.left) +
                          "</left><right>" + std::to_string(margins.right) + "</right></margins>\n"
                      "  <keyboard></keyboard>\n"
                      "  <mouse></mouse>\n"
                      "</openbox_config>\n");
    // Its cache and settings in the server's folder, not the user's.
    x->windowmanager = startprogram({findprogram("openbox"), "--config-file", config, "--sm-disable"},
                                    x->folder + "/openbox.log",
                                    {"DISPLAY=" + x->display, "XDG_CACHE_HOME=" + x->folder,
                                     "XDG_CONFIG_HOME=" + x->folder});
    // The manager tells it manages the screen by this property of the root.
    if (waitready(&x->windowmanager, [&] {
            // xprop succeeds even for a property that is not set, so its status alone is not
            // enough: the text has to show a window for the first property and a typed value for
            // the second.
            const runresult r = xutility(*x, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
            return r.status == 0 && r.out.find("window id #") != std::string::npos &&
                   r.out.find("_NET_WORKAREA(CARDINAL)") != std::string::npos;
        }))
        return;
    stopprocess(&x->windowmanager);
    throw std::runtime_error("openbox did not start; see " + x->folder + "/openbox.log");
}

bool canstartfluxbox() { return !findprogram("fluxbox").empty() && !findprogram("xprop").empty(); }

void startfluxbox(xserver* x) {
    if (findprogram("fluxbox").empty()) throw std::runtime_error("fluxbox is not installed");
    const std::string init = x->folder + "/fluxbox-init", keys = x->folder + "/fluxbox-keys";
    writefile(keys, "");
    // Its folder made first: fluxbox finding none makes one and copies the
    // system's configuration over every file, the one given by -rc too. And
    // no background: Debian's style sets a picture through fbsetbg, which,
    // failing to show it, puts a message window over the middle of the
    // screen, over the window tested (seen on Debian 13 under load).
    const std::string own = x->folder + "/.fluxbox";
    // A folder that exists already is accepted, so fluxbox can be started again on the same
    // server.
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + own);
    writefile(own + "/overlay", "background: none\n");
    writefile(init, "session.screen0.toolbar.visible: true\n"
                    "session.screen0.toolbar.placement: BottomCenter\n"
                    "session.screen0.toolbar.widthPercent: 100\n"
                    "session.screen0.toolbar.autoHide: false\n"
                    "session.screen0.workspaces: 1\n"
                    "session.keyFile: " + keys + "\n");
    // HOME points at the server's folder, so that the .fluxbox folder made above is the one
    // fluxbox finds.
    x->windowmanager = startprogram({findprogram("fluxbox"), "-rc", init}, x->folder + "/fluxbox.log",
                                    {"DISPLAY=" + x->display, "HOME=" + x->folder});
    // Ready once the work area leaves out the toolbar: less high than the screen.
    if (waitready(&x->windowmanager, [&] {
            // On a screen 1024 high with a toolbar of 20, the work area's 1004 passes. Height 0
            // means that no work area is told yet, and the size test guards screen[1] while the
            // geometry is not set.
            const area work = workarea(*x);
            const std::vector<int> screen =
                propertyvalues(xutility(*x, "xprop", {"-root", "_NET_DESKTOP_GEOMETRY"}).out);
            return work.height > 0 && screen.size() == 2 && work.height < screen[1];
        }))
        return;
    stopprocess(&x->windowmanager);
    throw std::runtime_error("fluxbox did not start; see " + x->folder + "/fluxbox.log");
}

sides frameofwindow(const xserver& x, unsigned long id, double seconds) {
    // Whole milliseconds, so 0.25 becomes 250. The deadline is tested only after a try, so even 0
    // seconds give one look.
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    do {
        const runresult r = xutility(x, "xprop", {"-id", std::to_string(id), "_NET_FRAME_EXTENTS"});
        const std::vector<int> v = propertyvalues(r.out);
        // The property lists left, right, top and bottom, the same order as the fields of sides,
        // so the values can be passed straight through.
        if (r.status == 0 && v.size() == 4) return {v[0], v[1], v[2], v[3]};
        pause(0.05);
    } while (steadyclock::now() < deadline);
    // A side of 0 is a valid answer from a manager, so -1 stands for no answer.
    return {-1, -1, -1, -1};
}

area workarea(const xserver& x) {
    const std::vector<int> v = propertyvalues(xutility(x, "xprop", {"-root", "_NET_WORKAREA"}).out);
    // The property holds four numbers for each desktop. More than four are therefore accepted, and
    // the first desktop's are used.
    if (v.size() < 4) return {};
    return {v[0], v[1], v[2], v[3]};
}

windowplace findwindow(const xserver& x, const std::string& title, double seconds) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    do {
        // xdotool searches by regular expression; the anchors keep "demo" from matching a window
        // called "demo 2".
        runresult r = xdotool(x, {"search", "--onlyvisible", "--name", "^" + title + "$"});
        // Matches are printed one to a line, and strtoul stops at the first line's end, so the
        // first match is taken. Empty output gives 0 and another round.
        const unsigned long id = std::strtoul(r.out.c_str(), nullptr, 10);
        // The window may vanish between the two tools' runs; the place returned then has id 0 too.
        if (r.status == 0 && id != 0) return placeofwindow(x, id);
        pause(0.1);
    } while (steadyclock::now() < deadline);
    return {};
}

void askwindowtoclose(const xserver& x, unsigned long id) {
#ifdef VELMORA_HAVE_XLIB_HEADERS
    // Loaded at run time, so that the tests need no X library to link.
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error("libX11.so.6 cannot be loaded");
    // dlsym gives untyped pointers, so each cast has to agree with Xlib's own declaration of the
    // function.
    auto opendisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto internatom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(lib, "XInternAtom"));
    auto sendevent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(lib, "XSendEvent"));
    auto closedisplay = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    // A missing function and a refused connection both leave d null, so the one check below covers
    // them.
    Display* d = opendisplay && internatom && sendevent && closedisplay ? opendisplay(x.display.c_str()) : nullptr;
    if (!d) {
        dlclose(lib);
        throw std::runtime_error("cannot talk to " + x.display);
    }
    XEvent e;
    // Fields not set below, such as the remaining data words, go out as zero.
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = internatom(d, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as an array of long, even where a long has 64 bits; hence
    // data.l below.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(internatom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    sendevent(d, id, False, NoEventMask, &e);
    closedisplay(d);  // sends what is queued
    dlclose(lib);
#else
    (void)x;
    (void)id;
    throw std::runtime_error("no X library headers to close a window with");
#endif
}

}  // namespace velmora::testing
