// The window back end on an X server of the test's own (Xvfb, with no window
// manager or with openbox): what the window shows, the keys it reads, how it
// closes, and how it fails with no window system at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <sstream>

#include "display/backend.h"
#include "display/png.h"
#include "tests/support/frames.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

#ifdef VELMORA_HAVE_WINDOW
#include <SDL.h>
#include <dlfcn.h>
#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define VELMORA_HAVE_XLIB_HEADERS 1
#endif
#endif

using namespace velmora;
using velmora::testing::area;
using velmora::testing::askwindowtoclose;
using velmora::testing::canstartwindowmanager;
using velmora::testing::canstartxserver;
using velmora::testing::frameofwindow;
using velmora::testing::findwindow;
using velmora::testing::folderwithletters;
using velmora::testing::framecount;
using velmora::testing::headlessrun;
using velmora::testing::placeofwindow;
using velmora::testing::pause;
using velmora::testing::readfile;
using velmora::testing::run;
using velmora::testing::runoptions;
using velmora::testing::runresult;
using velmora::testing::scratchfolder;
using velmora::testing::setkeyboardlayout;
using velmora::testing::screenshot;
using velmora::testing::sides;
using velmora::testing::startfluxbox;
using velmora::testing::startwindowmanager;
using velmora::testing::startxserver;
using velmora::testing::stopxserver;
using velmora::testing::windowplace;
using velmora::testing::workarea;
using velmora::testing::xdotool;
using velmora::testing::xserver;

namespace {

using steadyclock = std::chrono::steady_clock;

#ifdef VELMORA_HAVE_WINDOW
#define SKIP_UNLESS_WINDOW_AND_X()                                                   \
    if (!canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed"; \
    else (void)0
#else
#define SKIP_UNLESS_WINDOW_AND_X() GTEST_SKIP() << "built without SDL2: no window back end"
#endif
#define SKIP_UNLESS_WINDOW_X_AND_WINDOW_MANAGER()                                         \
    SKIP_UNLESS_WINDOW_AND_X();                                                           \
    if (!canstartwindowmanager()) GTEST_SKIP() << "openbox or xprop is not installed"; \
    else (void)0

rgbimage readframe(const std::string& path) {
    const std::string bytes = readfile(path);
    rgbimage image;
    std::string why;
    if (!decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image, &why))
        throw std::runtime_error(path + ": " + why);
    return image;
}

std::string framepath(const std::string& folder, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", n);
    return folder + name;
}

bool waitforframes(const std::string& folder, int count, double seconds = 20) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (framecount(folder) < count) {
        if (steadyclock::now() > deadline) return false;
        pause(0.05);
    }
    return true;
}

// Where the screen should appear in the window, and which screen pixel each
// picture pixel shows: source = (p * times + plus) / over, per axis.
struct expectedpicture {
    int x, y, width, height;
    int times, plus, over;
};

expectedpicture wholefactor(int window_w, int window_h, int f) {
    return {(window_w - 640 * f) / 2, (window_h - 480 * f) / 2, 640 * f, 480 * f, 1, 0, f};
}

// Compares the window's part of the screenshot with `frame` placed as
// `picture` and black around it. Returns the count of wrong pixels and
// describes the first one.
long mismatches(const rgbimage& shot, const windowplace& w, const rgbimage& frame, const expectedpicture& p,
                std::string* first) {
    long wrong = 0;
    // Only the part of the window on the screen can be seen.
    const int top = std::max(0, -w.y), bottom = std::min(w.height, shot.height - w.y);
    const int left = std::max(0, -w.x), right = std::min(w.width, shot.width - w.x);
    for (int wy = top; wy < bottom; wy++) {
        for (int wx = left; wx < right; wx++) {
            const int sx = w.x + wx, sy = w.y + wy;
            const int px = wx - p.x, py = wy - p.y;
            uint32_t want = 0;
            if (px >= 0 && py >= 0 && px < p.width && py < p.height) {
                const int fx = (px * p.times + p.plus) / p.over, fy = (py * p.times + p.plus) / p.over;
                want = frame.pixels[static_cast<size_t>(fy) * frame.width + fx];
            }
            const uint32_t got = shot.pixels[static_cast<size_t>(sy) * shot.width + sx];
            if (got != want && wrong++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "window pixel (%d, %d): %06X, expected %06X", wx, wy, got, want);
                *first = text;
            }
        }
    }
    return wrong;
}

