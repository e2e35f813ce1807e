// Turns of points in the plane and in space.
#include <cmath>

#include "geometry/rotate.h"

namespace velmora {

// The point goes to polar form (length h, angle from the second axis), the
// angle grows by `radians`, and the point comes back from sine and cosine.
// asin only reaches -pi/2..pi/2, so a point below the first axis is mirrored
// above it, turned the other way, and mirrored back.
void rotate(coords* these, float radians) {
    const float h = static_cast<float>(
        std::hypot(static_cast<double>(these->x), static_cast<double>(these->y)));
    int16_t yuk = 0;
    if (h == 0.0f) return;

    if (these->y < 0.0f) {
        radians = static_cast<float>(0.0 - static_cast<double>(radians));
        yuk = 1;
    }
    float angle = static_cast<float>(
        std::asin(static_cast<double>(these->x) / static_cast<double>(h)));
    angle = static_cast<float>(static_cast<double>(angle) + static_cast<double>(radians));
    these->x = static_cast<float>(std::sin(static_cast<double>(angle)) * static_cast<double>(h));
    these->y = static_cast<float>(std::cos(static_cast<double>(angle)) * static_cast<double>(h));
    if (yuk == 1) these->y = static_cast<float>(0.0 - static_cast<double>(these->y));
}

void _3drotate(int16_t number, _3dcoords* points, float xrot, float yrot, float zrot) {
    for (int16_t n = 0; n < number; n++) {
        coords rot2d;

        rot2d.x = points[n].x;
        rot2d.y = points[n].y;
        rotate(&rot2d, zrot);
        points[n].x = rot2d.x;
        points[n].y = rot2d.y;

        rot2d.x = points[n].z;
        rot2d.y = points[n].y;
        rotate(&rot2d, xrot);
        points[n].z = rot2d.x;
        points[n].y = rot2d.y;

        rot2d.x = points[n].x;
        rot2d.y = points[n].z;
        rotate(&rot2d, yrot);
        points[n].x = rot2d.x;
        points[n].z = rot2d.y;
    }
}

}  // namespace velmora
