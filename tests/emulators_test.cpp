// The terminal back end in real terminal emulators: xterm as a VT340 and
// mlterm (sixel), kitty (its graphics, on software OpenGL), and xterm in
// character cells. Each runs the program on its own X server and gets the
// same keys typed into its window; the screen is then held against the
// headless frame of those keys.
//
// Finding the picture: the terminal's background is a blue that the
// picture never shows, so the picture is the box around everything else in
// the window (its black included). The frame is scaled to that box by
// nearest pixel, and the lit pixels of both must overlap: intersection
// over union at least 0.95 in pixels, 0.85 in character cells, where a
// cell shows only a few of the shapes its pixels could take.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "display/png.h"
#include "tests/support/frames.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

namespace velmora {
namespace {

using namespace velmora::testing;
using steadyclock = std::chrono::steady_clock;

const std::string text = "HELLO";
const std::string keys = "iiiiiiiizc";  // zoomed in and turned: large letters at a slant
constexpr uint32_t background = 0x203860;
constexpr const char* backgroundname = "#203860";

struct emulator {
    const char* name;
    const char* windowclass;         // as xdotool searches for it
    std::vector<std::string> args;   // the emulator and its options; the program goes after
    std::vector<std::string> env;    // NAME=value for the emulator and the program in it
    bool pixels;                     // a pixel form, else character cells
};

void PrintTo(const emulator& e, std::ostream* os) { *os << e.name; }

std::vector<emulator> emulators() {
    const std::vector<std::string> xterm = {"xterm", "-ti", "vt340", "-fa", "DejaVu Sans Mono", "-fs", "12",
                                            "-geometry", "120x40+0+0", "-b", "0", "-bw", "0", "-bg", backgroundname,
                                            "-fg", "white", "-e"};
    return {
        {"XtermVt340Sixel", "XTerm", xterm, {}, true},
        {"XtermSymbols", "XTerm", xterm, {"VELMORA_TERMINAL=symbols"}, false},
        {"MltermSixel", "mlterm",
         {"mlterm", "--geometry=120x40+0+0", "--fontsize=14", std::string("--bg=") + backgroundname, "--fg=white",
          "--sbmod=none", "--border=0", "-e"},
         {},
         true},
        {"KittyGraphics", "kitty",
         {"kitty", "--config", "NONE", "-o", std::string("background=") + backgroundname, "-o", "foreground=white",
          "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=10", "-o", "window_padding_width=0", "-o",
          "remember_window_size=no", "-o", "initial_window_width=960", "-o", "initial_window_height=680", "-o",
          "placement_strategy=top-left", "-o", "cursor_blink_interval=0"},
         {"LIBGL_ALWAYS_SOFTWARE=1"},
         true},
    };
}

// Lit: the letters' white. Frames are palette pictures whose black is 0.
bool white(uint32_t rgb) { return (rgb >> 16 & 0xff) >= 128 && (rgb >> 8 & 0xff) >= 128 && (rgb & 0xff) >= 128; }

bool isbackground(uint32_t rgb) {
    const int dr = static_cast<int>(rgb >> 16 & 0xff) - static_cast<int>(background >> 16),
              dg = static_cast<int>(rgb >> 8 & 0xff) - static_cast<int>(background >> 8 & 0xff),
              db = static_cast<int>(rgb & 0xff) - static_cast<int>(background & 0xff);
    return dr * dr + dg * dg + db * db < 24 * 24;
}

struct box {
    int left = 0, top = 0, width = 0, height = 0;
};

// Everything in the window that is not the terminal's background.
box picturebox(const rgbimage& shot, const windowplace& w) {
    int x0 = w.x + w.width, y0 = w.y + w.height, x1 = -1, y1 = -1;
    for (int y = std::max(w.y, 0); y < std::min(w.y + w.height, shot.height); y++)
        for (int x = std::max(w.x, 0); x < std::min(w.x + w.width, shot.width); x++)
            if (!isbackground(shot.pixels[static_cast<std::size_t>(y) * shot.width + x]))
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

struct overlap {
    box where;
    double iou = 0;
};

// The frame scaled to the box by nearest pixel, against the screenshot.
overlap compare(const rgbimage& shot, const windowplace& w, const rgbimage& frame) {
    overlap o;
    o.where = picturebox(shot, w);
    const box& b = o.where;
    if (b.width == 0) return o;
    long both = 0, either = 0;
    for (int y = 0; y < b.height; y++) {
        for (int x = 0; x < b.width; x++) {
            // The frame's pixel under the centre of this one.
            const int fx = static_cast<int>((2L * x + 1) * frame.width / (2L * b.width)),
                      fy = static_cast<int>((2L * y + 1) * frame.height / (2L * b.height));
            const bool want = frame.pixels[static_cast<std::size_t>(fy) * frame.width + fx] != 0;
            const bool got = white(shot.pixels[static_cast<std::size_t>(b.top + y) * shot.width + b.left + x]);
            both += want && got;
            either += want || got;
        }
    }
    o.iou = either ? static_cast<double>(both) / static_cast<double>(either) : 0;
    return o;
}

double since(steadyclock::time_point start) {
    return std::chrono::duration<double>(steadyclock::now() - start).count();
}

rgbimage readpng(const std::string& bytes) {
    rgbimage image;
    std::string why;
    if (!decodepng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image, &why))
        throw std::runtime_error("frame: " + why);
    return image;
}

// The emulator before the server: members go in reverse order, so the
// server goes first and takes the emulator with it on every path.
struct emulatorrun {
    std::future<runresult> program;
    xserver x;
};

class Emulator : public ::testing::TestWithParam<emulator> {};

TEST_P(Emulator, ShowsTheHeadlessFrameOfTheSameKeys) {
    const emulator& e = GetParam();
#ifndef VELMORA_HAVE_TERMINAL
    GTEST_SKIP() << "built without chafa: no terminal back end";
#endif
    if (!canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (findprogram(e.args[0]).empty()) GTEST_SKIP() << e.args[0] << " is not installed";

    const session headless = runkeys(text, keys);
    ASSERT_GT(headless.frames.size(), keys.size());
    const rgbimage expected = readpng(headless.frames[keys.size()].png);

    emulatorrun r;
    startxserver(&r.x);
    const std::string folder = folderwithletters(), frames = folder + "/frames", home = scratchfolder();
    mkdir(frames.c_str(), 0755);
    runoptions o;
    o.program = "/usr/bin/env";
    o.cwd = folder;  // letters.dat is read from the current folder
    o.args = {"LC_ALL=C.UTF-8", "HOME=" + home, "DISPLAY=" + r.x.display, "VELMORA_DISPLAY=terminal",
              "VELMORA_FRAMES=" + frames};
    o.args.insert(o.args.end(), e.env.begin(), e.env.end());
    o.args.push_back(findprogram(e.args[0]));
    o.args.insert(o.args.end(), e.args.begin() + 1, e.args.end());
    // The program's own exit status, told through a file: an emulator may
    // miss its child's end (mlterm, now and then, under load) and stay open.
    const std::string statusfile = home + "/status";
    o.args.insert(o.args.end(), {"/bin/sh", "-c", "status=$1; shift; \"$@\"; echo $? >\"$status\"", "sh",
                                 statusfile, VELMORA_BIN, text});
    o.timeoutseconds = 60;
    r.program = std::async(std::launch::async, run, o);

    // The window, and the prompt frame: the program is up and waits for a key.
    const auto start = steadyclock::now();
    unsigned long id = 0;
    while (since(start) < 20 && (id == 0 || framecount(frames) < 1)) {
        if (r.program.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            // Failing with no window and no frame is the emulator's own
            // failure (no OpenGL, no font...); anything else is the program's.
            const runresult gone = r.program.get();
            const std::string said = gone.err.substr(gone.err.size() > 600 ? gone.err.size() - 600 : 0);
            if (gone.status != 0 && id == 0 && framecount(frames) == 0)
                GTEST_SKIP() << e.args[0] << " cannot start here (status " << gone.status << "): " << said;
            FAIL() << e.args[0] << " ended before the program took a key (status " << gone.status << "): " << said;
        }
        if (id == 0) {
            const runresult found = xdotool(r.x, {"search", "--onlyvisible", "--class", e.windowclass});
            id = std::strtoul(found.out.c_str(), nullptr, 10);
        }
        pause(0.1);
    }
    ASSERT_NE(id, 0u) << "no " << e.windowclass << " window";
    ASSERT_GE(framecount(frames), 1) << "the program did not start in " << e.args[0];
    const windowplace w = placeofwindow(r.x, id);

    // Keys go to the focused window; the pointer is moved out of the way.
    ASSERT_EQ(xdotool(r.x, {"windowfocus", std::to_string(id)}).status, 0);
    ASSERT_EQ(xdotool(r.x, {"mousemove", "--sync", std::to_string(std::min(w.x + w.width + 50, 1270)), "1000"}).status, 0);
    ASSERT_EQ(xdotool(r.x, {"type", "--delay", "20", keys}).status, 0);
    const auto typed = steadyclock::now();
    while (since(typed) < 15 && framecount(frames) < static_cast<int>(keys.size()) + 1) pause(0.05);
    ASSERT_EQ(framecount(frames), static_cast<int>(keys.size()) + 1) << "not every key was read";

    // The terminal may still be drawing: look until the letters overlap or
    // the time is up.
    const double wanted = e.pixels ? 0.95 : 0.85;
    overlap best;
    rgbimage shot;
    const auto drawn = steadyclock::now();
    while (since(drawn) < 8) {
        shot = screenshot(r.x);
        const overlap now = compare(shot, w, expected);
        if (now.iou >= best.iou) best = now;
        if (best.iou >= wanted) break;
        pause(0.2);
    }
    std::cout << e.name << ": intersection over union " << best.iou << " (at least " << wanted << "), picture "
              << best.where.width << " x " << best.where.height << " at " << best.where.left << ", "
              << best.where.top << " in a window of " << w.width << " x " << w.height << "\n";
    const std::string saved = scratchfolder() + "/screen.png";
    if (best.iou < wanted) {
        const std::vector<uint8_t> png = encodergbpng(shot);
        writefile(saved, std::string(png.begin(), png.end()));
    }
    EXPECT_GE(best.iou, wanted) << "screen in " << saved;
    ASSERT_GT(best.where.width, 0) << "nothing but the background in the window";
    if (e.pixels) {  // the screen's own shape, to a pixel
        EXPECT_LE(std::abs(3 * best.where.width - 4 * best.where.height), 4)
            << best.where.width << " x " << best.where.height << " is not 4:3";
    }

    ASSERT_EQ(xdotool(r.x, {"type", "q"}).status, 0);
    const auto asked = steadyclock::now();
    std::string status;
    while (since(asked) < 15 && (status.empty() || status.back() != '\n')) {
        pause(0.05);
        if (access(statusfile.c_str(), F_OK) == 0) status = readfile(statusfile);
    }
    EXPECT_EQ(status, "0\n") << "q did not end the program in " << e.args[0] << " as it should";
    // The emulator closes once the program is gone; one that does not is
    // taken down with its display.
    if (r.program.wait_for(std::chrono::seconds(5)) != std::future_status::ready) stopxserver(&r.x);
    const runresult ended = r.program.get();
    // Nothing the program sent was beyond the terminal (kitty logs what it cannot parse).
    EXPECT_EQ(ended.err.find("[PARSE ERROR]"), std::string::npos) << ended.err;
}

INSTANTIATE_TEST_SUITE_P(Real, Emulator, ::testing::ValuesIn(emulators()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
