// The window on a Wayland compositor of the test's own (sway, headless, no
// input devices; wtype types through a virtual keyboard; and weston, which
// leaves decorations to its clients): what the window shows at each size
// and scale, the keys it reads, full screen, memory, and how it ends when
// closed and when the compositor goes. Then its picture drawn row by row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "display/backend.h"
#include "display/backends/window/shmpicture.h"
#include "display/canvas.h"
#include "display/png.h"
#include "tests/support/compositor.h"
#include "tests/support/frames.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

using namespace velmora;
using velmora::testing::compositor;
using velmora::testing::compositorenv;
using velmora::testing::findtoplevel;
using velmora::testing::folderwithletters;
using velmora::testing::framecount;
using velmora::testing::headlessrun;
using velmora::testing::keyboard;
using velmora::testing::plugkeyboard;
using velmora::testing::pause;
using velmora::testing::readfile;
using velmora::testing::run;
using velmora::testing::runoptions;
using velmora::testing::runresult;
using velmora::testing::scratchfolder;
using velmora::testing::screenshot;
using velmora::testing::startcompositor;
using velmora::testing::stopcompositor;
using velmora::testing::swaymsg;
using velmora::testing::toplevelplace;
using velmora::testing::whynocompositor;
using velmora::testing::wtype;

namespace {

using steadyclock = std::chrono::steady_clock;

#ifdef VELMORA_HAVE_WINDOW
#define SKIP_UNLESS_COMPOSITOR()                                               \
    if (const std::string why = whynocompositor(); !why.empty()) GTEST_SKIP() << why; \
    else (void)0
#else
#define SKIP_UNLESS_COMPOSITOR() GTEST_SKIP() << "built without the window back end"
#endif

// Starts a compositor with `start` (startcompositor, startmutter, ...); a
// user who is not root and cannot run it skips.
#define START_WITH(start, name, c, ...)                                                   \
    do {                                                                                  \
        std::string whynot;                                                               \
        if (!start(&(c), &whynot, ##__VA_ARGS__)) {                                       \
            if (geteuid() != 0) GTEST_SKIP() << name " cannot run here: " << whynot;      \
            FAIL() << whynot;                                                             \
        }                                                                                 \
    } while (0)
#define START_COMPOSITOR(c, ...) START_WITH(startcompositor, "sway", c, ##__VA_ARGS__)

rgbimage readframe(const std::string& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", n);
    const std::string bytes = readfile(folder + name);
    rgbimage image;
    std::string why;
    if (!decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image, &why))
        throw std::runtime_error(folder + name + ": " + why);
    return image;
}

bool waitforframes(const std::string& folder, int count, double seconds = 20) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (framecount(folder) < count) {
        if (steadyclock::now() > deadline) return false;
        pause(0.05);
    }
    return true;
}

// The pixels of a window w x h showing the 640 x 480 `frame` at the whole
// factor f, centred, black around it: worked out here pixel by pixel.
rgbimage expectedwindow(const rgbimage& frame, int w, int h, int f) {
    rgbimage want{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0)};
    const int left = (w - 640 * f) / 2, top = (h - 480 * f) / 2;
    for (int y = 0; y < 480 * f; y++)
        for (int x = 0; x < 640 * f; x++)
            want.pixels[static_cast<size_t>(top + y) * w + left + x] = frame.pixels[(y / f) * 640 + x / f];
    return want;
}

// How many pixels of the window at `place` in the screenshot differ from
// `want`; the first in *first.
long mismatches(const rgbimage& shot, const toplevelplace& place, const rgbimage& want, std::string* first) {
    if (place.width != want.width || place.height != want.height) {
        *first = "the window is " + std::to_string(place.width) + "x" + std::to_string(place.height) + ", not " +
                 std::to_string(want.width) + "x" + std::to_string(want.height);
        return -1;
    }
    long wrong = 0;
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++) {
            const int sx = place.x + x, sy = place.y + y;
            const uint32_t got = sx < shot.width && sy < shot.height
                                     ? shot.pixels[static_cast<size_t>(sy) * shot.width + sx] : 0xFFFFFFFFu;
            const uint32_t wanted = want.pixels[static_cast<size_t>(y) * want.width + x];
            if (got != wanted && wrong++ == 0) {
                char text[120];
                std::snprintf(text, sizeof text, "window pixel (%d, %d): %06X, expected %06X", x, y, got, wanted);
                *first = text;
            }
        }
    return wrong;
}

// Polls until the window (found by app id) shows `want`, at `scale` output
// pixels a surface unit.
bool waitforwindow(const compositor& c, const rgbimage& want, std::string* why, int scale = 1, double seconds = 15) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        toplevelplace place = findtoplevel(c, "velmora", 1);
        place.x *= scale, place.y *= scale, place.width *= scale, place.height *= scale;
        std::string first;
        const long wrong = place.pid ? mismatches(screenshot(c), place, want, &first) : -2;
        if (wrong == 0) return true;
        if (steadyclock::now() > deadline) {
            *why = wrong == -2 ? "no window"
                   : wrong < 0 ? first
                               : std::to_string(wrong) + " pixels differ; first " + first;
            return false;
        }
        pause(0.1);
    }
}

// The same for `frame` at factor f in a window of w x h output pixels.
bool waitforpicture(const compositor& c, const rgbimage& frame, int w, int h, int f, std::string* why,
                    int scale = 1) {
    return waitforwindow(c, expectedwindow(frame, w, h, f), why, scale);
}

// Sway's view of the window: "fullscreen_mode":1 when it is full screen.
bool isfullscreen(const compositor& c) {
    std::string tree = swaymsg(c, {"-t", "get_tree"}).out, flat;
    for (char ch : tree)
        if (ch != ' ' && ch != '\n') flat += ch;
    const size_t app = flat.find("\"app_id\":\"velmora\"");
    const size_t mode = flat.rfind("\"fullscreen_mode\":", app);
    return app != std::string::npos && mode != std::string::npos && flat.compare(mode + 18, 1, "1") == 0;
}

