// bridges.h: several contours as one outline, by cuts of no width.
#pragma once

#include "tools/letters/shape.h"

namespace letters {

// One closed outline holding every contour: each further contour is reached
// from one reached before by a cut from a point of the one to a point of the
// other, gone in and out along the same segment, the cut's two ends shared
// by both ways. The even-odd fill of the outline is that of the contours;
// each cut adds 2 points. The cuts are the shortest that join everything
// (shortest first, as a spanning tree grows), avoiding cuts that meet an
// edge or an earlier cut (crossing.h). Contours that pinch (share a point)
// are joined there instead, at no cost. The largest contour comes first.
contour joincontours(const glyphshape& shape);

}  // namespace letters
