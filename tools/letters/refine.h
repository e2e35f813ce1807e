// refine.h: moving points to where they serve the shape best.
#pragma once

#include "tools/letters/raster.h"
#include "tools/letters/shape.h"

namespace letters {

struct effort {
    int passes = 6;      // most sweeps over the points at each step size
    int exchanges = 12;  // most moves of a point from one place to another
    double unit = 1;     // letter units a step of 1 stands for (more where the measure's pixels are coarser)
    bool edges = false;  // edges slide too, both their points together
};

// Improves the contours' intersection over union with the scorer's pixel
// set, never adding to the number of points of all contours together and
// keeping at least 3 in each: points slide in eight directions at falling
// step sizes, a point that serves least is taken away and put on the edge
// where it serves most, and at the end points the score does without are
// taken away. Edges that meet (crossing.h) come first: no move makes more
// of them, and one that makes fewer is made whatever it costs, so contours
// that start clear of each other and themselves stay so, and others are
// worked towards it.
// Points of a pinch (crossing.h), one place held by two points, move as one
// and are kept.
void refine(glyphshape* shape, const scorer& score, const effort& how);

// `count` points more, each put on the edge where, slid into place, it
// serves the score most (and makes no more edges meet).
void grow(glyphshape* shape, const scorer& score, const effort& how, int count);

// Refined further where refining stopped short: `rounds` times a point is
// pushed aside (chosen by a generator of fixed seed, so the same shape
// always gives the same result) and every point slid again, the result kept
// when it scores better, with no more edges meeting. Many times the work of
// refine(), for the few letters it leaves poor.
void shakeout(glyphshape* shape, const scorer& score, const effort& how, int rounds);

}  // namespace letters
