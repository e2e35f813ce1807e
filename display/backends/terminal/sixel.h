// sixel.h: a palette picture as one sixel image.
//
// Sixel draws six pixel rows at a time (a band): each character '?'..'~'
// is a column of six bits, bit 0 the top row, in the colour register chosen
// last with #n; "!n" repeats the next character n times, '$' returns to the
// band's left edge, '-' goes to the next band. Only the colours the picture
// holds get registers (a white word on black: two). Each band is first
// painted whole in the picture's most common colour, one run, and every
// other colour is then drawn over it as runs: pixels of the common colour
// cost nothing beyond that one run. The image starts with its raster
// attributes ("1;1;width;height: square pixels, its size), so a terminal
// knows its size before drawing, and is sent with P2 = 1: every pixel is
// painted, none left to the terminal's background.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// `pixels`: width x height palette indices 0..15, colours in `palette`.
std::string encodesixel(const uint8_t* pixels, int width, int height, const uint32_t* palette);

}  // namespace velmora