// The program's peak memory (VmHWM), in kB.
long peakmemory(pid_t pid) {
    std::istringstream status(readfile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// `velmora HELLO` in a window on the compositor, frames kept; a keyboard
// plugged in first unless `plugged` is false (the seat has none until wtype
// types).
struct waylandrun {
    std::future<runresult> program;  // waited for after the compositor is stopped
    compositor c;
    keyboard k;
    std::string frames;
    toplevelplace place;
};

void startwaylandrun(waylandrun* r, const std::vector<std::string>& env = {}, bool plugged = true) {
    if (plugged) {
        std::string why;
        ASSERT_TRUE(plugkeyboard(r->c, &r->k, &why)) << why;
    }
    r->frames = scratchfolder();
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = compositorenv(r->c);
    o.env.push_back("VELMORA_DISPLAY=window");
    o.env.push_back("VELMORA_FRAMES=" + r->frames);
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.timeoutseconds = 60;
    r->program = std::async(std::launch::async, run, o);
    r->place = findtoplevel(r->c, "velmora", 20);
    ASSERT_NE(r->place.pid, 0) << "no window";
    ASSERT_TRUE(waitforframes(r->frames, 1));
}

// What the program said on standard error, without the leak checker's
// note on the suppressions it used (sanitizer builds).
std::string ownwords(std::string err) {
    const std::size_t note = err.find("-----------------------------------------------------\nSuppressions used:");
    if (note != std::string::npos) err.erase(note);
    return err;
}

// The frame `n` that the same keys draw headless.
rgbimage headlessframe(const std::string& keys, int n) {
    const std::string here = folderwithletters();
    EXPECT_EQ(run(headlessrun(here, "HELLO", keys, here + "/frames")).status, 0);
    return readframe(here + "/frames", n);
}

TEST(Wayland, ShowsEachFrameScaledByTwoAndClosingTheWindowEndsWithStatus0) {
    SKIP_UNLESS_COMPOSITOR();
    waylandrun r;
    START_COMPOSITOR(r.c);
    ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r));
    EXPECT_NE(swaymsg(r.c, {"-t", "get_tree"}).out.find("\"name\": \"VELMORA\""), std::string::npos)
        << "the window is not titled VELMORA";
    std::string why;
    // The output's one tile, 1280 x 1024, holds the screen twice over.
    EXPECT_TRUE(waitforpicture(r.c, readframe(r.frames, 0), 1280, 1024, 2, &why)) << why;

    ASSERT_EQ(wtype(r.c, {"-s", "300", "zcb"}).status, 0);
    ASSERT_TRUE(waitforframes(r.frames, 4)) << "the three keys were not read";
    const rgbimage turned = readframe(r.frames, 3);
    EXPECT_EQ(turned.pixels, headlessframe("zcb", 3).pixels);
    EXPECT_TRUE(waitforpicture(r.c, turned, 1280, 1024, 2, &why)) << why;

    ASSERT_EQ(swaymsg(r.c, {"[app_id=velmora]", "kill"}).status, 0);  // the window asked to close
    const runresult ended = r.program.get();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ownwords(ended.err), "");
    EXPECT_EQ(framecount(r.frames), 5);  // closing read as one "q": its pass, and the frame at the end
}

// The compositor gone while the program waits for a key: it ends at once
// with status 1 and says why, whether the compositor ended its clients
// (SIGTERM) or died (SIGKILL).
TEST(Wayland, TheCompositorGoneEndsTheProgramWithStatus1) {
    SKIP_UNLESS_COMPOSITOR();
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        waylandrun r;
        START_COMPOSITOR(r.c);
        ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r));
        stopcompositor(&r.c, signal);
        ASSERT_EQ(r.program.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the program did not end";
        const runresult ended = r.program.get();
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ownwords(ended.err), "velmora: the connection to the window system was lost\n");
        EXPECT_EQ(ended.out, "Text to rotate :HELLO\nPress a key...\n");  // the text on the screen kept
    }
}

// Full screen fills the output at its largest whole factor, and follows the
// output when its size changes, before it is asked for or while it is on;
// Alt+Enter and F11 switch it on and off, and are no keys.
TEST(Wayland, FullScreenFollowsTheOutputsSizeAndAltEnterOrF11SwitchesIt) {
    SKIP_UNLESS_COMPOSITOR();
    waylandrun r;
    START_COMPOSITOR(r.c, 1920, 1080);
    ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r));
    const rgbimage prompt = readframe(r.frames, 0);
    const std::vector<std::string> altenter = {"-M", "alt", "-k", "Return", "-m", "alt"}, f11 = {"-k", "F11"};
    struct outputcase {
        int width, height, factor;
        std::vector<std::string> switching;  // wtype's keys after the output's change
        bool full;                           // full screen then
    };
    const outputcase cases[] = {
        {2560, 1440, 3, altenter, true}, {3200, 1800, 3, {}, true}, {1280, 1024, 2, {}, true},
        {1280, 1024, 2, altenter, false}, {800, 600, 1, {}, false}, {800, 600, 1, f11, true},
        {1280, 1024, 2, f11, false},
    };
    for (const outputcase& o : cases) {
        const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
        SCOPED_TRACE(size + (o.switching.empty() ? "" : o.switching == altenter ? ", Alt+Enter" : ", F11"));
        ASSERT_EQ(swaymsg(r.c, {"output", "HEADLESS-1", "resolution", size}).status, 0);
        if (!o.switching.empty()) {
            std::vector<std::string> args = {"-s", "300"};
            args.insert(args.end(), o.switching.begin(), o.switching.end());
            ASSERT_EQ(wtype(r.c, args).status, 0);
        }
        const auto deadline = steadyclock::now() + std::chrono::seconds(10);
        while (isfullscreen(r.c) != o.full && steadyclock::now() < deadline) pause(0.1);
        EXPECT_EQ(isfullscreen(r.c), o.full);
        std::string why;
        EXPECT_TRUE(waitforpicture(r.c, prompt, o.width, o.height, o.factor, &why)) << why;
    }
    ASSERT_EQ(wtype(r.c, {"-s", "300", "q"}).status, 0);
    const runresult ended = r.program.get();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(framecount(r.frames), 2) << "Alt+Enter or F11 was read as a key";  // the prompt, and the end after "q"
}

// A window resized by the user (floating, here by sway's command) keeps the
// largest whole factor that fits, or below the screen's size shows the
// screen pixel under each picture pixel's centre.
TEST(Wayland, AResizedWindowKeepsTheLargestWholeFactorOrScalesDown) {
    SKIP_UNLESS_COMPOSITOR();
    waylandrun r;
    START_COMPOSITOR(r.c);
    ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r));
    const rgbimage prompt = readframe(r.frames, 0);
    ASSERT_EQ(swaymsg(r.c, {"[app_id=velmora]", "floating", "enable"}).status, 0);
    // Floating at its own size first: sway drops a resize that comes while
    // the window's change from its tile is still under way (it sends the
    // floating size and never the one asked for).
    std::string floating;
    ASSERT_TRUE(waitforpicture(r.c, prompt, 1280, 960, 2, &floating)) << "floating: " << floating;
    struct sizecase {
        int width, height, factor;  // factor 0: half the screen's size, as 320 x 240 centred
    };
    for (const sizecase& c : {sizecase{1000, 700, 1}, sizecase{1280, 1000, 2}, sizecase{400, 240, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(swaymsg(r.c, {"[app_id=velmora]", "resize", "set", std::to_string(c.width),
                                std::to_string(c.height)}).status, 0);
        std::string why;
        if (c.factor > 0) {
            EXPECT_TRUE(waitforpicture(r.c, prompt, c.width, c.height, c.factor, &why)) << why;
            continue;
        }
        // 320 x 240 between bars 40 wide: each pixel the screen's pixel under its centre, the odd ones.
        rgbimage half{c.width, c.height, std::vector<uint32_t>(static_cast<size_t>(c.width) * c.height, 0)};
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) half.pixels[y * c.width + 40 + x] = prompt.pixels[(2 * y + 1) * 640 + 2 * x + 1];
        EXPECT_TRUE(waitforwindow(r.c, half, &why)) << why;
    }
    ASSERT_EQ(wtype(r.c, {"-s", "300", "q"}).status, 0);
    EXPECT_EQ(r.program.get().status, 0);
}

