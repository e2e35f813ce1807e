#include "driver/viewloop.h"

#include "display/graphics.h"

namespace velmora {

// The steps are double constants added to the stored floats; each sum is
// rounded to float when it is stored back.
constexpr double turnstep = 0.2;
constexpr double zoomstep = 0.1;
constexpr double shiftstep = 20.0;
constexpr double depthstep = 0.0005;
constexpr float zoomfloor = 0.01f;

static void step(float* value, double by) { *value = static_cast<float>(*value + by); }

void applykey(signed char c, viewstate* v) {
    // Rows in the key table's order; at most one matches, by exact code.
    switch (c) {
        case 'z': step(&v->rotation.z, +turnstep); break;
        case 'x': step(&v->rotation.z, -turnstep); break;
        case 'c': step(&v->rotation.x, +turnstep); break;
        case 'v': step(&v->rotation.x, -turnstep); break;
        case 'b': step(&v->rotation.y, +turnstep); break;
        case 'n': step(&v->rotation.y, -turnstep); break;
        case 'i': step(&v->zoom, +zoomstep); break;
        case 'o': step(&v->zoom, -zoomstep); break;
        default: break;
    }
    if (!(v->zoom > 0)) v->zoom = zoomfloor;
    switch (c) {
        case '1': step(&v->offset.x, +shiftstep); break;
        case '2': step(&v->offset.x, -shiftstep); break;
        case '3': step(&v->offset.y, +shiftstep); break;
        case '4': step(&v->offset.y, -shiftstep); break;
        case '9': step(&v->aspect, +depthstep); break;
        case '0': step(&v->aspect, -depthstep); break;
        case 'r':
            // offset.z and the centre are never changed by any key.
            v->aspect = startaspect;
            v->zoom = startzoom;
            v->offset.x = v->offset.y = 0;
            v->rotation = {0, 0, 0};
            break;
        default: break;
    }
}

void viewloop(const char* text, const letter* first, viewstate* view) {
    signed char c;
    do {
        c = static_cast<signed char>(getch());
        cleardevice();
        applykey(c, view);
        put3dtext(text, first, &view->offset, &view->rotation, &view->middle, view->zoom,
                  view->aspect);
    } while (c != 'q');
}

}  // namespace velmora
