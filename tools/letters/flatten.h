// flatten.h: a glyph's outline as straight-edged contours.
#pragma once

#include "tools/letters/face.h"
#include "tools/letters/shape.h"

namespace letters {

// The contours of the glyph of `code`, in letter units, curves cut into
// pieces about half a unit long. Empty when the face has no outline for it.
glyphshape flattenglyph(FT_Face face, unsigned code, const placement& place);

}  // namespace letters
