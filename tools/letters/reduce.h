// reduce.h: a glyph of absurd size made one the search can take in bounded
// time.
#pragma once

#include "tools/letters/shape.h"

namespace letters {

// Above these, a glyph is reduced before the search: the faces met in use
// stay well below them (their capitals, flattened or traced, about 4,200
// points and 9 contours at most), so their letters are as they would be
// without the bound.
constexpr size_t mostpoints = 4500, mostcontours = 32;
// What a glyph above them is reduced to.
constexpr size_t reducedpoints = 800;

// The glyph, its contours largest first, with the `mostcontours` largest
// kept when it has more (the search keeps a few at most: 4 at 20 points a
// letter), and, when they hold more than `mostpoints` points, each reduced
// by least-area removal to its part of `reducedpoints` (by its points, and
// never below 8). A glyph within both is given back as it is.
glyphshape bounded(const glyphshape& glyph);

// The points of all the glyph's contours.
size_t pointcount(const glyphshape& glyph);

}  // namespace letters
