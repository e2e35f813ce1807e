// shmpicture.h: the screen drawn into a picture of the window's own pixels
// (0xXXRRGGBB, rows `width` pixels apart), as the Wayland window sends it.
#pragma once

#include <cstdint>
#include <vector>

#include "display/backend.h"

namespace velmora {

// Rows of the picture, from `y` for `height` rows.
struct rowspan {
    int y, height;
};

// Draws the screen's pixels into a width x height picture: the screen at the
// largest whole factor that fits, centred between black bars, or (in a
// picture smaller than the screen) at the largest size of its shape that
// fits, each picture pixel the screen pixel nearest to it. `held` is the
// screen the picture shows now, whose rows that are the same are left as
// they are; null when the picture holds nothing yet (all of it is drawn).
// Returns the picture's rows that changed, in runs, top to bottom.
std::vector<rowspan> drawpicture(uint32_t* picture, int width, int height, const uint8_t* pixels,
                                 const uint8_t* held);

// The picture's rows that show screen rows that differ between `a` and `b`.
std::vector<rowspan> changedrows(int width, int height, const uint8_t* a, const uint8_t* b);

}  // namespace velmora