// VELMORA_FULLSCREEN=1 starts in full screen.
TEST(Wayland, FullScreenSettingStartsInFullScreen) {
    SKIP_UNLESS_COMPOSITOR();
    waylandrun r;
    START_COMPOSITOR(r.c);
    ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r, {"VELMORA_FULLSCREEN=1"}));
    EXPECT_TRUE(isfullscreen(r.c));
    ASSERT_EQ(wtype(r.c, {"-s", "300", "q"}).status, 0);
    EXPECT_EQ(r.program.get().status, 0);
}

// On an output of scale 2 (HiDPI) the picture is drawn in the output's own
// pixels: 1920 x 1440 of them hold the screen three times over, where the
// window's 960 x 720 units hold it only once.
TEST(Wayland, AScaledOutputGetsAPictureOfItsOwnPixels) {
    SKIP_UNLESS_COMPOSITOR();
    waylandrun r;
    START_COMPOSITOR(r.c, 1920, 1440, "output HEADLESS-1 scale 2");
    ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r));
    std::string why;
    EXPECT_TRUE(waitforpicture(r.c, readframe(r.frames, 0), 1920, 1440, 3, &why, 2)) << why;
    ASSERT_EQ(wtype(r.c, {"-s", "300", "q"}).status, 0);
    EXPECT_EQ(r.program.get().status, 0);
}

// The seat may have no keyboard at the start (none ever, or the last one
// gone), or gain its first with a key held: the program takes whatever
// keyboard comes, and a key held before the window had the keyboard is not
// typed.
TEST(Wayland, KeysComeFromWhicheverKeyboardTheSeatGains) {
    SKIP_UNLESS_COMPOSITOR();
    struct seatcase {
        std::string name;
        std::vector<std::string> before;  // wtype's arguments, run until the window is there
        int frames;                       // then "zq" is typed: the frames written (the prompt, "z", the end)
    };
    const seatcase cases[] = {
        {"no keyboard ever", {}, 3},
        {"the last keyboard gone", {"x"}, 3},
        {"a keyboard there that has typed nothing", {"-s", "2500"}, 3},
        {"a key held as the first keyboard comes", {"-P", "i", "-s", "2500", "-p", "i"}, 3},
    };
    for (const seatcase& s : cases) {
        SCOPED_TRACE(s.name);
        waylandrun r;
        START_COMPOSITOR(r.c);
        std::future<runresult> typing;
        if (!s.before.empty()) {
            typing = std::async(std::launch::async, wtype, std::cref(r.c), s.before);
            pause(0.5);
        }
        ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r, {}, false));
        if (typing.valid()) {
            ASSERT_EQ(typing.get().status, 0);
        }
        ASSERT_EQ(wtype(r.c, {"-s", "300", "zq"}).status, 0);
        const runresult ended = r.program.get();
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(framecount(r.frames), s.frames);
        EXPECT_EQ(readframe(r.frames, 1).pixels, headlessframe("zq", 1).pixels);
    }
}

// Full screen on a 3840 x 2160 output: the picture is exact, and the
// program's peak memory stays well below what a window of that size drawn
// through OpenGL takes.
TEST(Wayland, FullScreenAt2160pTakesLessThan200MB) {
    SKIP_UNLESS_COMPOSITOR();
    waylandrun r;
    START_COMPOSITOR(r.c, 3840, 2160);
    ASSERT_NO_FATAL_FAILURE(startwaylandrun(&r, {"VELMORA_FULLSCREEN=1"}));
    std::string why;
    EXPECT_TRUE(waitforpicture(r.c, readframe(r.frames, 0), 3840, 2160, 4, &why)) << why;
    ASSERT_EQ(wtype(r.c, {"-s", "300", "zz"}).status, 0);
    ASSERT_TRUE(waitforframes(r.frames, 3));
    EXPECT_TRUE(waitforpicture(r.c, readframe(r.frames, 2), 3840, 2160, 4, &why)) << why;
    const long peak = peakmemory(r.place.pid);
    std::printf("peak memory full screen at 3840x2160: %ld kB\n", peak);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 200 * 1024);
    ASSERT_EQ(wtype(r.c, {"-s", "300", "q"}).status, 0);
    EXPECT_EQ(r.program.get().status, 0);
}

// With WAYLAND_DISPLAY unset, the window asked for is on the compositor at
// the default socket ($XDG_RUNTIME_DIR/wayland-0); set empty, on none. The
// automatic choice takes no window that nothing names (a login over SSH
// beside a desktop session has that socket too).
TEST(Wayland, TheDefaultSocketIsUsedWhenNoneIsNamed) {
    SKIP_UNLESS_COMPOSITOR();
    compositor c;
    START_COMPOSITOR(c);
    ASSERT_EQ(link((c.runtime + "/" + c.display).c_str(), (c.runtime + "/wayland-0").c_str()), 0)
        << std::strerror(errno);
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"XDG_RUNTIME_DIR=" + c.runtime};
    o.closedinput = true;
    const runresult automatic = run(o);
    EXPECT_EQ(automatic.status, 1) << automatic.out;
    EXPECT_NE(automatic.out.find("no window system or terminal to draw on"), std::string::npos) << automatic.out;

    o.closedinput = false;
    o.env.push_back("VELMORA_DISPLAY=window");
    auto program = std::async(std::launch::async, run, o);
    EXPECT_NE(findtoplevel(c, "velmora", 20).pid, 0) << "no window";
    ASSERT_EQ(swaymsg(c, {"[app_id=velmora]", "kill"}).status, 0);
    const runresult ended = program.get();
    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;

    // WAYLAND_DISPLAY set empty names no compositor: the way to choose X.
    o.env.push_back("WAYLAND_DISPLAY=");
    o.closedinput = true;
    const runresult none = run(o);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "We've got a crappy GFX error\nAnd it looks like: no window system answers "
                        "(DISPLAY and WAYLAND_DISPLAY unset)\nPress any key to halt:");
}

// `velmora HELLO` in a window on weston, started with these options of its
// output, up to its first frame.
void startwestonrun(waylandrun* r, int width = 1280, int height = 1024, const std::vector<std::string>& more = {}) {
    START_WITH(velmora::testing::startweston, "weston", r->c, width, height, more);
    r->frames = scratchfolder();
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = compositorenv(r->c);
    o.env.insert(o.env.end(), {"VELMORA_DISPLAY=window", "VELMORA_FRAMES=" + r->frames});
    r->program = std::async(std::launch::async, run, o);
    ASSERT_TRUE(waitforframes(r->frames, 1));
}