// Polls the screen until the window shows `frame` as `picture` or the
// deadline passes; the last difference is in *why.
bool waitforpicture(const xserver& x, unsigned long id, const rgbimage& frame, const expectedpicture& p,
                    std::string* why, double seconds = 15) {
    const auto deadline = steadyclock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        const windowplace w = placeofwindow(x, id);
        std::string first;
        const long wrong = w.id ? mismatches(screenshot(x), w, frame, p, &first) : -1;
        if (wrong == 0) return true;
        if (steadyclock::now() > deadline) {
            *why = wrong < 0 ? "the window is gone"
                             : std::to_string(wrong) + " pixels differ in the " + std::to_string(w.width) + "x" +
                                   std::to_string(w.height) + " window at (" + std::to_string(w.x) + ", " +
                                   std::to_string(w.y) + "); first " + first;
            return false;
        }
        pause(0.1);
    }
}

// What the program said, once the server is gone (for a failure's message).
std::string lastwords(xserver* x, std::future<runresult>* program) {
    stopxserver(x);
    const runresult r = program->get();
    return "the program ended with status " + std::to_string(r.status) + (r.timedout ? " (timed out)" : "") +
           ", saying:\n" + r.out + r.err;
}

runoptions velmoraoptions(const std::string& display, const std::string& frames) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"DISPLAY=" + display, "VELMORA_DISPLAY=window", "VELMORA_FRAMES=" + frames};
    o.timeoutseconds = 60;
    return o;
}

// `velmora HELLO` in a window on its own X server, up to its prompt frame.
struct windowrun {
    // The program before the server: members go in reverse order, so on a
    // failed assertion the server goes first, which ends the program, and
    // waiting for it takes no time.
    std::future<runresult> program;
    xserver x;
    std::string frames;
    windowplace w;
};

// The desktop that a window run opens on.
struct desktop {
    int width = 1280, height = 1024;
    bool windowmanager = false;         // openbox
    sides margins = {};                 // kept free of windows by the window manager
    std::vector<std::string> env = {};  // more settings for the program
    bool fluxbox = false;               // fluxbox, with its toolbar, instead of openbox
};

void startwindowrun(windowrun* r, const desktop& d = {}) {
    startxserver(&r->x, d.width, d.height);
    if (d.fluxbox) startfluxbox(&r->x);
    else if (d.windowmanager) startwindowmanager(&r->x, d.margins);
    r->frames = scratchfolder();
    runoptions o = velmoraoptions(r->x.display, r->frames);
    o.env.insert(o.env.end(), d.env.begin(), d.env.end());
    r->program = std::async(std::launch::async, run, o);
    r->w = findwindow(r->x, "VELMORA", 20);
    ASSERT_NE(r->w.id, 0u) << "no window titled VELMORA; " << lastwords(&r->x, &r->program);
    ASSERT_TRUE(waitforframes(r->frames, 1));
}

TEST(Window, ShowsEachFrameScaledByTwoAndClosingTheWindowEndsWithStatus0) {
    SKIP_UNLESS_WINDOW_AND_X();
    windowrun windowed;
    ASSERT_NO_FATAL_FAILURE(startwindowrun(&windowed));
    auto& [program, x, frames, w] = windowed;
    // 1280 x 1024 holds the screen twice over, not three times.
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 960);
    std::string why;
    const rgbimage prompt = readframe(framepath(frames, 0));
    EXPECT_TRUE(waitforpicture(x, w.id, prompt, wholefactor(w.width, w.height, 2), &why)) << why;

    ASSERT_EQ(xdotool(x, {"key", "--window", std::to_string(w.id), "z", "c", "b"}).status, 0);
    ASSERT_TRUE(waitforframes(frames, 4)) << "the three keys were not read";
    const rgbimage turned = readframe(framepath(frames, 3));
    EXPECT_NE(turned.pixels, prompt.pixels);
    EXPECT_TRUE(waitforpicture(x, w.id, turned, wholefactor(w.width, w.height, 2), &why)) << why;

    askwindowtoclose(x, w.id);
    const runresult r = program.get();
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 0) << r.err;
    // Closing read as one "q": its pass, and the frame at the end.
    EXPECT_EQ(framecount(frames), 5);

    // The same keys through the headless back end draw the same frames.
    const std::string here = folderwithletters(), headless = here + "/frames";
    ASSERT_EQ(run(headlessrun(here, "HELLO", "zcb", headless)).status, 0);
    EXPECT_EQ(framecount(headless), 5);
    EXPECT_EQ(readframe(framepath(headless, 3)).pixels, turned.pixels);
}

