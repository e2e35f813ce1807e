// The console font: every glyph on one sheet, and the placeholder box.
#include <gtest/gtest.h>

#include <vector>

#include "display/canvas.h"
#include "tests/support/golden.h"

using namespace velmora;

namespace {

// view() points into this object's own pixels, so the canvas it returns must not outlive the cell,
// and a copied cell needs a view of its own. The array starts zeroed, which makes a default cell()
// the blank that the tests compare with.
struct cell {
    uint8_t pixels[glyphwidth * glyphheight] = {};
    canvas view() { return {pixels, glyphwidth, glyphheight, glyphwidth}; }
};

cell drawn(unsigned char ch) {
    cell c;
    drawglyph(c.view(), 0, 0, ch, 15);
    return c;
}

bool same(const cell& a, const cell& b) {
    return std::equal(std::begin(a.pixels), std::end(a.pixels), std::begin(b.pixels));
}

// All 256 glyphs, 16 a row, white on black: byte 16 * row + column.
TEST(Font, Sheet) {
    std::vector<uint8_t> pixels(128 * 128, 0);
    canvas sheet = {pixels.data(), 128, 128, 128};
    // Glyph 65, for example, goes to column 1 of row 4, so its top left corner is at x 8, y 32.
    for (int ch = 0; ch < 256; ch++) drawglyph(sheet, ch % 16 * 8, ch / 16 * 8, static_cast<unsigned char>(ch), 15);
    EXPECT_TRUE(velmora::testing::matchesgolden(sheet, "font_sheet"));
}

TEST(Font, EveryPrintableGlyphIsItsOwn) {
    // The range leaves out the space (32), which has to be blank, and 127, which shows the
    // placeholder box.
    for (int a = 33; a < 127; a++) {
        EXPECT_FALSE(same(drawn(static_cast<unsigned char>(a)), cell())) << "'" << char(a) << "' is blank";
        for (int b = a + 1; b < 127; b++)
            EXPECT_FALSE(same(drawn(static_cast<unsigned char>(a)), drawn(static_cast<unsigned char>(b))))
                << "'" << char(a) << "' and '" << char(b) << "' look the same";
    }
    EXPECT_TRUE(same(drawn(' '), cell()));
}

TEST(Font, OtherBytesShowAHollowBox) {
    const cell box = drawn(0x7F);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // Rows 1 and 6 are lit from x 1 to 6, rows 2 to 5 just at x 1 and 6. So (3,1) is lit,
            // while (3,3) inside and (0,1) outside stay 0.
            const bool border = (y == 1 || y == 6) ? x >= 1 && x <= 6 : y > 1 && y < 6 && (x == 1 || x == 6);
            EXPECT_EQ(box.pixels[y * 8 + x], border ? 15 : 0) << x << "," << y;
        }
    for (int ch : {0, 1, 7, 27, 31, 128, 200, 255}) EXPECT_TRUE(same(drawn(static_cast<unsigned char>(ch)), box)) << ch;
}

TEST(Font, ClipsAtTheEdges) {
    uint8_t pixels[6 * 6] = {};
    canvas small = {pixels, 6, 6, 6};
    // Columns 3 to 7 and rows 2 to 7 of the M fall on the canvas, and the top left 2 by 2 pixels
    // of the W below. The array has no spare bytes around it.
    drawglyph(small, -3, -2, 'M', 15);  // only part of it fits
    drawglyph(small, 4, 4, 'W', 15);
    int lit = 0;
    for (uint8_t p : pixels) lit += p == 15;
    EXPECT_GT(lit, 0);
}

}  // namespace