// weston's screenshot, which holds its output's pixels as they go to the
// output, as the desktop shows them: an output turned a quarter (transform
// "rotate-90") shows the desktop turned a quarter against the clock, and a
// flipped one ("flipped-rotate-N") the desktop mirrored left to right first.
rgbimage asdesktop(const rgbimage& output, const std::string& transform) {
    const bool flipped = transform.rfind("flipped", 0) == 0;
    const size_t digits = transform.find_first_of("0123456789");
    const int quarters = digits == std::string::npos ? 0 : std::atoi(transform.c_str() + digits) / 90;
    const bool across = quarters % 2;
    rgbimage desktop{across ? output.height : output.width, across ? output.width : output.height, {}};
    desktop.pixels.resize(output.pixels.size());
    for (int v = 0; v < desktop.height; v++)
        for (int u = 0; u < desktop.width; u++) {
            int x = flipped ? desktop.width - 1 - u : u, y = v, w = desktop.width, h = desktop.height;
            for (int q = 0; q < quarters; q++) {  // a quarter against the clock: (x, y) of w x h to (y, w-1-x) of h x w
                const int turnedx = y, turnedy = w - 1 - x;
                x = turnedx, y = turnedy;
                std::swap(w, h);
            }
            desktop.pixels[static_cast<size_t>(v) * desktop.width + u] = output.pixels[static_cast<size_t>(y) * w + x];
        }
    return desktop;
}

// Polls weston's scene until the program's window there is w x h and shows
// `frame` at factor f exactly; where it is in *place, and the views of the
// same program that are not the window (its decorations) in *decorations.
// `transform` is the output's (weston's --transform).
bool waitforwestonwindow(const compositor& c, const rgbimage& frame, int w, int h, int f, toplevelplace* place,
                         long* decorations, std::string* why, const std::string& transform = "normal") {
    const auto deadline = steadyclock::now() + std::chrono::seconds(15);
    for (;;) {
        const std::string scene = velmora::testing::scenegraph(c);
        const size_t view = scene.find("top-level window 'VELMORA'");
        const size_t position = scene.find("position: (", view);
        const size_t pid = scene.rfind("PID ", view);
        if (view != std::string::npos && position != std::string::npos && pid != std::string::npos) {
            std::sscanf(scene.c_str() + position, "position: (%d, %d) -> (%d, %d)", &place->x, &place->y,
                        &place->width, &place->height);
            place->width -= place->x, place->height -= place->y;
            const long owner = std::atol(scene.c_str() + pid + 4);
            const std::string sub = "(role wl_subsurface, PID " + std::to_string(owner) + ",";
            *decorations = 0;
            for (size_t at = scene.find(sub); at != std::string::npos; at = scene.find(sub, at + 1)) ++*decorations;
            std::string first;
            const rgbimage shot = asdesktop(velmora::testing::westonscreenshot(c), transform);
            const long wrong = mismatches(shot, *place,
                                          expectedwindow(frame, place->width, place->height, f), &first);
            if (wrong == 0 && place->width == w && place->height == h) return true;
            *why = std::to_string(place->width) + "x" + std::to_string(place->height) + " at (" +
                   std::to_string(place->x) + ", " + std::to_string(place->y) + "), " + std::to_string(wrong) +
                   " pixels wrong; " + first;
        }
        if (steadyclock::now() > deadline) return false;
        pause(0.2);
    }
}

// Where the compositor draws no decorations (weston, as GNOME), libdecor's
// plugin draws them, as surfaces of the program's beside its own; the
// picture is exact within them, and the compositor gone ends the program
// with status 1 there too.
TEST(Wayland, WhereTheCompositorDrawsNoDecorationsLibdecorDrawsThem) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    if (const std::string why = velmora::testing::whynoweston(); !why.empty()) GTEST_SKIP() << why;
    waylandrun r;
    ASSERT_NO_FATAL_FAILURE(startwestonrun(&r));
    if (IsSkipped()) return;  // weston cannot run here
    toplevelplace place;
    long decorations = 0;
    std::string why;
    EXPECT_TRUE(waitforwestonwindow(r.c, readframe(r.frames, 0), 1280, 960, 2, &place, &decorations, &why)) << why;
    EXPECT_GT(decorations, 0) << "no decorations";

    stopcompositor(&r.c, SIGTERM);
    ASSERT_EQ(r.program.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the program did not end";
    const runresult ended = r.program.get();
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ownwords(ended.err), "velmora: the connection to the window system was lost\n");
}

// On an output turned a quarter (portrait), the window opens at the largest
// factor that fits the output as the desktop has it, inside the screen:
// 1920 x 1080 turned is 1080 wide, which holds the screen once, not twice.
TEST(Wayland, OnATurnedOutputTheWindowFitsTheOutputAsTurned) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    if (const std::string why = velmora::testing::whynoweston(); !why.empty()) GTEST_SKIP() << why;
    struct turnedcase {
        int width, height;
        std::string transform;
        int factor;
    };
    for (const turnedcase& t : {turnedcase{1920, 1080, "rotate-90", 1}, turnedcase{2400, 1600, "flipped-rotate-270", 2}}) {
        SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height) + " turned " + t.transform);
        waylandrun r;
        ASSERT_NO_FATAL_FAILURE(startwestonrun(&r, t.width, t.height, {"--transform=" + t.transform}));
        if (IsSkipped()) return;  // weston cannot run here
        toplevelplace place;
        long decorations = 0;
        std::string why;
        EXPECT_TRUE(waitforwestonwindow(r.c, readframe(r.frames, 0), 640 * t.factor, 480 * t.factor, t.factor, &place,
                                        &decorations, &why, t.transform))
            << why;
        EXPECT_GE(place.x, 0);
        EXPECT_GE(place.y, 0);
        EXPECT_LE(place.x + place.width, t.height) << "past the turned screen's right edge";
        EXPECT_LE(place.y + place.height, t.width);
        stopcompositor(&r.c, SIGTERM);
    }
}

// The sizes of the buffers that the program attached to its window's
// surface (the first surface it made), in order, as its WAYLAND_DEBUG log
// tells the requests it sent.
std::vector<std::pair<int, int>> windowbuffers(const std::string& log) {
    std::string surface;
    std::map<std::string, std::pair<int, int>> made;  // each buffer's size, by its id
    std::vector<std::pair<int, int>> attached;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t sent = line.find(" -> ");
        if (sent == std::string::npos) continue;
        const std::string request = line.substr(sent + 4);
        const size_t newid = request.find("(new id ");
        if (surface.empty() && request.find(".create_surface(") != std::string::npos && newid != std::string::npos) {
            surface = request.substr(newid + 8, request.find(')', newid) - newid - 8);
        } else if (request.find(".create_buffer(") != std::string::npos && newid != std::string::npos) {
            const size_t comma = request.find(',', newid);
            int offset = 0, width = 0, height = 0;
            std::sscanf(request.c_str() + comma, ", %d, %d, %d", &offset, &width, &height);
            made[request.substr(newid + 8, comma - newid - 8)] = {width, height};
        } else if (!surface.empty() && request.rfind(surface + ".attach(", 0) == 0) {
            const size_t start = surface.size() + 8;
            attached.push_back(made[request.substr(start, request.find(',', start) - start)]);
        }
    }
    return attached;
}