TEST(Window, ResizedWindowKeepsTheLargestWholeFactorOrScalesDownToFit) {
    SKIP_UNLESS_WINDOW_AND_X();
    windowrun windowed;
    ASSERT_NO_FATAL_FAILURE(startwindowrun(&windowed));
    auto& [program, x, frames, w] = windowed;
    const rgbimage prompt = readframe(framepath(frames, 0));  // text in the top left corner
    const std::string id = std::to_string(w.id);
    ASSERT_EQ(xdotool(x, {"windowmove", id, "0", "0"}).status, 0);

    struct sizecase {
        int width, height;
        expectedpicture picture;
    };
    const sizecase cases[] = {
        {1000, 700, wholefactor(1000, 700, 1)},
        {1279, 959, wholefactor(1279, 959, 1)},   // a pixel short of twice
        {1280, 1000, wholefactor(1280, 1000, 2)},
        {1280, 1024, wholefactor(1280, 1024, 2)},
        {400, 240, {40, 0, 320, 240, 2, 1, 1}},   // half size: the screen pixel under each centre
        {320, 300, {0, 30, 320, 240, 2, 1, 1}},
        {640, 480, wholefactor(640, 480, 1)},
    };
    for (const sizecase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(xdotool(x, {"windowsize", id, std::to_string(c.width), std::to_string(c.height)}).status, 0);
        std::string why;
        EXPECT_TRUE(waitforpicture(x, w.id, prompt, c.picture, &why)) << why;
    }
    EXPECT_EQ(framecount(frames), 1) << "a resize is not a key";

    askwindowtoclose(x, w.id);
    const runresult r = program.get();
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Window, MissingLettersLeaveTheMessageOnStandardOutput) {
    SKIP_UNLESS_WINDOW_AND_X();
    xserver x;
    startxserver(&x);
    runoptions o = velmoraoptions(x.display, scratchfolder());
    o.cwd = scratchfolder();  // no letters.dat
    o.program = velmora::testing::programapart();  // and none supplied
    const runresult r = run(o);
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.out, "Gutted! Can't load letters.dat!\n");
}

TEST(Window, WithoutAWindowSystemGraphicsFailAtOnce) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without SDL2: no window back end";
#endif
    struct failcase {
        std::vector<std::string> env;
        std::string reason;
    };
    const failcase cases[] = {
        {{}, "no window system answers (DISPLAY and WAYLAND_DISPLAY unset)"},
        {{"DISPLAY=:7393"}, "no window system answers (DISPLAY=:7393: "},
    };
    for (const failcase& c : cases) {
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = c.env;
        o.env.push_back("VELMORA_DISPLAY=window");
        o.closedinput = true;
        o.timeoutseconds = 20;
        const runresult r = run(o);
        EXPECT_FALSE(r.timedout);
        EXPECT_EQ(r.status, 1);
        const std::string head = "We've got a crappy GFX error\nAnd it looks like: " + c.reason;
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        const size_t eol = r.out.find('\n', head.size());
        ASSERT_NE(eol, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(eol + 1), "Press any key to halt:");
    }
}

// What the program said on standard error, without the leak checker's
// note on the suppressions it used (sanitizer builds).
std::string ownwords(std::string err) {
    const std::size_t note = err.find("-----------------------------------------------------\nSuppressions used:");
    if (note != std::string::npos) err.erase(note);
    return err;
}

// The X server gone while the program waits for a key (its window on it):
// the program ends at once with status 1 and says why.
TEST(Window, TheWindowSystemGoneEndsTheProgramWithStatus1) {
    SKIP_UNLESS_WINDOW_AND_X();
    windowrun windowed;
    ASSERT_NO_FATAL_FAILURE(startwindowrun(&windowed));
    auto& [program, x, frames, w] = windowed;
    stopxserver(&x);
    // Were it to hang, the run's time limit (60 s) would end it.
    ASSERT_EQ(program.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the program did not end";
    const runresult r = program.get();
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ownwords(r.err), "velmora: the connection to the window system was lost\n");
    // The text that was on the screen is not lost with the window.
    EXPECT_EQ(r.out, "Text to rotate :HELLO\nPress a key...\n");
}

