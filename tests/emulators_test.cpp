// The terminal back end in real terminal emulators: xterm as a VT340 and
// mlterm (sixel), kitty (its graphics, on software OpenGL), konsole (kitty's
// graphics, which it answers), and xterm and sakura (VTE, the widget of
// GNOME's and Xfce's terminals) in character cells, each on its own X server;
// and foot (sixel) on a headless sway of its own, as it runs on Wayland
// alone. Each gets the same keys typed into its window; the screen is then
// held against the headless frame of those keys. An emulator the release
// does not have is skipped, saying so.
//
// Finding the picture: the terminal's background is a blue that the
// picture never shows, so the picture is the box around everything else in
// the terminal (its black included), the terminal being the box around
// that blue in the window. The frame is scaled to that box by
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
#include "tests/support/compositor.h"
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
    bool wayland = false;            // on headless sway (windowclass is its app id), else on Xvfb
    // Files written in the emulator's HOME first (its settings), by path under it.
    std::vector<std::pair<std::string, std::string>> files = {};
    bool onestring = false;  // the command goes as one shell line (sakura -x), not as its words
};

// Words as one line that a shell reads back as them.
std::string shellwords(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (char c : w) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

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
        // foot on Wayland alone: sixel.
        {"FootSixel", "foot",
         {"foot", "--config=/dev/null", "-o", "colors.background=203860", "-o", "colors.foreground=ffffff", "-f",
          "DejaVu Sans Mono:size=10", "-e"},
         {},
         true,
         true},
        // konsole: kitty's graphics, as it answers their query.
        {"KonsoleGraphics", "konsole",
         {"konsole", "--nofork", "--separate", "--hide-menubar", "--hide-tabbar", "-p", "ColorScheme=velmora", "-p",
          "Font=DejaVu Sans Mono,10", "-p", "TerminalColumns=120", "-p", "TerminalRows=40", "-p", "TerminalMargin=0",
          "-p", "ScrollBarPosition=2", "-e"},
         {"QT_QPA_PLATFORM=xcb"},
         true,
         false,
         {{".local/share/konsole/velmora.colorscheme",
           "[General]\nDescription=velmora\n[Background]\nColor=32,56,96\n[Foreground]\nColor=255,255,255\n"},
          // No tool bars: the window is the terminal alone.
          {".config/konsolerc", "[MainWindow][Toolbar mainToolBar]\nHidden=true\n\n"
                                "[MainWindow][Toolbar sessionToolbar]\nHidden=true\n"}}},
        // sakura, on VTE (GNOME's and Xfce's terminals' widget): cells.
        {"SakuraVteSymbols", "Sakura",
         {"sakura", "--config-file", "velmora.conf", "-c", "120", "-r", "40", "-f", "DejaVu Sans Mono 10", "-x"},
         {},
         false,
         false,
         {{".config/sakura/velmora.conf", "[sakura]\ncolorset1_fore=rgb(255,255,255)\ncolorset1_back=rgb(32,56,96)\n"
                                          "scrollbar=false\nshow_always_first_tab=No\n"}},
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

// The box around the pixels of the window that are (or are not) the
// terminal's background.
box boxof(const rgbimage& shot, const box& within, bool background) {
    int x0 = within.left + within.width, y0 = within.top + within.height, x1 = -1, y1 = -1;
    for (int y = std::max(within.top, 0); y < std::min(within.top + within.height, shot.height); y++)
        for (int x = std::max(within.left, 0); x < std::min(within.left + within.width, shot.width); x++)
            if (isbackground(shot.pixels[static_cast<std::size_t>(y) * shot.width + x]) == background)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Everything in the terminal that is not its background; the terminal is
// the box around its background in the window, which leaves out the tool
// bars a window may have about it (konsole's).
box picturebox(const rgbimage& shot, const windowplace& w) {
    return boxof(shot, boxof(shot, {w.x, w.y, w.width, w.height}, true), false);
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
    compositor c;
    keyboard k;
};

class Emulator : public ::testing::TestWithParam<emulator> {};

TEST_P(Emulator, ShowsTheHeadlessFrameOfTheSameKeys) {
    const emulator& e = GetParam();
#ifndef VELMORA_HAVE_TERMINAL
    GTEST_SKIP() << "built without chafa: no terminal back end";
#endif
    if (e.wayland && !whynocompositor().empty()) GTEST_SKIP() << whynocompositor();
    if (!e.wayland && !canstartxserver()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (findprogram(e.args[0]).empty()) GTEST_SKIP() << e.args[0] << " is not installed on this release";

    const session headless = runkeys(text, keys);
    ASSERT_GT(headless.frames.size(), keys.size());
    const rgbimage expected = readpng(headless.frames[keys.size()].png);

    emulatorrun r;
    std::vector<std::string> displayenv;
    if (e.wayland) {
        std::string why;
        ASSERT_TRUE(startcompositor(&r.c, &why, 1024, 768)) << why;
        ASSERT_TRUE(plugkeyboard(r.c, &r.k, &why)) << why;
        displayenv = compositorenv(r.c);
    } else {
        startxserver(&r.x);
        displayenv = {"DISPLAY=" + r.x.display};
    }
    const auto type = [&](const std::string& typed) {
        if (e.wayland) return wtype(r.c, {"-d", "20", typed}).status;
        return xdotool(r.x, {"type", "--delay", "20", typed}).status;
    };
    const std::string folder = folderwithletters(), frames = folder + "/frames", home = scratchfolder();
    mkdir(frames.c_str(), 0755);
    for (const auto& [path, bytes] : e.files) {
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir((home + "/" + path.substr(0, slash)).c_str(), 0700);
        writefile(home + "/" + path, bytes);
    }
    runoptions o;
    o.program = "/usr/bin/env";
    o.cwd = folder;  // letters.dat is read from the current folder
    o.args = {"LC_ALL=C.UTF-8", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
              "XDG_DATA_HOME=" + home + "/.local/share", "VELMORA_DISPLAY=terminal", "VELMORA_FRAMES=" + frames};
    o.args.insert(o.args.end(), displayenv.begin(), displayenv.end());
    o.args.insert(o.args.end(), e.env.begin(), e.env.end());
    o.args.push_back(findprogram(e.args[0]));
    o.args.insert(o.args.end(), e.args.begin() + 1, e.args.end());
    // The program's own exit status, told through a file: an emulator may
    // miss its child's end (mlterm, now and then, under load) and stay open.
    const std::string statusfile = home + "/status";
    const std::vector<std::string> command = {"/bin/sh", "-c", "status=$1; shift; \"$@\"; echo $? >\"$status\"",
                                              "sh", statusfile, VELMORA_BIN, text};
    if (e.onestring) {
        o.args.push_back(shellwords(command));
    } else {
        o.args.insert(o.args.end(), command.begin(), command.end());
    }
    o.timeoutseconds = 60;
    r.program = std::async(std::launch::async, run, o);

    // The window, and the prompt frame: the program is up and waits for a key.
    const auto start = steadyclock::now();
    unsigned long id = 0;
    toplevelplace place;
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
        if (id == 0 && e.wayland) {
            place = findtoplevel(r.c, e.windowclass, 0.1);
            id = static_cast<unsigned long>(place.pid);
        } else if (id == 0) {
            const runresult found = xdotool(r.x, {"search", "--onlyvisible", "--class", e.windowclass});
            id = std::strtoul(found.out.c_str(), nullptr, 10);
        }
        pause(0.1);
    }
    ASSERT_NE(id, 0u) << "no " << e.windowclass << " window";
    ASSERT_GE(framecount(frames), 1) << "the program did not start in " << e.args[0];
    const windowplace w =
        e.wayland ? windowplace{id, place.x, place.y, place.width, place.height} : placeofwindow(r.x, id);

    // Keys go to the focused window (sway's one window has the focus); the
    // pointer is moved out of the way.
    if (!e.wayland) {
        ASSERT_EQ(xdotool(r.x, {"windowfocus", std::to_string(id)}).status, 0);
        ASSERT_EQ(xdotool(r.x, {"mousemove", "--sync", std::to_string(std::min(w.x + w.width + 50, 1270)), "1000"}).status, 0);
    }
    ASSERT_EQ(type(keys), 0);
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
        shot = e.wayland ? screenshot(r.c) : screenshot(r.x);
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

    ASSERT_EQ(type("q"), 0);
    const auto asked = steadyclock::now();
    std::string status;
    while (since(asked) < 15 && (status.empty() || status.back() != '\n')) {
        pause(0.05);
        if (access(statusfile.c_str(), F_OK) == 0) status = readfile(statusfile);
    }
    EXPECT_EQ(status, "0\n") << "q did not end the program in " << e.args[0] << " as it should";
    // The emulator closes once the program is gone; one that does not is
    // taken down with its display.
    if (r.program.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        if (e.wayland) stopcompositor(&r.c);
        else stopxserver(&r.x);
    }
    const runresult ended = r.program.get();
    // Nothing the program sent was beyond the terminal (kitty logs what it cannot parse).
    EXPECT_EQ(ended.err.find("[PARSE ERROR]"), std::string::npos) << ended.err;
}

INSTANTIATE_TEST_SUITE_P(Real, Emulator, ::testing::ValuesIn(emulators()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
