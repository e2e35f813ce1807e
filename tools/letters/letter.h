// letter.h: one glyph made into one outline of at most so many points.
#pragma once

#include "tools/letters/face.h"
#include "tools/letters/refine.h"
#include "tools/letters/shape.h"

namespace letters {

struct madeletter {
    contour outline;       // closed, cuts included, coordinates as the letter file gives them
    double iou = 0;        // of the outline against the glyph's rendering
    double leastareaiou = 0;  // of plain least-area removal to the same budget
    int contours = 0;      // the glyph's contours
    int kept = 0;          // of which the outline holds
    bool traced = false;   // contours traced from the rendering, since the glyph's own overlap
    // Held against the face's other capitals (rivals.h): the capital the
    // outline of best overlap read as (0 for none) and its overlap with its
    // own glyph; and the capital the outline made still reads as, where no
    // outline found reads as itself, and its overlap with that one's glyph.
    char lookedlike = 0;
    double overlapfirst = 0;
    char readsas = 0;
    double readsasiou = 0;
};

// The capital `code` of the face at the face's scale, in at most `budget`
// points (3 or more). A contour costs 3 points at least and a cut 2: the
// contours kept are chosen by what they add to the overlap with the glyph
// (the largest that fit, those that add most one by one, and those without
// each one in turn are tried), a contour is joined at a point it shares with
// another (a pinch, costing nothing) where that serves better than a cut,
// and the outline never crosses itself, nor touches itself other than along
// its cuts and at its pinches. A glyph whose contours overlap is taken
// from the outline of its rendering. The outline must read as itself: it
// overlaps its own glyph more than any other capital's of the face; where
// the outline of best overlap does not, the search is made again with the
// strokes that tell the letter from that capital weighed more, at the cost
// of overlap. The outline is empty when the glyph encloses nothing.
madeletter makeletter(const fontface& font, unsigned code, double scale, int budget, const effort& how);

}  // namespace letters
