// viewloop.h: the view the keys change, and the loop that reads the keys.
#pragma once

#include "geometry/rotate.h"
#include "shapes/letters.h"

namespace velmora {

// Everything a redraw needs beyond the text and the letters.
struct viewstate {
    _3dcoords rotation;  // radians about x, y and z
    _3dcoords offset;    // where the text's turning point lands, world units
    float zoom;          // pixels per world unit at depth 0
    float aspect;        // growth of the scale per unit of depth, relative to zoom
    coords middle;       // the screen centre, pixels
};

// The view at start and after "r" (the centre is set once graphics are up).
constexpr float startzoom = 0.1f;
constexpr float startaspect = 0.0015f;
constexpr viewstate startview = {{0, 0, 0}, {0, 0, 0}, startzoom, startaspect, {0, 0}};

// Changes the view for one key, as the key table says, the zoom floor
// included (it acts on every key).
void applykey(signed char c, viewstate* view);

// Waits for a key, clears the screen, changes the view and draws the text,
// once for every key, until the pass for "q" is done.
void viewloop(const char* text, const letter* first, viewstate* view);

}  // namespace velmora
