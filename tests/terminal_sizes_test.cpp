// The word in character cells at every terminal size, small ones too: the
// program runs on a pseudo-terminal read through libvterm, and the cells it
// shows are held against the headless frame of the same keys.
//
// The picture is the box of cells given a colour of their own (the console
// text has the terminal's); each cell's parts (quadrants) are read back from
// its symbol and colours, and the frame's pixels under each part are held
// against it: intersection over union of the lit pixels.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "display/backends/terminal/cells.h"
#include "display/png.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"

namespace velmora {
namespace {

using namespace velmora::testing;

#ifdef VELMORA_HAVE_TERMINAL

const std::string text = "HELLO";

bool white(int rgb) { return rgb >= 0 && (rgb >> 16 & 0xff) >= 128 && (rgb >> 8 & 0xff) >= 128 && (rgb & 0xff) >= 128; }

// The quadrants of a cell lit (bit r * 2 + c), from its symbol and colours.
int litparts(const vtcell& c) {
    int mask = -1;
    for (int m = 0; m < 16; m++)
        if (cellsymbol(symbolset::quadrants, m) == c.ch) mask = m;
    EXPECT_GE(mask, 0) << "not a quadrant symbol: " << static_cast<uint32_t>(c.ch);
    if (mask < 0) mask = 0;
    return (white(c.fg) ? mask : 0) | (white(c.bg) ? 15 & ~mask : 0);
}

double overlapwithframe(const vtscreen& s, const rgbimage& frame) {
    int left = s.cols, top = s.rows, right = -1, bottom = -1;
    for (int r = 0; r < s.rows; r++)
        for (int c = 0; c < s.cols; c++)
            if (s.cells[static_cast<std::size_t>(r * s.cols + c)].bg >= 0)
                left = std::min(left, c), top = std::min(top, r), right = std::max(right, c), bottom = std::max(bottom, r);
    if (right < 0) return 0;
    const int cols = right - left + 1, rows = bottom - top + 1;
    long both = 0, either = 0;
    for (int y = 0; y < frame.height; y++)
        for (int x = 0; x < frame.width; x++) {
            const int px = x * cols * 2 / frame.width, py = y * rows * 2 / frame.height;  // the part over the pixel
            const vtcell& c = s.cells[static_cast<std::size_t>((top + py / 2) * s.cols + left + px / 2)];
            const bool got = litparts(c) >> ((py % 2) * 2 + px % 2) & 1;
            const bool want = frame.pixels[static_cast<std::size_t>(y) * frame.width + x] != 0;
            both += got && want;
            either += got || want;
        }
    return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

struct size {
    int cols, rows;
    const char* keys;
    double least;  // the overlap wanted at least
};

void PrintTo(const size& s, std::ostream* os) { *os << s.cols << "x" << s.rows << " after " << s.keys; }

class TerminalSize : public ::testing::TestWithParam<size> {};

TEST_P(TerminalSize, TheWordShowsAsOnTheHeadlessFrame) {
    const std::string keys = GetParam().keys;
    const session headless = runkeys(text, keys);
    ASSERT_GT(headless.frames.size(), keys.size());
    rgbimage frame;
    std::string why;
    const std::string& png = headless.frames[keys.size()].png;
    ASSERT_TRUE(decodepng(std::vector<uint8_t>(png.begin(), png.end()), &frame, &why)) << why;

    ptyoptions o = onterminal(text, {"VELMORA_TERMINAL=quadrants", "COLORTERM=truecolor"});
    o.cols = GetParam().cols, o.rows = GetParam().rows;
    ptyprocess p = startpty(o);
    ASSERT_TRUE(pumpuntil(&p, [&] { return showing(p, "Text to rotate"); })) << vttext(p.screen);
    pumpfor(&p, 0.2);
    sendbytes(&p, keys);
    pumpfor(&p, 1.0);
    const double iou = overlapwithframe(p.screen, frame);
    std::cout << o.cols << "x" << o.rows << " after " << keys << ": intersection over union " << iou << "\n";
    EXPECT_GE(iou, GetParam().least) << vttext(p.screen);
    sendbytes(&p, "q");
    EXPECT_TRUE(finishpty(&p));
    closepty(&p);
}

// The word as first shown (turned once) vanished at 20 x 6 and 40 x 12, and
// zoomed out at 80 x 24, its strokes thinner than a grid point; the least
// overlaps for the large word are what the colour most of each point's
// pixels have gave (0.404, 0.664, 0.818, 0.877 at these sizes).
INSTANTIATE_TEST_SUITE_P(Cells, TerminalSize,
                         ::testing::Values(size{20, 6, "z", 0.01}, size{40, 12, "z", 0.05}, size{80, 24, "oooz", 0.05},
                                           size{20, 6, "iiiiiiiizc", 0.404}, size{40, 12, "iiiiiiiizc", 0.664},
                                           size{80, 24, "iiiiiiiizc", 0.818}, size{120, 45, "iiiiiiiizc", 0.877}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows) + "After" +
                                    info.param.keys;
                         });

#endif

}  // namespace
}  // namespace velmora
