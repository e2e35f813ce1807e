// rivals.h: telling a letter from the face's other capitals.
//
// A letter reads as itself when its outline overlaps its own glyph more
// than the glyph of any other capital of the face: a Q whose tail is lost
// overlaps the O as much as the Q, an R without its leg the P. Each other
// capital is held against the outline as the program draws that capital,
// and also moved across, by whole pixels, to where it overlaps the outline
// most: a reader sees a shape, not where it is centred (centred on its own
// middle, a Q wider than its O would hide a tail-less Q's likeness to it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/letters/face.h"
#include "tools/letters/raster.h"

namespace letters {

// Another capital's glyph on pixels lined up with the letter's grid, as
// the runs of pixels it fills along each row: run [from, to) of row n of
// the rival lies over the pixels from + shift to to + shift - 1 of row
// top + n of the letter's grid, moved `shift` pixels to the right.
struct rival {
    unsigned code = 0;
    int top = 0;
    int reach = 0;  // shifts tried: -reach to reach
    std::vector<size_t> rows;  // row n's runs are runs[rows[n]] to runs[rows[n + 1]]
    std::vector<std::pair<int, int>> runs;
    long count = 0;  // its pixels
};

// The face's other capitals (of those it has outlines for), on the letter
// glyph's grid `g` whose pixel set is `own`; capitals whose glyph is the
// letter's own, or nearly (overlapping it by 0.95 or more), are left out:
// no outline tells them apart.
std::vector<rival> rivalsof(const fontface& font, unsigned code, double scale, const grid& g,
                            const std::vector<uint8_t>& own);

// The rival a pixel set of the letter's grid overlaps most, where it
// overlaps it most; none (code 0) when it overlaps every one by less than
// `below`.
struct likeness {
    unsigned code = 0;
    double iou = 0;
    int shift = 0;
};
likeness nearestrival(const std::vector<rival>& rivals, const grid& g, const std::vector<uint8_t>& fill, double below = 0);

// Weights for the letter's grid: 1 a pixel, and `weight` on the pixels where
// its glyph (`own`) differs from the glyph of each rival named in `codes`,
// moved to where it overlaps the glyph most: the strokes that tell the
// letter from them (a Q's tail, a G's spur, an R's leg).
scorer::weights tellingweights(const std::vector<rival>& rivals, const std::string& codes, const grid& g,
                                  const std::vector<uint8_t>& own, uint8_t weight);

}  // namespace letters
