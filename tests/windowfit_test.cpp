// The window's whole factor: the largest at which the 640 x 480 screen and
// the window manager's frame around it fit the part of the desktop that
// windows may take.
#include <gtest/gtest.h>

#include "display/backends/window/fit.h"

using namespace velmora;

TEST(WindowFit, LargestWholeFactorWhoseFramedWindowFits) {
    struct fitcase {
        int width, height;
        frameborders frame;
        int factor;
    };
    const frameborders openbox = {1, 1, 20, 5};  // left, right, top, bottom
    const fitcase cases[] = {
        {1280, 1024, {}, 2},
        {2560, 1440, {}, 3},        // 1920 x 1440 fills the height exactly...
        {2560, 1440, openbox, 2},   // ...so a title bar leaves room for twice only
        {7680, 4320, {}, 9},
        {7680, 4320, openbox, 8},
        {1922, 1465, openbox, 3},   // 1920 + 2 across, 1440 + 25 down: just fits
        {1921, 1465, openbox, 2},   // a pixel short across
        {1922, 1464, openbox, 2},   // a pixel short down
        {3840, 1000, openbox, 2},   // the height decides
        {1300, 4000, openbox, 2},   // the width decides
        {640, 480, openbox, 1},     // even once does not fit: 1 all the same
        {100, 50, {}, 1},
        {0, 0, openbox, 1},
    };
    for (const fitcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " frame " +
                     std::to_string(c.frame.left + c.frame.right) + "x" + std::to_string(c.frame.top + c.frame.bottom));
        EXPECT_EQ(windowfactor(c.width, c.height, c.frame), c.factor);
    }
}
