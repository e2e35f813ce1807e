// rotate.h: points in the plane and in space, the turns that move them,
// and the perspective projection that puts a turned outline on the screen.
//
// Every turn and projection here is computed step by step, bit for bit:
// each value the procedure stores is rounded to a float at that point and
// nowhere else, and everything in between is carried in double. The build
// keeps that arithmetic as written (no fast-math, no fused multiply-adds),
// so the results do not depend on the compiler's mood. A closed form or a
// rotation matrix gives the same turns up to rounding and serves the tests
// as an oracle; it is never the implementation.
#pragma once

#include <cstdint>

namespace velmora {

// A point or vector in the plane.
struct coords {
    float x, y;
};

// A point or vector in space; also a translation, or three angles in radians
// (x, y and z: the turns about the x, y and z axes).
struct _3dcoords {
    float x, y, z;
};

// An outline is drawn with at most this many vertices; the vertex list has
// room for one more.
constexpr int16_t maxdrawn = 20;
constexpr int polyplaces = 42;

// Turns one plane point in place about the origin by `radians`, through its
// polar form: a positive angle turns from the positive second axis (y)
// toward the positive first axis (x). (0, 1) by pi/2 becomes (1, 0).
// Near the first axis a turn is less exact than elsewhere: the length, once
// rounded to single, can leave asin little of a small second coordinate
// ((5, 1e-4) by 0 gives (5, -2.1855695e-7)).
void rotate(coords* these, float radians);

// Turns `number` consecutive points in place: about z by zrot, then about x
// by xrot, then about y by yrot, each turn one call of `rotate`.
void _3drotate(int16_t number, _3dcoords* points, float xrot, float yrot, float zrot);

// Projects one point: x and y scaled by zoom * (1 + aspect * z), the scale
// never below zero. No division by depth.
void _3dto2d(const _3dcoords* points, coords* mynew, float zoom, float aspect);

// Moves the first min(number, 20) points by `offset`, projects them, places
// them about `midscreen`, converts them to whole pixels and fills them as one
// polygon. A count below 1 draws nothing. An outline with a pixel coordinate
// that is not a number or does not fit in 64 bits is not filled.
void draw3d(int16_t number, const _3dcoords* points, const _3dcoords* offset,
            const coords* midscreen, float zoom, float aspect);

// The pixel of a projected coordinate plus the centre: the sum formed in
// double, truncated toward zero. False when the sum is not a number or its
// whole part does not fit in a 64-bit integer.
bool pixelof(float projected, float centre, int64_t* pixel);

}  // namespace velmora
