// Making one letter: flatten, keep what the budget holds, simplify to the
// budget two ways, refine both on the pixel measure, keep the better, join
// by cuts.
#include "tools/letters/letter.h"

#include <algorithm>
#include <cmath>

#include "tools/letters/bridges.h"
#include "tools/letters/fewest.h"
#include "tools/letters/flatten.h"
#include "tools/letters/letterfile.h"
#include "tools/letters/raster.h"
#include "tools/letters/simplify.h"
#include "tools/letters/trace.h"

namespace letters {

namespace {

// The least intersection over union of a glyph's own contours, filled
// even-odd, with its rendering: flattening alone stays far above it.
constexpr double tracedbelow = 0.99;

glyphshape largestfirst(glyphshape shape) {
    std::stable_sort(shape.begin(), shape.end(), [](const contour& a, const contour& b) {
        return std::fabs(twicearea(a)) > std::fabs(twicearea(b));
    });
    return shape;
}

glyphshape aswritten(glyphshape shape) {
    for (contour& c : shape)
        for (point& p : c) p = {asread(p.x), asread(p.y)};
    return shape;
}

glyphshape leastareato(const glyphshape& shape, const std::vector<int>& share) {
    glyphshape out;
    for (size_t k = 0; k < shape.size(); k++) out.push_back(leastarea(shape[k], share[k]));
    return out;
}

}  // namespace

madeletter makeletter(const fontface& font, unsigned code, double scale, int budget, const effort& how) {
    madeletter made;
    const placement place = placeglyph(font.face, code, scale);
    glyphshape glyph = largestfirst(flattenglyph(font.face, code, place));
    // The measure's pixels: 200 over the capital height.
    const double capital = 2 * place.middley * place.scale;
    const grid g = gridfor(glyph, capital > 0 ? 200 / capital : 2);
    const std::vector<uint8_t> pixels = glyphpixels(font, code, place, g);
    const scorer score(g, pixels);

    // Fonts fill by the nonzero rule, the program by even-odd: contours that
    // overlap (as in many variable fonts) would show their overlap as a
    // hole. Such a glyph is taken from its rendering instead, traced at four
    // times the measure's pixels a unit.
    made.traced = score.iou(glyph) < tracedbelow;
    if (made.traced) {
        const grid fine{g.left, g.top, g.perunit * 4, g.width * 4, g.height * 4};
        glyphshape traced = largestfirst(tracepixels(fine, glyphpixels(font, code, place, fine)));
        made.traced = !traced.empty();  // a glyph too thin to render keeps its own
        if (made.traced) glyph = traced;
    }
    if (glyph.empty()) return made;

    made.contours = static_cast<int>(glyph.size());
    made.kept = std::max(1, std::min(made.contours, (budget + 2) / 5));
    const glyphshape kept(glyph.begin(), glyph.begin() + made.kept);
    const int points = budget - 2 * (made.kept - 1);

    // Two starts for the refinement: least-area removal, and the fewest
    // points by dynamic programming; the better result is kept. Points are
    // kept as the file gives them from here on, so that what is measured is
    // what the program will draw.
    glyphshape removal = aswritten(leastareato(kept, sharepoints(kept, points)));
    made.leastareaiou = score.iou({joincontours(removal)});
    refine(&removal, score, how);

    std::vector<fewestpoints> choices;
    for (const contour& c : kept) choices.push_back(fewest(c, points));
    const std::vector<int> share = sharefewest(choices, points);  // 0 for a contour it cannot place
    glyphshape programmed;
    for (size_t k = 0; k < kept.size(); k++)
        if (choices[k].bycount[share[k]].size() >= 3) programmed.push_back(choices[k].bycount[share[k]]);
    const bool complete = programmed.size() == kept.size();
    programmed = aswritten(programmed);
    if (complete) refine(&programmed, score, how);

    const glyphshape& shape = complete && score.iou(programmed) > score.iou(removal) ? programmed : removal;
    made.outline = joincontours(shape);
    made.iou = score.iou({made.outline});
    return made;
}

}  // namespace letters
