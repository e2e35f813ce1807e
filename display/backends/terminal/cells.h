// cells.h: a palette picture in character cells, and the bytes that make a
// terminal show it, or only what changed since the last one.
//
// Each cell stands for a small grid of the picture: 1 x 2 for half blocks
// (and ASCII), 2 x 2 for quadrants, 2 x 3 for sextants (U+1FB00..), 2 x 4 for
// braille. Every grid point takes the colour most of the screen pixels under
// it have; but where that would show less of the word's strokes (whatever
// is not the screen's background colour) than the share of the screen they
// cover, as when strokes are thinner than a grid point in a small terminal,
// the points they cover most take the strokes' colour instead, as many as
// the points' worth of screen they cover (one at least): the word never
// vanishes, and where it is large nothing changes. The cell then gets the two colours most of its points have (from
// the screen's own palette: no colour is made up), the ink and the paper,
// and the symbol whose marks are the points in ink. With quadrants and
// sextants every pattern of the grid has a symbol, with half blocks every
// pattern of 1 x 2; braille dots only mark (a cell all ink is drawn as
// paper); ASCII marks the top half with '"' and the bottom with '.'. A cell
// is kept in one form, the paper the lower colour index, so that two cells
// look alike exactly when they are equal; it may be drawn either way round
// (ink as background and the other symbol), whichever needs fewer colour
// changes.
//
// Drawing only what changed: cells equal to the ones the terminal shows are
// skipped; the cursor jumps over long stretches of them (CSI n C on the
// row, CSI row;col H to another) and writes over short ones, and a colour
// sequence is sent only when the next cell needs another colour. A long run
// of one colour is erased in that colour (CSI n X) where the terminal has
// back-colour erase; elsewhere (GNU screen by default) an erase would leave
// the terminal's own background, so the cells are written. Autowrap is off
// while the picture is up, so the last column is written like any other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

enum class symbolset { ascii, halfblocks, quadrants, sextants, braille };
enum class colourmode { ansi16, xterm256, truecolour };

struct symbolcell {
    uint8_t mask = 0;           // grid points in ink, bit r * gridwidth + c
    uint8_t ink = 0, paper = 0;  // palette indices; equal when the cell is one colour (mask 0)
    bool operator==(const symbolcell&) const = default;
};

struct cellpicture {
    int cols = 0, rows = 0;
    std::vector<symbolcell> cells;  // row after row
};

int gridwidth(symbolset set);
int gridheight(symbolset set);

// The symbol for the points of `mask` in ink; 0 when the set has none.
char32_t cellsymbol(symbolset set, int mask);

// `pixels` (width x height palette indices, rows `stride` apart) as cols x rows cells.
cellpicture picturecells(const uint8_t* pixels, int width, int height, int stride, int cols, int rows,
                         symbolset set, const uint32_t* palette);

// The bytes that show `now` with its top left cell at (left, top), 0-based,
// where the terminal shows `before` (null, or another size: nothing known,
// so every cell is drawn). They end with the colours reset.
std::string drawcells(const cellpicture& now, const cellpicture* before, int left, int top, symbolset set,
                      colourmode mode, const uint32_t* palette, bool backcolourerase);

}  // namespace velmora