// The window destroyed from outside (as `xdotool windowclose` does it) ends
// the program as "q" does: its last frame, status 0, nothing said.
TEST(Window, TheWindowDestroyedFromOutsideEndsLikeQ) {
    SKIP_UNLESS_WINDOW_AND_X();
    windowrun windowed;
    ASSERT_NO_FATAL_FAILURE(startwindowrun(&windowed));
    auto& [program, x, frames, w] = windowed;
    ASSERT_EQ(xdotool(x, {"key", "--window", std::to_string(w.id), "z"}).status, 0);
    ASSERT_TRUE(waitforframes(frames, 2));
    const runresult closed = xdotool(x, {"windowclose", std::to_string(w.id)});
    ASSERT_EQ(closed.status, 0) << closed.err;
    ASSERT_EQ(program.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the program did not end";
    const runresult r = program.get();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ownwords(r.err), "");
    EXPECT_EQ(framecount(frames), 3);  // the prompt, "z", and the frame at the end
}

// Waits until `done()` holds; false when it does not within 10 s.
template <typename condition>
bool waituntil(condition done) {
    const auto deadline = steadyclock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (steadyclock::now() > deadline) return false;
        pause(0.05);
    }
    return true;
}

// Waits until the window fills the screen.
bool waitforfullscreen(const xserver& x, unsigned long id, int width, int height) {
    return waituntil([&] {
        const windowplace w = placeofwindow(x, id);
        return w.x == 0 && w.y == 0 && w.width == width && w.height == height;
    });
}

// Under a window manager the window opens at the largest whole factor at
// which it fits, with the frame the manager puts around it, into the part
// of the screen that windows may take, centred there; its picture exact.
// Started in full screen, it comes back from it so too. The factors hold
// for any frame 5 to 60 pixels high in all and under 100 wide (openbox's
// Clearlooks: a title bar, thin edges; fluxbox's, which it tells only once
// the window is shown).
TEST(Window, OpensAtTheLargestFactorWhoseFramedWindowFitsTheDesktop) {
    SKIP_UNLESS_WINDOW_X_AND_WINDOW_MANAGER();
    struct desktopcase {
        int width, height;
        sides margins;
        int factor;
        bool fromfullscreen = false;  // started in full screen, then Alt+Enter
        bool fluxbox = false;         // under fluxbox, its toolbar at the bottom
    };
    const desktopcase cases[] = {
        {2560, 1440, {}, 2},            // three times fills the height: no room for the title bar
        {7680, 4320, {}, 8},            // so does nine times
        {1280, 1024, {0, 0, 0, 60}, 1}, // a panel leaves 964 rows: twice, framed, takes 965 or more
        {2560, 1440, {}, 2, true},
        {1600, 1200, {}, 2, false, true},
        {1280, 1024, {}, 1, false, true},  // twice is exactly as wide as the screen: no room for the edges
    };
    for (const desktopcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.fromfullscreen ? ", from full screen" : "") + (c.fluxbox ? ", fluxbox" : ""));
        if (c.fluxbox && !velmora::testing::canstartfluxbox()) {
            std::printf("fluxbox is not installed: its cases are left out\n");
            continue;
        }
        windowrun windowed;
        const std::vector<std::string> env = {"VELMORA_FULLSCREEN=" + std::string(c.fromfullscreen ? "1" : "0")};
        ASSERT_NO_FATAL_FAILURE(startwindowrun(&windowed, {c.width, c.height, true, c.margins, env, c.fluxbox}));
        auto& [program, x, frames, w] = windowed;
        if (c.fromfullscreen) {
            ASSERT_TRUE(waitforfullscreen(x, w.id, c.width, c.height)) << "the window is not in full screen";
            ASSERT_EQ(xdotool(x, {"key", "--window", std::to_string(w.id), "alt+Return"}).status, 0);
            auto leftfullscreen = [&] {
                const windowplace now = placeofwindow(windowed.x, windowed.w.id);
                return now.width < c.width && frameofwindow(windowed.x, windowed.w.id).top > 0;
            };
            ASSERT_TRUE(waituntil(leftfullscreen)) << "the window is still in full screen";
        }
        const sides frame = frameofwindow(x, w.id);
        ASSERT_GE(frame.top + frame.bottom, 5) << "a frame with no title bar";
        ASSERT_LE(frame.top + frame.bottom, 60);
        ASSERT_LT(frame.left + frame.right, 100);
        const area work = workarea(x);
        if (c.fluxbox) EXPECT_LT(work.y + work.height, c.height) << "no toolbar";
        else EXPECT_EQ(work.y + work.height, c.height - c.margins.bottom);

        const windowplace placed = placeofwindow(x, w.id);
        EXPECT_EQ(placed.width, 640 * c.factor);
        EXPECT_EQ(placed.height, 480 * c.factor);
        // The window with its frame inside the work area, as far from its
        // left edge as from its right, from its top as from its bottom.
        const int left = placed.x - frame.left - work.x, top = placed.y - frame.top - work.y;
        const int right = work.x + work.width - (placed.x + placed.width + frame.right);
        const int bottom = work.y + work.height - (placed.y + placed.height + frame.bottom);
        EXPECT_GE(std::min({left, top, right, bottom}), 0)
            << "frame sides from the work area's edges: " << left << " " << top << " " << right << " " << bottom;
        EXPECT_LE(std::abs(left - right), 1);
        EXPECT_LE(std::abs(top - bottom), 1);

        std::string why;
        const rgbimage prompt = readframe(framepath(frames, 0));
        EXPECT_TRUE(waitforpicture(x, w.id, prompt, wholefactor(placed.width, placed.height, c.factor), &why))
            << why;
        askwindowtoclose(x, w.id);
        const runresult r = program.get();
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The ways a window is in full screen: from the start, or by Alt+Enter or
// F11 (which desktops that take Alt+Enter for themselves leave to it).
struct fullscreencase {
    std::string name;
    std::vector<std::string> env;
    std::string key;  // the key that switches it; empty: none
};
const fullscreencase fullscreencases[] = {
    {"full screen from the start", {"VELMORA_FULLSCREEN=1"}, ""},
    {"full screen by Alt+Enter", {}, "alt+Return"},
    {"full screen by F11", {}, "F11"},
};

