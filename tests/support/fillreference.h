// fillreference.h: the plain exact polygon fill and line, kept to check
// the display layer's incremental ones against, pixel for pixel.
//
// Same rules as fillpolygon and drawline in display/canvas.h, worked out the
// slow way: every row looks at every edge, every crossing and every line
// pixel is one exact 128-bit division.
#pragma once

#include <cstdint>

#include "display/canvas.h"

namespace velmora::reference {

void fillpolygon(canvas c, int count, const int64_t* xy, uint8_t fill, uint8_t outline);
void drawline(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour);

}  // namespace velmora::reference