constexpr uint32_t keyalt = 0xffe9, keyshift = 0xffe1, keyreturn = 0xff0d, keyf11 = 0xffc8, keyq = 'q';  // X keysyms

// The program in a window on a compositor that gives no screenshot, its
// requests logged (WAYLAND_DEBUG) to be read as it runs.
struct loggedrun {
    compositor c;
    std::string log, frames;
    pid_t pid = -1;
    ~loggedrun() { velmora::testing::stopprocess(&pid, SIGKILL); }
};

void startloggedrun(loggedrun* r, const std::vector<std::string>& more = {"VELMORA_FULLSCREEN=0"}) {
    r->log = scratchfolder() + "/program.log";
    r->frames = scratchfolder();
    std::vector<std::string> env = compositorenv(r->c);
    env.insert(env.end(), {"VELMORA_DISPLAY=window", "VELMORA_FRAMES=" + r->frames, "WAYLAND_DEBUG=client"});
    env.insert(env.end(), more.begin(), more.end());
    r->pid = velmora::testing::startprogram({"/usr/bin/env", "-C", folderwithletters(), VELMORA_BIN, "HELLO"}, r->log,
                                            env);
    ASSERT_TRUE(waitforframes(r->frames, 1));
}

// Waits until the last buffer the window was given satisfies `wanted`.
template <typename condition>
bool waitforbuffer(const loggedrun& r, condition wanted, std::pair<int, int>* last, double seconds = 10) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        const auto sizes = windowbuffers(readfile(r.log));
        if (!sizes.empty()) *last = sizes.back();
        if (!sizes.empty() && wanted(sizes.back())) return true;
        if (steadyclock::now() > deadline) return false;
        pause(0.1);
    }
}

#ifdef VELMORA_HAVE_WINDOW
#define SKIP_UNLESS_MUTTER()                                                                 \
    if (const std::string why = velmora::testing::whynomutter(); !why.empty()) GTEST_SKIP() << why; \
    else (void)0
#else
#define SKIP_UNLESS_MUTTER() GTEST_SKIP() << "built without the window back end"
#endif

#define START_MUTTER(c, ...) START_WITH(velmora::testing::startmutter, "mutter", c, ##__VA_ARGS__)

std::string sizetext(std::pair<int, int> size) { return std::to_string(size.first) + "x" + std::to_string(size.second); }

// Whether the window gains the keyboard within a few seconds, as its log says.
bool gainskeyboard(const loggedrun& r) {
    const auto deadline = steadyclock::now() + std::chrono::seconds(5);
    do {
        std::istringstream lines(readfile(r.log));
        for (std::string line; std::getline(lines, line);)
            if (line.find("wl_keyboard") != std::string::npos && line.find(".enter(") != std::string::npos) return true;
        pause(0.1);
    } while (steadyclock::now() < deadline);
    return false;
}

// Keys pressed and released in turn, by whatever the compositor takes them from.
using keytyper = std::function<bool(const std::vector<velmora::testing::keystroke>&, std::string*)>;

// Ten round trips to full screen and back on a monitor of 1920 x 1080; each
// ends at the first window's size.
void roundtrips(loggedrun* run, const keytyper& type, const std::function<bool(std::string*)>& focus) {
    loggedrun& r = *run;
    ASSERT_NO_FATAL_FAILURE(startloggedrun(&r));
    // The window as it opens, once it knows the monitor's scale.
    const std::pair<int, int> first = {1280, 960}, full = {1920, 1080};
    std::pair<int, int> last;
    ASSERT_TRUE(waitforbuffer(r, [&](std::pair<int, int> s) { return s == first; }, &last))
        << "the window opened at " << sizetext(last) << ", not framed inside 1920 x 1080 at its largest factor";
    std::string why;
    // The window has the keyboard before the first Alt+Enter: given by
    // `focus`, and Shift alone (no key to the program; mutter 48 gives the
    // keyboard only with a key, which the window then misses).
    ASSERT_TRUE(focus(&why)) << why;
    ASSERT_TRUE(type({{keyshift, true}, {keyshift, false}}, &why)) << why;
    ASSERT_TRUE(gainskeyboard(r)) << "the window has no keyboard";
    for (int trip = 1; trip <= 10; trip++) {
        SCOPED_TRACE("round trip " + std::to_string(trip));
        const std::vector<velmora::testing::keystroke> altenter = {
            {keyalt, true}, {keyreturn, true}, {keyreturn, false}, {keyalt, false}};
        const std::vector<velmora::testing::keystroke> f11 = {{keyf11, true}, {keyf11, false}};
        const auto& keys = trip % 2 ? altenter : f11;
        ASSERT_TRUE(type(keys, &why)) << why;
        ASSERT_TRUE(waitforbuffer(r, [&](std::pair<int, int> s) { return s == full; }, &last))
            << "not in full screen: " << sizetext(last);
        ASSERT_TRUE(type(keys, &why)) << why;
        ASSERT_TRUE(waitforbuffer(r, [&](std::pair<int, int> s) { return s != full; }, &last))
            << "still in full screen";
        ASSERT_TRUE(waitforbuffer(r, [&](std::pair<int, int> s) { return s == first; }, &last, 3))
            << "the window came back at " << sizetext(last) << ", not " << sizetext(first);
    }
    ASSERT_TRUE(type({{keyq, true}, {keyq, false}}, &why)) << why;
    int status = -1;
    for (int i = 0; i < 100 && waitpid(r.pid, &status, WNOHANG) == 0; i++) pause(0.1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program did not end with status 0 after q";
    r.pid = -1;
    EXPECT_EQ(framecount(r.frames), 2) << "Alt+Enter or F11 was read as a key";
}

// On GNOME's mutter, where libdecor draws the frame, the window comes back
// from full screen at its own size, however often it goes there and back:
// ten round trips by Alt+Enter (and F11) end at the first window's size,
// on a monitor of 1920 x 1080 at scale 1 (the window 1280 x 960 pixels,
// twice the screen) and at scale 2 (1280 x 960 pixels still, the screen
// once in its units).
TEST(Wayland, OnMutterFullScreenAndBackTenTimesEndsAtTheFirstWindowsSize) {
    SKIP_UNLESS_MUTTER();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        loggedrun r;
        START_MUTTER(r.c, 1920, 1080);
        std::string why;
        if (scale != 1) {
            ASSERT_TRUE(velmora::testing::setmuttermonitor(&r.c, 0, scale, &why)) << why;
        }
        const auto type = [&](const std::vector<velmora::testing::keystroke>& keys, std::string* failure) {
            return mutterkeys(&r.c, keys, failure);
        };
        const auto click = [&](std::string* failure) {  // on the window, centred
            return velmora::testing::mutterclick(&r.c, 960, 540, failure);
        };
        EXPECT_NO_FATAL_FAILURE(roundtrips(&r, type, click));
    }
}

