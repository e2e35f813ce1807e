// crossing.h: whether contours, and the outline joining them, keep clear of
// themselves.
//
// The program fills a letter by the even-odd rule: where an outline crosses
// itself the fill turns inside out (the black triangles and holes of a
// crossed edge). Two edges count as meeting when they come closer than
// `gap` letter units (a hundredth, the file's last decimal), except edges
// that end at one and the same point, which must only not fold back onto
// each other there. Contours may pinch: pass through one and the same point,
// touching there without crossing.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/letters/shape.h"

namespace letters {

constexpr double gap = 0.01;

// Whether edges ab and cd keep clear of each other: `gap` apart, or, when
// they share an end point, not folding back onto each other from it.
bool edgesclear(point a, point b, point c, point d);

// Whether the path p1 -> o -> p2 and the path q1 -> o -> q2 touch at o
// without crossing through it: q1 and q2 on one side of the first path.
bool touching(point o, point p1, point p2, point q1, point q2);

// Whether the contours are clear: no edge meets another edge of its own or
// of another contour, apart from edges ending at one shared point (as
// neighbours do, and the edges at a pinch), and no point lies on or next to
// another but at a pinch.
bool clear(const glyphshape& shape);

// How many pairs of the contours' edges meet (0 for clear contours).
int meetings(const glyphshape& shape);

// The edges ending at the points, each once.
std::vector<place> edgesat(const glyphshape& shape, const std::vector<place>& points);

// How many pairs of edges meet of which one is among `edges` (the edges at
// some points, as edgesat gives them), and how many pinches cross: what
// moving those points (and no other) can change.
int meetingsat(const glyphshape& shape, const std::vector<place>& edges);

// Whether the edge from a to b, not one of the shape's, meets none of its
// edges, apart from those ending at a or b (which must not fold back onto
// it).
bool cutclear(const glyphshape& shape, point a, point b);

// Whether one closed outline, joined by cuts, crosses or touches itself
// anywhere but along its cuts and at its pinches: an edge gone back along
// the same points (a cut) is no crossing, edges sharing an end point must
// not fold onto each other, a point passed twice must be touched there and
// not crossed through, and every other pair of edges must keep `gap` apart.
bool outlineclear(const contour& outline);

}  // namespace letters