// `velmora HELLO` in full screen under a window manager, showing its prompt.
void startfullscreenrun(windowrun* r, const fullscreencase& c) {
    ASSERT_NO_FATAL_FAILURE(startwindowrun(r, {1280, 1024, true, {}, c.env}));
    if (!c.key.empty()) {
        ASSERT_EQ(xdotool(r->x, {"key", "--window", std::to_string(r->w.id), c.key}).status, 0);
    }
    ASSERT_TRUE(waitforfullscreen(r->x, r->w.id, 1280, 1024)) << "the window is not in full screen";
    std::string why;
    EXPECT_TRUE(waitforpicture(r->x, r->w.id, readframe(framepath(r->frames, 0)), wholefactor(1280, 1024, 2), &why))
        << why;
}

// Under a window manager, in a window or in full screen, the window
// destroyed from outside ends the program as "q" does: its last frame,
// status 0, nothing said.
TEST(Window, TheWindowDestroyedFromOutsideUnderAWindowManagerEndsLikeQ) {
    SKIP_UNLESS_WINDOW_X_AND_WINDOW_MANAGER();
    std::vector<fullscreencase> cases = {{"in a window", {}, ""}};
    cases.insert(cases.end(), std::begin(fullscreencases), std::end(fullscreencases));
    for (const fullscreencase& c : cases) {
        SCOPED_TRACE(c.name);
        windowrun run;
        if (c.name == "in a window") {
            ASSERT_NO_FATAL_FAILURE(startwindowrun(&run, {1280, 1024, true}));
        } else {
            ASSERT_NO_FATAL_FAILURE(startfullscreenrun(&run, c));
        }
        auto& [program, x, frames, w] = run;
        ASSERT_EQ(xdotool(x, {"key", "--window", std::to_string(w.id), "z"}).status, 0);
        ASSERT_TRUE(waitforframes(frames, 2));
        const runresult closed = xdotool(x, {"windowclose", std::to_string(w.id)});
        ASSERT_EQ(closed.status, 0) << closed.err;
        if (program.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
            ADD_FAILURE() << "the program did not end";
            continue;  // the server goes, and the program with it
        }
        const runresult r = program.get();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ownwords(r.err), "");
        EXPECT_EQ(framecount(frames), 3);  // the prompt, "z", and the frame at the end
    }
}