// The same on weston, where libdecor draws the frame too: weston as a window
// of an X server, keys typed there.
TEST(Wayland, OnWestonFullScreenAndBackTenTimesEndsAtTheFirstWindowsSize) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    if (const std::string why = velmora::testing::whynoweston(); !why.empty()) GTEST_SKIP() << why;
    if (!velmora::testing::canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    velmora::testing::xserver x;
    velmora::testing::startxserver(&x, 1920, 1080);
    loggedrun r;
    START_WITH(velmora::testing::startwestonon, "weston", r.c, x, 1920, 1080);
    const auto type = [&](const std::vector<velmora::testing::keystroke>& keys, std::string* failure) {
        const std::map<uint32_t, std::string> names = {
            {keyalt, "Alt_L"}, {keyshift, "Shift_L"}, {keyreturn, "Return"}, {keyf11, "F11"}, {keyq, "q"}};
        for (const auto& k : keys) {
            const runresult typed = xdotool(x, {k.pressed ? "keydown" : "keyup", names.at(k.keysym)});
            if (typed.status != 0) return *failure = "xdotool: " + typed.err, false;
        }
        return true;
    };
    const auto pointer = [&](std::string* failure) {  // over weston's window: its keys go there
        const runresult moved = xdotool(x, {"mousemove", "960", "540"});
        return moved.status == 0 || (*failure = "xdotool: " + moved.err, false);
    };
    roundtrips(&r, type, pointer);
}

// On mutter with its monitor turned a quarter (1080 x 1920 as the desktop
// has it), the window opens at the largest factor that fits that, framed:
// once, 640 x 480, where the unturned mode would give twice, 1280 x 960,
// which mutter would clamp to the screen's width.
TEST(Wayland, OnMutterWithItsMonitorTurnedTheWindowFitsTheMonitorAsTurned) {
    SKIP_UNLESS_MUTTER();
    loggedrun r;
    START_MUTTER(r.c, 1920, 1080);
    std::string why;
    ASSERT_TRUE(velmora::testing::setmuttermonitor(&r.c, 1, 1.0, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(startloggedrun(&r));
    std::pair<int, int> last;
    EXPECT_TRUE(waitforbuffer(r, [](std::pair<int, int> s) { return s == std::make_pair(640, 480); }, &last))
        << "the window is " << sizetext(last);
    pause(0.5);  // and stays so
    EXPECT_EQ(windowbuffers(readfile(r.log)).back(), std::make_pair(640, 480));
}

// The program's peak memory full screen on a 1920 x 1080 output, on each
// compositor the tests run, within a tenth of the figures the README gives
// (about 22 MB on sway, 26 MB on KWin, 31 MB on weston, 38 MB on mutter,
// where libdecor draws the frame, with cairo and fonts): measured once the
// full-screen picture has been sent.
TEST(Wayland, PeakMemoryFullScreenAt1080pIsAsTheReadmeSaysOnEachCompositor) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
#ifdef VELMORA_SANITIZED
    GTEST_SKIP() << "the README's figures are the normal build's; the sanitizers' own memory comes on top";
#endif
    struct compositorcase {
        std::string name;
        std::string whynot;  // empty: it can run here
        std::function<bool(compositor*, std::string*)> start;
        long readmemegabytes;
    };
    const compositorcase cases[] = {
        {"sway", whynocompositor(), [](compositor* c, std::string* why) { return startcompositor(c, why, 1920, 1080); },
         22},
        {"KWin", velmora::testing::whynokwin(),
         [](compositor* c, std::string* why) { return velmora::testing::startkwin(c, why, 1920, 1080); }, 26},
        {"weston", velmora::testing::whynoweston(),
         [](compositor* c, std::string* why) { return velmora::testing::startweston(c, why, 1920, 1080); }, 31},
        {"mutter", velmora::testing::whynomutter(),
         [](compositor* c, std::string* why) { return velmora::testing::startmutter(c, why, 1920, 1080); }, 38},
    };
    for (const compositorcase& k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.whynot.empty()) {
            std::printf("%s: not measured (%s)\n", k.name.c_str(), k.whynot.c_str());
            continue;
        }
        loggedrun r;
        std::string why;
        if (!k.start(&r.c, &why)) {
            if (geteuid() != 0) {
                std::printf("%s cannot run here: %s\n", k.name.c_str(), why.c_str());
                continue;
            }
            FAIL() << why;
        }
        ASSERT_NO_FATAL_FAILURE(startloggedrun(&r, {"VELMORA_FULLSCREEN=1"}));
        std::pair<int, int> last;
        ASSERT_TRUE(waitforbuffer(r, [](std::pair<int, int> s) { return s == std::make_pair(1920, 1080); }, &last))
            << "not in full screen: " << sizetext(last);
        pause(0.5);  // the compositor takes it, and releases what it held
        const long peak = peakmemory(r.pid);
        std::printf("peak memory full screen at 1920x1080 on %s: %ld kB\n", k.name.c_str(), peak);
        EXPECT_GT(peak, 0);
        EXPECT_LE(peak, k.readmemegabytes * 1024 * 11 / 10) << "the README says about " << k.readmemegabytes << " MB";
    }
}

// On KDE's KWin at a fractional scale (told through wp_fractional_scale_v1)
// the window is drawn in the output's own pixels: its picture, as KWin
// shows it at the output's resolution, is whole blocks of them, each screen
// pixel f x f, and as large as the window's size in them allows. (Drawn at
// the whole scale above and shrunk by KWin, a screen pixel would be 2.5
// output pixels at 1.25.)
TEST(Wayland, OnKWinAtAFractionalScaleThePictureIsWholeBlocksOfOutputPixels) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
#ifndef VELMORA_HAVE_FRACTIONAL_SCALE
    GTEST_SKIP() << "built with wayland-protocols before 1.31, which have no wp_fractional_scale_v1";
#endif
    if (const std::string why = velmora::testing::whynokwin(); !why.empty()) GTEST_SKIP() << why;
    struct scalecase {
        std::string scale;
        int width, height, factor;  // the window in output pixels (1280 x 960 in its own units), the picture's factor
    };
    const scalecase cases[] = {
        {"1.25", 1600, 1200, 2}, {"1.5", 1920, 1440, 3}, {"1.75", 2240, 1680, 3}, {"2.25", 2880, 2160, 4}};
    for (const scalecase& k : cases) {
        SCOPED_TRACE("scale " + k.scale);
        waylandrun r;
        START_WITH(velmora::testing::startkwin, "KWin", r.c, 1280, 1024, k.scale);
        r.frames = scratchfolder();
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = compositorenv(r.c);
        o.env.insert(o.env.end(), {"VELMORA_DISPLAY=window", "VELMORA_FRAMES=" + r.frames});
        r.program = std::async(std::launch::async, run, o);
        ASSERT_TRUE(waitforframes(r.frames, 1));
        const rgbimage prompt = readframe(r.frames, 0);
        const auto deadline = steadyclock::now() + std::chrono::seconds(15);
        std::string why;
        for (;;) {
            std::string failure;
            const rgbimage shot = velmora::testing::kwinactivewindow(r.c, &failure);
            if (failure.find("UnknownObject") != std::string::npos)
                GTEST_SKIP() << "this KWin takes no screenshots (KWin 6's needs OpenGL, which its virtual output "
                                "lacks): "
                             << failure;
            std::string first;
            const long wrong = shot.width == k.width && shot.height == k.height
                                   ? mismatches(shot, {1, 0, 0, shot.width, shot.height},
                                                expectedwindow(prompt, k.width, k.height, k.factor), &first)
                                   : -1;
            if (wrong == 0) break;
            why = failure.empty() ? std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", " +
                                        std::to_string(wrong) + " pixels wrong; " + first
                                  : failure;
            if (steadyclock::now() > deadline) break;
            why.clear();
            pause(0.2);
        }
        EXPECT_EQ(why, "");
        stopcompositor(&r.c, SIGTERM);
        EXPECT_EQ(r.program.get().status, 1);
    }
}

