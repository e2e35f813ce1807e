// font.cpp: the 8 x 8 console font.
#include "display/canvas.h"

namespace velmora {

// Lights the outline of a box over rows and columns 1 to 6 of the cell, testing each pixel alone,
// so a cell partly off the canvas still shows.
void drawglyph(canvas c, int x, int y, unsigned char, uint8_t colour) {
    for (int row = 0; row < glyphheight; row++)
        for (int col = 0; col < glyphwidth; col++) {
            const bool on = row == 1 || row == 6 ? col >= 1 && col <= 6 : row > 1 && row < 6 && (col == 1 || col == 6);
            const int px = x + col, py = y + row;
            if (on && px >= 0 && py >= 0 && px < c.width && py < c.height) c.pixels[py * c.stride + px] = colour;
        }
}

}  // namespace velmora
