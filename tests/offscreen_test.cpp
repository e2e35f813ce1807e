// An outline reaching far beyond every edge of the screen, drawn through
// draw3d: its pixels stay where they are (no wrap-around at 16 bits) and only
// the part on the screen shows.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "display/backend.h"
#include "display/graphics.h"
#include "geometry/rotate.h"
#include "tests/support/golden.h"

namespace velmora {
namespace {

// Two long edges cross the screen: line one, y = x / 2, from (-40000, -20000)
// to (40640, 20320), and line two, y = 800 - 2 x, from (20400, -40000) to
// (-19840, 40480); the edges that join them run far off the screen. So the
// outline reaches 40000 pixels beyond every edge, and with the even-odd rule
// the screen shows white above line one and right of line two, and below
// line one and left of line two: two wedges meeting at (320, 160). Were the
// pixels wrapped at 16 bits, (-40000, -20000) would move to (25536, -20000)
// and line one would run elsewhere.
TEST(Offscreen, EdgesCrossingFarBeyondEverySide) {
    unsetenv("VELMORA_FRAMES");
    setenv("VELMORA_DISPLAY", "headless", 1);
    int16_t driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    setfillstyle(SOLID_FILL, WHITE);

    // Depth 10 with aspect 0.1 doubles the scale; pixel = 2 (p + offset) + centre.
    const _3dcoords outline[4] = {
        {-20165, -10115, 0}, {20155, 10045, 0}, {10035, -20115, 0}, {-10085, 20125, 0}};
    const _3dcoords offset = {5, -5, 10};
    const coords centre = {320, 240};
    draw3d(4, outline, &offset, &centre, 1, 0.1f);

    // Pixels are sampled at their centres; a pixel within 1.5 of either line
    // may belong to the drawn edge and is left to the reference picture.
    const screen& s = currentscreen();
    for (int y = 0; y < screenheight; y++) {
        for (int x = 0; x < screenwidth; x++) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (std::fabs(cy - cx / 2) < 1.5 || std::fabs(cx - (400 - cy / 2)) < 1.5) continue;
            const bool inside = (cy < cx / 2) != (cy < 800 - 2 * cx);
            ASSERT_EQ(s.pixels[y * screenwidth + x], inside ? WHITE : BLACK) << "pixel " << x << ", " << y;
        }
    }
    EXPECT_TRUE(testing::matchesgolden(s, "offscreen_wedges"));
    closegraph();
}

}  // namespace
}  // namespace velmora
