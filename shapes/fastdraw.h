// fastdraw.h: the text drawn with less work, to the same pixels.
//
// put3dtextplain turns every letter place and every letter on its own, step
// by step. put3dtextfast draws exactly the same: the same pixels always and,
// while fills are recorded, the same fill calls with the same vertices. It
// saves work only where the step-by-step turns provably give the same bits:
//
// - A turn whose first coordinate is +0.0 (a letter point or letter place
//   turned about x, its z still 0), or whose second is 0 (the place (x, 0)
//   turned about z), has an angle fixed by the view alone: its sine and
//   cosine are worked out once per redraw, leaving two products per point.
// - The same letter with the same angles gives the same turned points, so
//   each letter of the alphabet is turned at most once per redraw.
// - The length of a point (hypot, rounded to float) is the square root of
//   its sum of squares wherever the two provably round to the same float.
// - While fills are not recorded (and the text is not short), a letter whose
//   every vertex provably lies off the screen on one side draws nothing and
//   is passed over, and a letter whose every vertex provably falls on one
//   pixel draws just that pixel. The proof bounds the letter place without its last turn: the
//   places lie on one line, so the angle of that turn is the same for all of
//   them up to rounding, which is bounded once per redraw.
#pragma once

#include <cstdint>

#include "shapes/letters.h"

namespace velmora {

// Draws the text as put3dtext does, step by step.
void put3dtextplain(const char* text, const letter* first, const _3dcoords* offset,
                    const _3dcoords* rotation, const coords* middle, float zoom, float aspect);

// Draws exactly what put3dtextplain draws, with less work.
void put3dtextfast(const char* text, const letter* first, const _3dcoords* offset,
                   const _3dcoords* rotation, const coords* middle, float zoom, float aspect);

// ---- The parts, open to tests ----

// A plane turn whose angle is fixed: the sine and cosine of the angle that
// `rotate` ends up with, for a point on each side.
struct fixedturn {
    double sine[2], cosine[2];  // [0]: the plain branch, [1]: the mirrored one
};

// The angle of the last turn of every letter place on one side of the
// turning point, bounded: the place lies within `spread` times the length
// of its last turn's input from that length times (sine, cosine).
struct placeline {
    bool usable;      // false: the bound does not hold for this side
    bool mirrored;    // y was below zero in the turn about x
    bool lastmirror;  // z was below zero in the turn about y
    bool firstzero, secondzero;  // the input of the turn about y is (0, z) or (x, 0)
    double sine, cosine, spread;
};

// Everything a redraw works out once from the angles.
struct turns {
    float xrot, yrot, zrot;
    fixedturn aboutz[2];  // the place (x, 0) about z: [0] for x > 0, [1] for x < 0
    fixedturn aboutx;     // (+0.0, y) about x
    placeline line[2];    // [0] for x > 0, [1] for x < 0
};

turns turnsfor(const _3dcoords* rotation);

// The letter place (x, 0, 0) turned, bit for bit as _3drotate turns it.
_3dcoords turnplace(const turns* t, float x);

// One point turned, bit for bit as _3drotate turns it.
_3dcoords turnpoint(const turns* t, _3dcoords point);

// A box that holds the turned place (x, 0, 0): its centre, and how far the
// place may lie from it along x and along z (y is exact). False when no box
// is known.
struct placebox {
    double x, y, z, reach;
};
bool boundplace(const turns* t, float x, placebox* box);

}  // namespace velmora