// The same on sway, where it offers wp_fractional_scale_v1 (1.8 and later;
// Debian 12's 1.7 has none): the window, tiled over the whole output (its
// mode of 1280 x 1024 units at each scale), is drawn in the output's own
// pixels, each screen pixel a whole block of them, as grim takes the
// output at its resolution.
TEST(Wayland, OnSwayAtAFractionalScaleThePictureIsWholeBlocksOfOutputPixels) {
    SKIP_UNLESS_COMPOSITOR();
#ifndef VELMORA_HAVE_FRACTIONAL_SCALE
    GTEST_SKIP() << "built with wayland-protocols before 1.31, which have no wp_fractional_scale_v1";
#endif
    struct scalecase {
        std::string scale;
        int width, height, factor;  // the output in its own pixels, the picture's factor
    };
    const scalecase cases[] = {
        {"1.25", 1600, 1280, 2}, {"1.5", 1920, 1536, 3}, {"1.75", 2240, 1792, 3}, {"2.25", 2880, 2304, 4}};
    for (const scalecase& k : cases) {
        SCOPED_TRACE("scale " + k.scale);
        loggedrun r;
        START_COMPOSITOR(r.c, k.width, k.height, "output HEADLESS-1 scale " + k.scale);
        ASSERT_NO_FATAL_FAILURE(startloggedrun(&r));
        if (readfile(r.log).find("\"wp_fractional_scale_manager_v1\"") == std::string::npos)
            GTEST_SKIP() << "this sway offers no wp_fractional_scale_v1";
        std::string why;
        const toplevelplace whole = {1, 0, 0, k.width, k.height};
        const auto deadline = steadyclock::now() + std::chrono::seconds(15);
        for (;;) {
            std::string first;
            const long wrong = mismatches(screenshot(r.c, k.scale), whole,
                                          expectedwindow(readframe(r.frames, 0), k.width, k.height, k.factor), &first);
            if (wrong == 0) break;
            why = std::to_string(wrong) + " pixels wrong; " + first;
            if (steadyclock::now() > deadline) break;
            why.clear();
            pause(0.2);
        }
        EXPECT_EQ(why, "");
    }
}

// With a compositor named that does not answer, the reason names it.
TEST(Wayland, ACompositorThatDoesNotAnswerIsNamed) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without the window back end";
#endif
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"XDG_RUNTIME_DIR=" + scratchfolder(), "WAYLAND_DISPLAY=wayland-none", "VELMORA_DISPLAY=window"};
    o.closedinput = true;
    const runresult r = run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "We've got a crappy GFX error\nAnd it looks like: no window system answers "
                     "(WAYLAND_DISPLAY=wayland-none: No such file or directory)\nPress any key to halt:");
    EXPECT_EQ(ownwords(r.err), "");
}

#ifdef VELMORA_HAVE_WINDOW

// A screen of every colour in changing runs, as palette indices.
std::vector<uint8_t> patternscreen() {
    std::vector<uint8_t> pixels(screenwidth * screenheight);
    for (int y = 0; y < screenheight; y++)
        for (int x = 0; x < screenwidth; x++) pixels[y * screenwidth + x] = (x / 3 + y / 5 * 7) % 16;
    return pixels;
}

rgbimage asimage(const std::vector<uint8_t>& pixels) {
    rgbimage image{screenwidth, screenheight, {}};
    for (uint8_t p : pixels) image.pixels.push_back(palette[p]);
    return image;
}

std::vector<uint32_t> colours(const std::vector<uint32_t>& picture) {
    std::vector<uint32_t> rgb;
    for (uint32_t p : picture) rgb.push_back(p & 0xFFFFFF);
    return rgb;
}

// The window's picture: every pixel as the model above places it, and, when
// one screen row changes, only the rows it covers drawn again and told.
TEST(ShmPicture, DrawsTheScreenAtItsFactorAndOnlyTheRowsThatChange) {
    std::vector<uint8_t> screen = patternscreen();
    struct sizecase {
        int width, height, factor;
    };
    for (const sizecase& c : {sizecase{640, 480, 1}, sizecase{1280, 1024, 2}, sizecase{2000, 1500, 3}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint32_t> picture(static_cast<size_t>(c.width) * c.height, 0x12345678u);
        const auto all = drawpicture(picture.data(), c.width, c.height, screen.data(), nullptr);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].y, 0);
        EXPECT_EQ(all[0].height, c.height);
        EXPECT_EQ(colours(picture), expectedwindow(asimage(screen), c.width, c.height, c.factor).pixels);

        std::vector<uint8_t> changed = screen;
        for (int x = 0; x < screenwidth; x++) changed[100 * screenwidth + x] ^= 15;
        const int top = (c.height - 480 * c.factor) / 2 + 100 * c.factor, left = (c.width - 640 * c.factor) / 2;
        for (int y = 0; y < c.height; y++)  // a mark on every row, to see which are drawn again
            picture[static_cast<size_t>(y) * c.width + left] = 0x00ABCDEFu;
        const auto some = drawpicture(picture.data(), c.width, c.height, changed.data(), screen.data());
        ASSERT_EQ(some.size(), 1u);
        EXPECT_EQ(some[0].y, top);
        EXPECT_EQ(some[0].height, c.factor);
        const auto told = changedrows(c.width, c.height, changed.data(), screen.data());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].y, top);
        EXPECT_EQ(told[0].height, c.factor);
        const rgbimage want = expectedwindow(asimage(changed), c.width, c.height, c.factor);
        for (int y = 0; y < c.height; y++) {
            const uint32_t first = picture[static_cast<size_t>(y) * c.width + left] & 0xFFFFFF;
            const uint32_t wanted = want.pixels[static_cast<size_t>(y) * c.width + left];
            if (y >= top && y < top + c.factor) EXPECT_EQ(first, wanted) << y;
            else EXPECT_EQ(first, 0xABCDEFu) << "row " << y << " drawn again";
        }
    }
}