// The X server gone while a full-screen window is open ends the program at
// once with status 1, saying why, as it does for a window.
TEST(Window, TheWindowSystemGoneEndsAFullScreenProgramWithStatus1) {
    SKIP_UNLESS_WINDOW_X_AND_WINDOW_MANAGER();
    for (const fullscreencase& c : fullscreencases) {
        SCOPED_TRACE(c.name);
        windowrun run;
        ASSERT_NO_FATAL_FAILURE(startfullscreenrun(&run, c));
        auto& [program, x, frames, w] = run;
        stopxserver(&x);
        ASSERT_EQ(program.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the program did not end";
        const runresult r = program.get();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ownwords(r.err), "velmora: the connection to the window system was lost\n");
        EXPECT_EQ(r.out, "Text to rotate :HELLO\nPress a key...\n");
    }
}

// The program's peak memory (VmHWM), in kB.
long peakmemory(pid_t pid) {
    std::istringstream status(readfile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// However large the window, the program keeps no picture of its size: its
// peak memory stays what it was at the start, within a few megabytes, up
// to the largest window X allows (32767 square, 4 GB as pixels).
TEST(Window, ALargeWindowTakesNoMoreMemory) {
    SKIP_UNLESS_WINDOW_AND_X();
    windowrun windowed;
    ASSERT_NO_FATAL_FAILURE(startwindowrun(&windowed));
    auto& [program, x, frames, w] = windowed;
    const runresult owner = xdotool(x, {"getwindowpid", std::to_string(w.id)});
    ASSERT_EQ(owner.status, 0) << owner.err;
    const pid_t pid = std::stoi(owner.out);
    const rgbimage prompt = readframe(framepath(frames, 0));
    std::string why;
    ASSERT_TRUE(waitforpicture(x, w.id, prompt, wholefactor(w.width, w.height, 2), &why)) << why;
    const long start = peakmemory(pid);
    ASSERT_GT(start, 0);

    const std::string id = std::to_string(w.id);
    struct sizecase {
        int width, height, factor;
        int x, y;  // where the window goes: its picture's top left corner on the 1280 x 1024 screen
    };
    for (const sizecase& c : {sizecase{8000, 6000, 12, 0, 0}, sizecase{32767, 32767, 51, -4000, -4000}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(xdotool(x, {"windowmove", id, std::to_string(c.x), std::to_string(c.y)}).status, 0);
        ASSERT_EQ(xdotool(x, {"windowsize", id, std::to_string(c.width), std::to_string(c.height)}).status, 0);
        EXPECT_TRUE(waitforpicture(x, w.id, prompt, wholefactor(c.width, c.height, c.factor), &why)) << why;
        ASSERT_LT(peakmemory(pid) - start, 8 * 1024) << "kB more at its peak than at the start (" << start << " kB)";
    }
    askwindowtoclose(x, w.id);
    const runresult r = program.get();
    EXPECT_EQ(r.status, 0) << r.err;
}

// VELMORA_FULLSCREEN takes 1, 0 or nothing; other values are refused
// before the window system is asked (none answers here), naming the setting.
TEST(Window, FullScreenSettingTakesOnlyOneOrZero) {
#ifndef VELMORA_HAVE_WINDOW
    GTEST_SKIP() << "built without SDL2: no window back end";
#endif
    struct settingcase {
        std::string value;
        std::string reason;
    };
    const std::string refused = "\" is neither 1 nor 0; use 1 for full screen, 0 for a window";
    const std::string nowindowsystem = "no window system answers (DISPLAY and WAYLAND_DISPLAY unset)";
    const settingcase cases[] = {
        {"1", nowindowsystem},
        {"0", nowindowsystem},
        {"", nowindowsystem},
        {"yes", "VELMORA_FULLSCREEN=\"yes" + refused},
        {"ON", "VELMORA_FULLSCREEN=\"ON" + refused},
        {"true", "VELMORA_FULLSCREEN=\"true" + refused},
        {"2", "VELMORA_FULLSCREEN=\"2" + refused},
        {" 1", "VELMORA_FULLSCREEN=\" 1" + refused},
        {"1\x1B[2J", "VELMORA_FULLSCREEN=\"1\\x1B[2J" + refused},
    };
    for (const settingcase& c : cases) {
        SCOPED_TRACE(c.value);
        runoptions o;
        o.args = {"HELLO"};
        o.cwd = folderwithletters();
        o.env = {"VELMORA_DISPLAY=window", "VELMORA_FULLSCREEN=" + c.value};
        o.closedinput = true;
        o.timeoutseconds = 20;
        const runresult r = run(o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "We've got a crappy GFX error\nAnd it looks like: " + c.reason + "\nPress any key to halt:");
    }
}

// With no display named, a bad value is refused too, not passed by as a
// window that cannot open (here headless would be chosen for the frames).
TEST(Window, FullScreenSettingRefusedInTheAutomaticChoice) {
    runoptions o;
    o.args = {"HELLO"};
    o.cwd = folderwithletters();
    o.env = {"VELMORA_FRAMES=" + o.cwd + "/frames", "VELMORA_FULLSCREEN=yes"};
    o.closedinput = true;
    const runresult r = run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "We've got a crappy GFX error\nAnd it looks like: VELMORA_FULLSCREEN=\"yes\" is neither 1 nor 0; "
                     "use 1 for full screen, 0 for a window\nPress any key to halt:");
}

#ifdef VELMORA_HAVE_WINDOW

// The back end itself in this process, on its own X server.
class WindowBackend : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        startxserver(&x);
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_RUNTIME_DIR");  // nor a compositor at its default socket
        unsetenv("VELMORA_FULLSCREEN");
        std::string why;
        ASSERT_TRUE(windowbackend.open(&why)) << why;
        opened = true;
        window = findwindow(x, "VELMORA", 20);
        ASSERT_NE(window.id, 0u);
        // A key that never comes must not hang the test: the window closes.
        watchdog = SDL_AddTimer(30000, [](Uint32, void*) -> Uint32 {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return 0;
        }, nullptr);
    }
    void TearDown() override {
        if (watchdog) SDL_RemoveTimer(watchdog);
        if (opened) windowbackend.close(s, false);
    }

    xserver x;
    bool opened = false;
    windowplace window;
    SDL_TimerID watchdog = 0;
    static screen s;
};

