// flatten.h: a glyph's outline as straight-edged contours.
#pragma once

#include <string>

#include "tools/letters/face.h"
#include "tools/letters/shape.h"

namespace letters {

// The contours of the glyph of `code`, in letter units, curves cut into
// pieces about half a unit long (longer in a glyph over 200 units: a 400th
// of its longer side). Empty when the face has no outline for it.
glyphshape flattenglyph(FT_Face face, unsigned code, const placement& place);

// The capitals A to Z the face has no outline for, or only one that
// encloses nothing, as a string ("" for none).
std::string missingcapitals(FT_Face face);

}  // namespace letters
