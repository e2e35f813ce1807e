// trace.h: the contours of a pixel set.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/letters/raster.h"
#include "tools/letters/shape.h"

namespace letters {

// The boundaries between inside and outside pixels as closed contours along
// the pixel edges, in letter units, without points in the middle of a
// straight run. Their even-odd fill, sampled at the pixel centres, is the
// pixel set itself. For glyphs whose contours overlap, whose even-odd fill is
// not what the font means.
glyphshape tracepixels(const grid& g, const std::vector<uint8_t>& pixels);

}  // namespace letters