screen WindowBackend::s;

TEST_F(WindowBackend, ShowsExactlyTheScreenInThePaletteColours) {
    for (int y = 0; y < screenheight; y++)
        for (int xx = 0; xx < screenwidth; xx++) s.pixels[y * screenwidth + xx] = (xx / 3 + y / 5 * 7) % 16;
    rgbimage expected{screenwidth, screenheight, {}};
    for (uint8_t p : s.pixels) expected.pixels.push_back(palette[p]);
    EXPECT_EQ(palette[15], 0xFFFFFFu);
    EXPECT_EQ(palette[0], 0x000000u);

    windowbackend.show(s);
    std::string why;
    EXPECT_TRUE(waitforpicture(x, window.id, expected, wholefactor(1280, 960, 2), &why)) << why;
}

TEST_F(WindowBackend, KeysTypedIntoTheWindowReadAsGetchCodes) {
    struct keycase {
        std::vector<std::string> xdotool;  // an xdotool command, "--window ID" put in behind its name
        std::vector<int> codes;
        std::string layout = "";  // a keyboard layout to switch to first
    };
    const int ext = 0x100;
    const keycase cases[] = {
        {{"key", "z", "Z", "shift+z", "1", "space"}, {'z', 'Z', 'Z', '1', ' '}},
        {{"key", "Return", "KP_Enter", "Escape", "BackSpace", "Tab"}, {13, 13, 27, 8, 9}},
        {{"key", "Up", "Down", "Left", "Right"}, {ext | 72, ext | 80, ext | 75, ext | 77}},
        {{"key", "Home", "End", "Prior", "Next", "Insert", "Delete"},
         {ext | 71, ext | 79, ext | 73, ext | 81, ext | 82, ext | 83}},
        {{"key", "F1", "F10", "F12"}, {ext | 59, ext | 68, ext | 134}},
        {{"key", "ctrl+a", "ctrl+q", "ctrl+z"}, {1, 17, 26}},
        {{"key", "shift", "ctrl", "alt", "super", "q"}, {'q'}},  // modifiers alone are no key
        {{"key", "alt+Return", "x"}, {'x'}},                    // Alt+Enter belongs to the window
        {{"key", "F11", "y"}, {'y'}},                           // and so does F11
        {{"key", "KP_Up", "KP_Delete"}, {ext | 72, ext | 83}},   // keypad without Num Lock
        // On a French keyboard: the key that types e acute gives its UTF-8 bytes.
        {{"type", "\xC3\xA9!"}, {0xC3, 0xA9, '!'}, "fr"},
    };
    for (const keycase& c : cases) {
        SCOPED_TRACE(c.xdotool[1]);
        if (!c.layout.empty()) setkeyboardlayout(x, c.layout);
        std::vector<std::string> args = {c.xdotool[0], "--window", std::to_string(window.id)};
        args.insert(args.end(), c.xdotool.begin() + 1, c.xdotool.end());
        const runresult sent = xdotool(x, args);
        ASSERT_EQ(sent.status, 0) << sent.err;
        ASSERT_EQ(xdotool(x, {"key", "--window", std::to_string(window.id), "period"}).status, 0);
        std::vector<int> got;
        for (int k = windowbackend.key(s); k != '.' && got.size() < 20; k = windowbackend.key(s)) got.push_back(k);
        EXPECT_EQ(got, c.codes);
    }
}

