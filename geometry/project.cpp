// Perspective projection of turned outlines, and their output as filled
// polygons.
#include <cmath>

#include "display/graphics.h"
#include "geometry/rotate.h"

namespace velmora {

// The depth scale grows linearly with z and never goes below zero; there is
// no division by depth.
void _3dto2d(const _3dcoords* points, coords* mynew, float zoom, float aspect) {
    float newzoom = zoom;
    aspect = static_cast<float>(static_cast<double>(aspect) * static_cast<double>(zoom));
    newzoom = static_cast<float>(static_cast<double>(points->z) * static_cast<double>(aspect) +
                                 static_cast<double>(newzoom));
    if (newzoom < 0.0f) newzoom = 0.0f;
    mynew->x = static_cast<float>(static_cast<double>(points->x) * static_cast<double>(newzoom));
    mynew->y = static_cast<float>(static_cast<double>(points->y) * static_cast<double>(newzoom));
}

bool pixelof(float projected, float centre, int64_t* pixel) {
    const double sum = static_cast<double>(projected) + static_cast<double>(centre);
    // No double lies strictly between -2^63 - 1 and -2^63, so the range of
    // the sum itself decides whether its whole part fits.
    if (!(sum >= -0x1p63 && sum < 0x1p63)) return false;
    *pixel = static_cast<int64_t>(sum);
    return true;
}

// Translation first, then projection, then the screen centre, and whole
// pixels last: a translation is scaled with the point it moves.
void draw3d(int16_t number, const _3dcoords* points, const _3dcoords* offset,
            const coords* midscreen, float zoom, float aspect) {
    if (number > maxdrawn) number = maxdrawn;
    if (number < 1) return;

    int64_t poly[polyplaces];
    for (int16_t n = 0; n < number; n++) {
        _3dcoords _3dswap;
        _3dswap.x = static_cast<float>(static_cast<double>(points[n].x) + static_cast<double>(offset->x));
        _3dswap.y = static_cast<float>(static_cast<double>(points[n].y) + static_cast<double>(offset->y));
        _3dswap.z = static_cast<float>(static_cast<double>(points[n].z) + static_cast<double>(offset->z));

        coords _2dswap;
        _3dto2d(&_3dswap, &_2dswap, zoom, aspect);

        const int16_t j = static_cast<int16_t>(2 * n);
        if (!pixelof(_2dswap.x, midscreen->x, &poly[j])) return;
        if (!pixelof(_2dswap.y, midscreen->y, &poly[j + 1])) return;
    }
    fillpoly(number, poly);
}

}  // namespace velmora
