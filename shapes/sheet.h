// sheet.h: every letter of a letter list drawn upright on one sheet, as the
// program draws it in its start view (no turn, depth 0), 13 letters a row:
// the alphabet at a glance, as a PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/letters.h"

namespace velmora {

// Letters drawn on the sheet: the first 26 of the list.
constexpr int sheetcolumns = 13, sheetrows = 2;

// The sheet as PNG bytes. zoom is pixels per world unit, in (0, 20]; the
// cells (150 x 200 units, in a margin of 25) grow with it, and the sheet is
// never smaller than the 640 x 480 screen.
std::vector<uint8_t> alphabetsheet(const letter* first, float zoom);

}  // namespace velmora
