// How well velmora-letters keeps the glyphs' shapes at 20 points a letter:
// the intersection over union of each filled outline with FreeType's
// rendering of the glyph, as the tool's --report gives it, held against the
// targets, and against plain least-area point removal to the same budget.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "tests/support/lettertool.h"

using namespace velmora::testing;

namespace {

struct quality {
    double mean, worst, leastareamean, leastareaworst;
};

quality measure(const std::string& font) {
    const runresult r = runletters({"--report", "-o", "letters.dat", font});
    EXPECT_EQ(r.status, 0) << r.err;
    // The mean and worst are worked out here from the 26 letter lines.
    static const std::regex line("\n?([A-Z]) .* IoU ([0-9.]+)  \\(least-area removal ([0-9.]+)\\)");
    quality q{0, 1, 0, 1};
    int letters = 0;
    for (auto m = std::sregex_iterator(r.err.begin(), r.err.end(), line); m != std::sregex_iterator(); ++m) {
        const double iou = std::stod((*m)[2]), plain = std::stod((*m)[3]);
        q.mean += iou, q.leastareamean += plain;
        q.worst = std::min(q.worst, iou), q.leastareaworst = std::min(q.leastareaworst, plain);
        letters++;
    }
    EXPECT_EQ(letters, 26) << r.err;
    q.mean /= 26, q.leastareamean /= 26;
    return q;
}

void check(const std::string& font, double mean, double worst) {
    const quality q = measure(font);
    std::printf("%-18s mean %.4f (target %.2f)  worst %.4f (target %.2f)   least-area removal: mean %.4f  worst %.4f\n",
                font.c_str(), q.mean, mean, q.worst, worst, q.leastareamean, q.leastareaworst);
    EXPECT_GE(q.mean, mean);
    EXPECT_GE(q.worst, worst);
    // Clearly better than removing points by least area alone.
    EXPECT_GE(q.mean, q.leastareamean + 0.015);
    EXPECT_GE(q.worst, q.leastareaworst + 0.05);
}

TEST(LetterQuality, DejaVuSansBoldMeetsItsTargets) { check("DejaVu Sans:bold", 0.97, 0.90); }

TEST(LetterQuality, DejaVuSerifMeetsItsTargets) { check("DejaVu Serif", 0.92, 0.80); }

}  // namespace