TEST_F(WindowBackend, ClosingTheWindowReadsAsQForEveryLaterKey) {
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::strcpy(typed.text.text, "ab");
    SDL_PushEvent(&typed);
    askwindowtoclose(x, window.id);
    // Keys typed before the close still come first.
    EXPECT_EQ(windowbackend.key(s), 'a');
    EXPECT_EQ(windowbackend.key(s), 'b');
    for (int i = 0; i < 3; i++) EXPECT_EQ(windowbackend.key(s), 'q');

    // Closing gives everything back: the window can be opened again, and
    // closing twice, or at exit, is harmless.
    windowbackend.close(s, false);
    std::string why;
    ASSERT_TRUE(windowbackend.open(&why)) << why;
    windowbackend.close(s, false);
    opened = false;
    windowbackend.close(s, false);
}

#ifdef VELMORA_HAVE_XLIB_HEADERS

// Makes the server answer an error to this process: a window is made and
// destroyed, then sent an event (BadWindow on SendEvent) or mapped (BadWindow
// on MapWindow). Returns once the answer has been handled.
void askforxerror(const std::string& display, bool sendevent) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) std::_Exit(3);
    auto opendisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto createwindow = reinterpret_cast<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                                    unsigned long, unsigned long)>(dlsym(lib, "XCreateSimpleWindow"));
    auto destroywindow = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib, "XDestroyWindow"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(lib, "XSendEvent"));
    auto map = reinterpret_cast<int (*)(Display*, Window)>(dlsym(lib, "XMapWindow"));
    auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(lib, "XSync"));
    auto closedisplay = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    Display* d = opendisplay(display.c_str());
    if (!d) std::_Exit(3);
    const Window gone = createwindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    destroywindow(d, gone);
    if (sendevent) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = gone;
        e.xclient.format = 8;
        send(d, gone, False, NoEventMask, &e);
    } else {
        map(d, gone);
    }
    sync(d, False);
    closedisplay(d);
    dlclose(lib);
}

// SDL wakes its own wait for events with a message sent to the window over a
// second connection, which the server may take only after the window is
// destroyed: the program then hears BadWindow on SendEvent as it closes the
// window. That error must not end it; any other X error still does.
TEST(WindowBackendDeathTest, AnEventSentToAWindowThatIsGoneDoesNotEndTheProgram) {
    if (!canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    xserver x;
    startxserver(&x);
    for (const bool sendevent : {true, false}) {
        SCOPED_TRACE(sendevent ? "SendEvent" : "MapWindow");
        EXPECT_EXIT(
            {
                setenv("DISPLAY", x.display.c_str(), 1);
                unsetenv("WAYLAND_DISPLAY");
                unsetenv("XDG_RUNTIME_DIR");  // nor a compositor at its default socket
                std::string why;
                if (!windowbackend.open(&why)) std::_Exit(2);
                askforxerror(x.display, sendevent);
                static screen s;
                windowbackend.close(s, false);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(sendevent ? 0 : 1), sendevent ? "" : "BadWindow");
    }
}

#endif  // VELMORA_HAVE_XLIB_HEADERS

#endif  // VELMORA_HAVE_WINDOW

}  // namespace
