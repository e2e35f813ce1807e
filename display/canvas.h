// canvas.h: drawing into a plain grid of 16-colour pixels.
//
// A canvas is a view of pixels it does not own: one byte a pixel, a colour
// index 0..15, rows `stride` bytes apart. Every routine takes the canvas
// first, clips to it, and never reads or writes outside it.
#pragma once

#include <cstdint>

namespace velmora {

struct canvas {
    uint8_t* pixels;
    int width, height, stride;
};

// The 16 standard colours as 0xRRGGBB.
extern const uint32_t palette[16];

void fillcanvas(canvas c, uint8_t colour);

// Fills the closed polygon of `count` vertices (x, y pairs) by scanlines with
// the even-odd rule, then draws its outline. See canvas.cpp for the rule at
// pixel level.
void fillpolygon(canvas c, int count, const int64_t* xy, uint8_t fill, uint8_t outline);

// The same fill and line worked out the plain way, every crossing and every
// line pixel one exact 128-bit division: what the two above fall back to for
// coordinates of 2^30 and more, and what tests check them against.
void fillpolygonwide(canvas c, int count, const int64_t* xy, uint8_t fill, uint8_t outline);
void drawlinewide(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour);

// A straight line from (x0, y0) to (x1, y1), both ends included.
void drawline(canvas c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour);

// One 8 x 8 character cell with its top left at (x, y); bytes without a
// glyph of their own show as a placeholder box. The cell's background is
// left as it is.
constexpr int glyphwidth = 8, glyphheight = 8;
void drawglyph(canvas c, int x, int y, unsigned char ch, uint8_t colour);

}  // namespace velmora