// A picture smaller than the screen shows it at the largest size of its
// shape, each pixel the screen pixel under its centre: at half size, the
// odd ones.
TEST(ShmPicture, ASmallerPictureShowsTheScreenPixelUnderEachCentre) {
    const std::vector<uint8_t> screen = patternscreen();
    std::vector<uint32_t> picture(400 * 240);  // 320 x 240 of it, 40 columns of black each side
    drawpicture(picture.data(), 400, 240, screen.data(), nullptr);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 400; x++) {
            const bool inside = x >= 40 && x < 360;
            const uint32_t want = inside ? palette[screen[(2 * y + 1) * screenwidth + 2 * (x - 40) + 1]] : 0;
            ASSERT_EQ(picture[y * 400 + x] & 0xFFFFFF, want) << x << ", " << y;
        }
}

// The back end itself in this process, on its own compositor.
class WaylandBackend : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_COMPOSITOR();
        START_COMPOSITOR(c, 1280, 1024, "input type:keyboard repeat_delay 250\ninput type:keyboard repeat_rate 20");
        for (const std::string& e : compositorenv(c)) {
            const size_t equals = e.find('=');
            setenv(e.substr(0, equals).c_str(), e.c_str() + equals + 1, 1);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_SOCKET");  // a connection handed down would be taken first
        unsetenv("VELMORA_FULLSCREEN");
        setenv("LC_ALL", "C.UTF-8", 1);  // the locale's compose sequences, for dead keys
        std::string why;
        ASSERT_TRUE(plugkeyboard(c, &k, &why)) << why;
        ASSERT_TRUE(windowbackend.open(&why)) << why;
        opened = true;
        // Mapped, and so focused: a key typed before then goes to no window.
        ASSERT_NE(findtoplevel(c, "velmora", 20).pid, 0) << "no window";
        // A key that never comes must not hang the test: the compositor goes,
        // and the program with it.
        watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m);
            if (!done.wait_for(lock, std::chrono::seconds(60), [this] { return finished; })) kill(c.pid, SIGKILL);
        });
    }
    void TearDown() override {
        if (watchdog.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m);
                finished = true;
            }
            done.notify_all();
            watchdog.join();
        }
        if (opened) windowbackend.close(s, false);
    }

    // The keys read while wtype types these, up to the "." it types last.
    std::vector<int> keysread(std::vector<std::string> args) {
        args.insert(args.begin(), {"-s", "300"});
        args.insert(args.end(), {"-k", "period"});
        auto typing = std::async(std::launch::async, wtype, std::cref(c), args);
        std::vector<int> got;
        for (int k = windowbackend.key(s); k != '.' && got.size() < 100; k = windowbackend.key(s)) got.push_back(k);
        EXPECT_EQ(typing.get().status, 0);
        return got;
    }

    compositor c;
    keyboard k;
    bool opened = false;
    std::thread watchdog;
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    static screen s;
};

screen WaylandBackend::s;

TEST_F(WaylandBackend, ShowsExactlyTheScreenInThePaletteColours) {
    const std::vector<uint8_t> pattern = patternscreen();
    std::copy(pattern.begin(), pattern.end(), s.pixels);
    windowbackend.show(s);
    // The frame callback paces drawing: the picture is sent as the compositor takes frames.
    auto waiting = std::async(std::launch::async, [this, &pattern] {
        std::string why;
        const bool shown = waitforpicture(c, asimage(pattern), 1280, 1024, 2, &why);
        wtype(c, {"-s", "300", "-k", "period"});
        return shown ? std::string() : why;
    });
    while (windowbackend.key(s) != '.') {
    }
    const std::string why = waiting.get();
    EXPECT_EQ(why, "");
}

TEST_F(WaylandBackend, KeysTypedIntoTheWindowReadAsGetchCodes) {
    struct keycase {
        std::vector<std::string> wtype;
        std::vector<int> codes;
    };
    const int ext = 0x100;
    const keycase cases[] = {
        {{"zZ1 "}, {'z', 'Z', '1', ' '}},
        {{"-k", "Return", "-k", "KP_Enter", "-k", "Escape", "-k", "BackSpace", "-k", "Tab"}, {13, 13, 27, 8, 9}},
        {{"-k", "Up", "-k", "Down", "-k", "Left", "-k", "Right"}, {ext | 72, ext | 80, ext | 75, ext | 77}},
        {{"-k", "Home", "-k", "End", "-k", "Prior", "-k", "Next", "-k", "Insert", "-k", "Delete"},
         {ext | 71, ext | 79, ext | 73, ext | 81, ext | 82, ext | 83}},
        {{"-k", "F1", "-k", "F10", "-k", "F12"}, {ext | 59, ext | 68, ext | 134}},
        {{"-M", "ctrl", "aqz", "-m", "ctrl"}, {1, 17, 26}},
        {{"-M", "shift", "-m", "shift", "-M", "ctrl", "-m", "ctrl", "-M", "alt", "-m", "alt", "-M", "logo", "-m",
          "logo", "q"},
         {'q'}},                                                   // modifiers alone are no key
        {{"-M", "alt", "-k", "Return", "-m", "alt", "x"}, {'x'}},  // Alt+Enter belongs to the window
        {{"-k", "F11", "y"}, {'y'}},                                 // and so does F11
        {{"-k", "KP_Up", "-k", "KP_Delete"}, {ext | 72, ext | 83}},  // keypad without Num Lock
        {{"\xC3\xA9!"}, {0xC3, 0xA9, '!'}},                          // a character outside ASCII: its UTF-8 bytes
        {{"-k", "dead_acute", "-k", "e", "-k", "dead_diaeresis", "-k", "u"}, {0xC3, 0xA9, 0xC3, 0xBC}},  // dead keys
    };
    for (const keycase& k : cases) {
        SCOPED_TRACE(k.wtype[0] + (k.wtype.size() > 1 ? " " + k.wtype[1] : ""));
        EXPECT_EQ(keysread(k.wtype), k.codes);
    }
}

// A key held repeats at the compositor's rate after its delay (here 20 a
// second after 250 ms): held for 1.5 s, about 26 times in all.
TEST_F(WaylandBackend, AKeyHeldRepeatsAtTheCompositorsRate) {
    const std::vector<int> got = keysread({"-P", "z", "-s", "1500", "-p", "z"});
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::count(got.begin(), got.end(), 'z'), static_cast<long>(got.size())) << "only z";
    EXPECT_GE(got.size(), 15u);
    EXPECT_LE(got.size(), 35u);
}

TEST_F(WaylandBackend, ClosingTheWindowReadsAsQForEveryLaterKey) {
    ASSERT_EQ(swaymsg(c, {"[app_id=velmora]", "kill"}).status, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(windowbackend.key(s), 'q');
    // Closing gives everything back: the window can be opened again, and
    // closing twice is harmless.
    windowbackend.close(s, false);
    std::string why;
    ASSERT_TRUE(windowbackend.open(&why)) << why;
    EXPECT_NE(findtoplevel(c, "velmora", 10).pid, 0);
    windowbackend.close(s, false);
    opened = false;
    windowbackend.close(s, false);
}

#endif  // VELMORA_HAVE_WINDOW

}  // namespace
