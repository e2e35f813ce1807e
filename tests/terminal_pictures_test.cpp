// The terminal's picture encoders, each checked against a decoder of its own
// written here: sixel read back pixel by pixel, kitty's PNG inflated with
// zlib and its rows unfiltered, character cells drawn into a terminal
// emulator and read back; and where the picture goes.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "display/backends/terminal/cells.h"
#include "display/backends/terminal/kittyimage.h"
#include "display/backends/terminal/scale.h"
#include "display/backends/terminal/sixel.h"
#include "display/canvas.h"
#include "tests/support/pty.h"

namespace velmora {
namespace {

// A test picture: palette indices.
struct image {
    int width, height;
    std::vector<uint8_t> pixels;
    // Row-major and unchecked: x must lie in 0..width-1 and y in 0..height-1.
    uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Black, with white rectangles and a slanted white edge; `extra` adds
// patches of other colours.
image wordlike(int width, int height, unsigned seed, bool extra) {
    // Palette index 0 fills the picture first; whatever the rectangles leave uncovered keeps it as
    // background.
    image m{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height, 0)};
    // The standard fixes the sequence of this generator for a given seed, so a failing picture can
    // be drawn again exactly.
    std::mt19937 random(seed);
    for (int n = 0; n < 6; n++) {
        const int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
        // At least one pixel each way, so no rectangle is empty: for a width of 40 the widths run
        // from 1 to 14. Since x0 and y0 lie inside the picture, the top left pixel is always
        // painted.
        const int w = 1 + static_cast<int>(random() % (width / 3 + 1)), h = 1 + static_cast<int>(random() % (height / 2 + 1));
        // Only the third and the sixth rectangle take another colour, 1 to 14, so a picture has at
        // most four colours. The extra random number is drawn only then, so with the same seed the
        // rectangles after the third differ between the two settings of `extra`.
        const uint8_t colour = extra && n % 3 == 2 ? static_cast<uint8_t>(1 + random() % 14) : 15;
        // The left and right edges move one pixel right for every two rows down, which makes the
        // slant; std::min clips what would run over the bottom or the right edge.
        for (int y = y0; y < std::min(height, y0 + h); y++)
            for (int x = x0 + (y - y0) / 2; x < std::min(width, x0 + w + (y - y0) / 2); x++)
                m.pixels[static_cast<std::size_t>(y) * width + x] = colour;
    }
    return m;
}

// Sixel, decoded independently: the registers' colours and the pixels.

struct sixelimage {
    // Both stay 0 when the data carries no raster attributes, and then any painted pixel counts as
    // outside.
    int width = 0, height = 0;  // from the raster attributes
    int registers = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB; 0xFF000000 where none was painted
};

// Reads the decimal digits at *i and leaves *i on the first character after them. Without a digit
// the result is 0 and *i does not move, so callers must step over separators themselves.
int number(const std::string& s, std::size_t* i) {
    int n = 0;
    while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') n = n * 10 + (s[(*i)++] - '0');
    return n;
}

// Walks the data with one index and keeps what a sixel terminal keeps: the selected register, the
// column and the band of six rows. The EXPECT checks report malformed data but do not stop the
// walk.
sixelimage decodesixel(const std::string& s) {
    sixelimage m;
    // The first q ends the introducer's parameters; the picture data starts right after it.
    std::size_t i = s.find('q');
    EXPECT_EQ(s.rfind("\x1bP", 0), 0u);
    EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
    std::map<int, uint32_t> colours;
    int colour = 0, x = 0, band = 0;
    // The last two bytes are the ESC and backslash that end the string, so the loop stops before
    // them.
    for (i++; i < s.size() - 2;) {
        const char c = s[i];
        if (c == '"') {
            i++;
            // The first two numbers are the pixel aspect ratio, read only to get past them; each
            // i++ steps over a semicolon. In "1;1;40;30 the size is 40 by 30.
            number(s, &i), i++, number(s, &i), i++;
            m.width = number(s, &i), i++;
            m.height = number(s, &i);
            // The top byte marks a pixel as unpainted. No 0xRRGGBB colour has it set, so a pixel
            // the encoder forgot cannot pass for black.
            m.pixels.assign(static_cast<std::size_t>(m.width) * m.height, 0xFF000000u);
        } else if (c == '#') {
            i++;
            colour = number(s, &i);
            // With parameters the command defines the register as well as selecting it; a bare #3
            // only selects. Colour space 2 is RGB.
            if (i < s.size() && s[i] == ';') {
                i++;
                EXPECT_EQ(number(s, &i), 2);
                int rgb[3];
                // Channels come as 0 to 100 and are widened rounding down: 50 becomes 127.
                // aspercent ends with the same step, and the two must stay alike.
                for (int& v : rgb) i++, v = number(s, &i) * 255 / 100;
                colours[colour] = static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            }
        } else if (c == '$') {
            // Back to the left edge of the same band, so that another colour can be painted over
            // the same six rows.
            x = 0, i++;
        } else if (c == '-') {
            x = 0, band++, i++;
        } else {
            int repeat = 1;
            if (c == '!') i++, repeat = number(s, &i);
            // A data character is '?' plus six bits, one for each row of the band, the lowest bit
            // on top: '?' paints nothing, '~' (63 above it) paints all six rows.
            const int bits = s[i++] - '?';
            EXPECT_GE(bits, 0);
            EXPECT_LE(bits, 63);
            for (int r = 0; r < repeat; r++, x++)
                for (int b = 0; b < 6; b++) {
                    // A clear bit leaves the pixel as it is, which is what lets the colours of a
                    // band be laid over each other in turn.
                    if (!(bits >> b & 1)) continue;
                    const int y = band * 6 + b;
                    EXPECT_TRUE(x < m.width && y < m.height) << "painted outside at " << x << "," << y;
                    // The bounds are tested again because EXPECT_TRUE does not stop the write. A
                    // register painted with before it is defined makes at() throw, which fails the
                    // test.
                    if (x < m.width && y < m.height) m.pixels[static_cast<std::size_t>(y) * m.width + x] = colours.at(colour);
                }
        }
    }
    // Counts distinct registers defined, painted with or not; defining one twice counts once.
    m.registers = static_cast<int>(colours.size());
    return m;
}

// Rounds each channel to the nearest percent, then widens it as decodesixel does: 128 gives 50
// percent and comes back as 127, while 0 and 255 survive unchanged.
uint32_t aspercent(uint32_t rgb) {  // what 0..100 per channel keeps of a colour
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) out |= (((rgb >> shift & 0xff) * 100 + 127) / 255 * 255 / 100) << shift;
    return out;
}

TEST(Sixel, EveryPixelReadsBackInItsColour) {
    // Heights of 25 and 227 are no multiples of 6, so their last bands hold only 1 and 5 rows, and
    // a set bit below the picture would be caught by the decoder. 8 x 6 is exactly one band.
    for (const auto& [width, height, extra] : {std::tuple{40, 30, false}, {37, 25, true}, {8, 6, false}, {300, 227, true}}) {
        const image m = wordlike(width, height, static_cast<unsigned>(width * height), extra);
        const std::string bytes = encodesixel(m.pixels.data(), m.width, m.height, palette);
        const sixelimage back = decodesixel(bytes);
        ASSERT_EQ(back.width, width);
        ASSERT_EQ(back.height, height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                ASSERT_EQ(back.pixels[static_cast<std::size_t>(y) * width + x], aspercent(palette[m.at(x, y)]))
                    << width << "x" << height << " at " << x << "," << y;
    }
}

TEST(Sixel, WhiteOnBlackHasTwoRegistersAndRuns) {
    const image m = wordlike(640, 480, 7, false);
    const std::string bytes = encodesixel(m.pixels.data(), m.width, m.height, palette);
    EXPECT_EQ(decodesixel(bytes).registers, 2);
    EXPECT_NE(bytes.find("!640"), std::string::npos);  // a band's black in one run
    // 640 x 480 has 80 bands of 640 columns, 51200 characters if each column were written once;
    // the limit is a quarter of that, 12800.
    EXPECT_LT(bytes.size(), 640u * 480 / 6 / 4);  // far below a character a column of each band
    // Black alone: one register.
    const std::vector<uint8_t> black(64 * 48, 0);
    // A colour the picture does not use must not be given a register.
    EXPECT_EQ(decodesixel(encodesixel(black.data(), 64, 48, palette)).registers, 1);
}

// Kitty: the chunks, the PNG inside, its pixels.

std::vector<uint8_t> unbase64(const std::string& s) {
    // Gathers six bits a character and puts out a byte as soon as eight are there. Padding is
    // skipped like any other foreign character, so the bits left at the end are dropped: "Zg=="
    // gives 12 bits, one byte and 4 spare bits.
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int have = 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        // Older bits fall off the top of the unsigned word harmlessly: only the lowest `have` bits
        // are still waiting, and these never exceed 12.
        bits = bits << 6 | static_cast<uint32_t>(v);
        have += 6;
        if (have >= 8) out.push_back(static_cast<uint8_t>(bits >> (have - 8))), have -= 8;
    }
    return out;
}

uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]); }

// The PNG's pixels as 0xRRGGBB: palette images, any bit depth, filters none and up only.
std::vector<uint32_t> readpng(const std::vector<uint8_t>& png, int* width, int* height, int* depth) {
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    std::vector<uint8_t> idat, plte;
    // A chunk is a size, a type, its data and a checksum, so 12 bytes besides the data. The walk
    // begins after the signature of 8 bytes.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t size = be32(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const uint8_t* data = &png[at + 8];
        // The checksum covers the type and the data but not the size, hence the start at the type
        // and the 4 extra bytes.
        EXPECT_EQ(crc32(0, &png[at + 4], size + 4), be32(data + size)) << type;
        if (type == "IHDR") {
            *width = static_cast<int>(be32(data));
            *height = static_cast<int>(be32(data + 4));
            *depth = data[8];
            // Colour type 3 is a palette image: the pixels are indices into PLTE.
            EXPECT_EQ(data[9], 3);
        }
        if (type == "PLTE") plte.assign(data, data + size);
        // The IDAT chunks together are one zlib stream, so they are joined before anything is
        // inflated.
        if (type == "IDAT") idat.insert(idat.end(), data, data + size);
        at += 12 + size;
    }
    // Rows are padded to whole bytes: 101 pixels of 4 bits are 404 bits, 51 bytes. Each row also
    // has one filter byte in front, which the buffer below allows for.
    const std::size_t rowbytes = (static_cast<std::size_t>(*width) * *depth + 7) / 8;
    std::vector<uint8_t> rows((rowbytes + 1) * static_cast<std::size_t>(*height));
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(size, rows.size());
    std::vector<uint32_t> out;
    // For the first row the "up" filter takes the row above as zeros.
    std::vector<uint8_t> above(rowbytes, 0);
    for (int y = 0; y < *height; y++) {
        uint8_t* row = &rows[y * (rowbytes + 1)];
        EXPECT_TRUE(row[0] == 0 || row[0] == 2);
        // Undone in place: each byte is the difference to the one above, modulo 256. The row above
        // must already be unfiltered, so rows are taken from the top and `above` is copied only
        // after this line.
        for (std::size_t i = 0; i < rowbytes; i++) row[1 + i] = static_cast<uint8_t>(row[1 + i] + (row[0] == 2 ? above[i] : 0));
        above.assign(row + 1, row + 1 + rowbytes);
        for (int x = 0; x < *width; x++) {
            const std::size_t bit = static_cast<std::size_t>(x) * *depth;
            // Pixels are packed from the high bit down. At depth 1, pixel 10 is in the second
            // byte, shifted right by 8 - 1 - 2 = 5; at depth 4, pixel 1 is the low half of the
            // first byte.
            const int index = row[1 + bit / 8] >> (8 - *depth - bit % 8) & ((1 << *depth) - 1);
            out.push_back(static_cast<uint32_t>(plte[3 * index] << 16 | plte[3 * index + 1] << 8 | plte[3 * index + 2]));
        }
    }
    return out;
}

// One graphics command, split at its first semicolon: the control keys before it, the base64
// payload after it. The payload is empty when there is no semicolon.
struct kittycommand {
    std::string keys, data;
};

// Collects the commands in the order they are sent, which the tests rely on; bytes outside them
// are ignored.
std::vector<kittycommand> kittycommands(const std::string& bytes) {
    std::vector<kittycommand> out;
    for (std::size_t at = 0; (at = bytes.find("\x1b_G", at)) != std::string::npos;) {
        const std::size_t end = bytes.find("\x1b\\", at);
        const std::string body = bytes.substr(at + 3, end - at - 3);
        const std::size_t semicolon = body.find(';');
        out.push_back({body.substr(0, semicolon), semicolon == std::string::npos ? "" : body.substr(semicolon + 1)});
        // If the terminator is missing, `end` is npos: the body is then the rest of the bytes, and
        // the next find from npos ends the loop.
        at = end;
    }
    return out;
}

TEST(Kitty, ChunkedPngWithTheSamePixelsThenTheOldPictureDeleted) {
    for (const auto& [width, height, extra] : {std::tuple{960, 720, false}, {101, 77, true}}) {
        const image m = wordlike(width, height, 3, extra);
        // The last two arguments are the id of the new picture and of the one it replaces, as the
        // i=2 and i=1 expected below show.
        const std::string bytes = encodekitty(m.pixels.data(), width, height, palette, 2, 1);
        const std::vector<kittycommand> commands = kittycommands(bytes);
        ASSERT_GE(commands.size(), 2u);
        std::string data;
        // All commands but the last carry the picture; the last is the deletion. So the final
        // chunk, the one that must say m=0, is the second from the end.
        for (std::size_t i = 0; i + 1 < commands.size(); i++) {
            const bool last = i + 2 == commands.size();
            EXPECT_NE(commands[i].keys.find(last ? "m=0" : "m=1"), std::string::npos) << commands[i].keys;
            // The kitty protocol allows at most 4096 bytes of base64 in a chunk.
            EXPECT_LE(commands[i].data.size(), 4096u);
            data += commands[i].data;
        }
        const std::string& first = commands[0].keys;
        // a=T sends and shows in one command, f=100 says the data is a PNG, and q=2 keeps the
        // terminal from replying, as a reply would arrive among the keys.
        for (const char* key : {"a=T", "f=100", "i=2", "q=2"}) EXPECT_NE(first.find(key), std::string::npos) << key;
        EXPECT_EQ(commands.back().keys, "a=d,d=I,q=2,i=1");  // after the new one is shown

        int w = 0, h = 0, depth = 0;
        const std::vector<uint32_t> pixels = readpng(unbase64(data), &w, &h, &depth);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        bool present[16] = {};
        int colours = 0;
        // Counts a colour the first time it is met: the comma makes the test of present[v] come
        // before it is set.
        for (uint8_t v : m.pixels) colours += !present[v], present[v] = true;
        // The smallest PNG depth that holds the indices is expected: 1 bit for two colours, 2 bits
        // for three or four.
        EXPECT_EQ(depth, colours <= 2 ? 1 : colours <= 4 ? 2 : 4) << colours << " colours";
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                ASSERT_EQ(pixels[static_cast<std::size_t>(y) * width + x], palette[m.at(x, y)]) << x << "," << y;
    }
}

TEST(Kitty, NoPreviousPictureNothingDeleted) {
    const std::vector<uint8_t> black(16 * 12, 0);
    // A previous id of 0 means there is no picture to delete. So small a black picture fits in one
    // chunk, which leaves a single command.
    const std::vector<kittycommand> commands = kittycommands(encodekitty(black.data(), 16, 12, palette, 1, 0));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].keys.find("a=d"), std::string::npos);
}

TEST(Kitty, Base64AsTheStandardSays) {
    const auto text = [](const char* s) { return base64(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); };
    EXPECT_EQ(text(""), "");
    EXPECT_EQ(text("f"), "Zg==");
    EXPECT_EQ(text("fo"), "Zm8=");
    EXPECT_EQ(text("foo"), "Zm9v");
    EXPECT_EQ(text("foob"), "Zm9vYg==");
    // Bytes with the high bit set, and the last letters of the alphabet: the bits 111111 111111
    // 1110, filled up with zeros, are 63, 63 and 56, written as two slashes and a 4.
    EXPECT_EQ(text("\xff\xfe"), "//4=");
}

// Where the picture goes, and nearest-pixel scaling.

TEST(PictureArea, PixelFormsExactlyFourToThreeInTheRoomAndTheTerminalsLimit) {
    struct room {
        // The room in cells, the pixel size of a cell and the terminal's own largest picture,
        // where 0 means no limit.
        int cols, rows, cellwidth, cellheight, maxwidth, maxheight;
    };
    // The rooms make different bounds decisive: 300 x 20 cells of 7 x 15 are only 300 pixels high,
    // so 400 x 300; a limit of 1000 x 800 gives 1000 x 750; and 10000 x 10000 cells run into the
    // largest picture.
    for (const room& r : {room{120, 44, 8, 16, 0, 0}, {200, 59, 8, 16, 0, 0}, {150, 60, 10, 20, 1000, 800},
                          {80, 23, 9, 18, 0, 0}, {10000, 10000, 8, 16, 0, 0}, {300, 20, 7, 15, 0, 0}}) {
        const picturearea a = pixelarea(r.cols, r.rows, 2, r.cellwidth, r.cellheight, r.maxwidth, r.maxheight);
        ASSERT_GT(a.width, 0);
        // Exact in whole numbers, so the width is a multiple of 4 and the height of 3; the next
        // size up is thus 4 wider and 3 higher.
        EXPECT_EQ(a.width * 3, a.height * 4) << r.cols << "x" << r.rows;
        EXPECT_LE(a.width, r.cols * r.cellwidth);
        EXPECT_LE(a.height, r.rows * r.cellheight);
        if (r.maxwidth) {
            EXPECT_LE(a.width, r.maxwidth);
        }
        if (r.maxheight) {
            EXPECT_LE(a.height, r.maxheight);
        }
        EXPECT_LE(a.width, largestpicturewidth);
        EXPECT_LE(a.height, largestpictureheight);
        // As large as allowed: the next 4:3 size would not fit.
        const int next = a.width + 4, nextheight = next / 4 * 3;
        EXPECT_TRUE(next > r.cols * r.cellwidth || nextheight > r.rows * r.cellheight || next > largestpicturewidth ||
                    (r.maxwidth && next > r.maxwidth) || (r.maxheight && nextheight > r.maxheight));
        // A cell covered only in part counts as used. 80 x 23 cells of 9 x 18 hold 552 x 414
        // pixels: 61.3 columns, so 62, and 23 rows.
        EXPECT_EQ(a.cols, (a.width + r.cellwidth - 1) / r.cellwidth);
        EXPECT_EQ(a.rows, (a.height + r.cellheight - 1) / r.cellheight);
        // The margins on the two sides may differ by one cell, when the columns left over are odd
        // in number. The rows are measured from 2, the top row handed in.
        EXPECT_LE(std::abs(2 * a.left + a.cols - r.cols), 1);  // centred
        EXPECT_LE(std::abs(2 * (a.top - 2) + a.rows - r.rows), 1);
    }
    // A room without columns or rows gives a width of 0 rather than a division by zero or a
    // negative size.
    EXPECT_EQ(pixelarea(0, 10, 0, 8, 16, 0, 0).width, 0);
    EXPECT_EQ(pixelarea(10, 0, 0, 8, 16, 0, 0).width, 0);
}

TEST(PictureArea, CellsAtFourToThreeOfTheirShapeAndBounded) {
    // 8 x 16 cells: 4:3 is 8 columns for 3 rows.
    picturearea a = cellarea(120, 45, 0, 8, 16);
    // 120 x 45 cells are 960 x 720 pixels, already 4:3, so the whole room is used.
    EXPECT_EQ(a.rows, 45);
    EXPECT_EQ(a.cols, 120);
    a = cellarea(200, 60, 0, 8, 16);
    // The height decides: 60 rows are 960 pixels, which allow 1280 across, 160 columns; the 40
    // left over are split into 20 on each side.
    EXPECT_EQ(a.rows, 60);
    EXPECT_EQ(a.cols, 160);
    EXPECT_EQ(a.left, 20);
    a = cellarea(80, 100, 3, 10, 20);
    // Here the width decides: 800 pixels allow 600 down, 30 rows. Of the 70 rows left over 35 go
    // above, below the starting row 3.
    EXPECT_EQ(a.cols, 80);
    EXPECT_EQ(a.rows, 30);
    EXPECT_EQ(a.top, 3 + 35);
    a = cellarea(10000, 10000, 0, 10, 20);
    EXPECT_LE(a.cols, largestpicturecols);
    EXPECT_LE(a.rows, largestpicturerows);
    // Keeps the two bounds above from being met by a needlessly small picture.
    EXPECT_GT(a.cols, 100);
    EXPECT_EQ(a.left, (10000 - a.cols) / 2);
}

TEST(Scale, NearestPixelTakesThePixelUnderEachCentre) {
    // 4 pixels to 6: centres at 1/3, 1, 5/3, 7/3, 3, 11/3 of a source pixel.
    const uint8_t row[4] = {1, 2, 3, 4};
    EXPECT_EQ(scalenearest(row, 4, 1, 4, 6, 1), (std::vector<uint8_t>{1, 2, 2, 3, 4, 4}));
    // Shrinking: the centres fall at 1 and 3 of the source, so the second and the fourth pixel are
    // taken.
    EXPECT_EQ(scalenearest(row, 4, 1, 4, 2, 1), (std::vector<uint8_t>{2, 4}));
    const uint8_t column[3] = {5, 6, 7};
    EXPECT_EQ(scalenearest(column, 1, 3, 1, 1, 6), (std::vector<uint8_t>{5, 5, 6, 6, 7, 7}));
    // Only colours of the source come out.
    const image m = wordlike(640, 480, 11, true);
    const std::vector<uint8_t> scaled = scalenearest(m.pixels.data(), 640, 480, 640, 937, 703);
    // A sample is enough here. 97 and 937 have no common factor, so the samples move through all
    // columns instead of staying in a few.
    for (std::size_t i = 0; i < scaled.size(); i += 97) {
        const int x = static_cast<int>(i % 937), y = static_cast<int>(i / 937);
        const auto under = [](int t, int target, int source) { return static_cast<int>((t + 0.5) * source / target); };
        ASSERT_EQ(scaled[i], m.at(under(x, 937, 640), under(y, 703, 480))) << x << "," << y;
    }
}

// Character cells.

TEST(Cells, SymbolsOfEachSet) {
    // Bit 0 of the pattern is the upper half, bit 1 the lower; in every set the bits number the
    // grid points row by row from the upper left.
    EXPECT_EQ(cellsymbol(symbolset::halfblocks, 1), U'\u2580');
    EXPECT_EQ(cellsymbol(symbolset::halfblocks, 2), U'\u2584');
    EXPECT_EQ(cellsymbol(symbolset::quadrants, 1), U'\u2598');   // upper left
    EXPECT_EQ(cellsymbol(symbolset::quadrants, 8), U'\u2597');   // lower right
    EXPECT_EQ(cellsymbol(symbolset::quadrants, 6), U'\u259E');   // upper right and lower left
    EXPECT_EQ(cellsymbol(symbolset::sextants, 1), U'\U0001FB00');   // BLOCK SEXTANT-1
    // Bit n - 1 stands for sextant n, so 20 = 4 + 16 is sextants 3 and 5. The block leaves out
    // patterns that have symbols elsewhere, such as 21, the left half; that is why 20 and 22 are
    // neighbours in it.
    EXPECT_EQ(cellsymbol(symbolset::sextants, 20), U'\U0001FB13');  // SEXTANT-35
    EXPECT_EQ(cellsymbol(symbolset::sextants, 22), U'\U0001FB14');  // SEXTANT-235
    EXPECT_EQ(cellsymbol(symbolset::sextants, 62), U'\U0001FB3B');  // SEXTANT-23456
    EXPECT_EQ(cellsymbol(symbolset::sextants, 21), U'\u258C');      // the left half
    EXPECT_EQ(cellsymbol(symbolset::braille, 1), U'\u2801');        // dot 1
    // Braille numbers its dots down the left column first, so the row-by-row bits must be
    // rearranged: bit 1, the upper right point, is dot 4 and adds 8 to the code point, not 2.
    EXPECT_EQ(cellsymbol(symbolset::braille, 2), U'\u2808');        // dot 4
    EXPECT_EQ(cellsymbol(symbolset::braille, 64), U'\u2840');       // dot 7
    EXPECT_EQ(cellsymbol(symbolset::ascii, 3), 0);
    // Every pattern of the full sets has a symbol of its own.
    for (symbolset set : {symbolset::quadrants, symbolset::sextants}) {
        std::vector<char32_t> seen;
        const int patterns = 1 << (gridwidth(set) * gridheight(set));
        for (int m = 0; m < patterns; m++) seen.push_back(cellsymbol(set, m));
        // Sorting brings equal symbols together, as std::unique compares only neighbours, and puts
        // a 0, meaning no symbol, at the front where the last check looks.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen.front() == 0, false);
    }
}

TEST(Cells, TwoColoursOfTheScreenAndTheMarksOfTheCell) {
    // 4 x 4 pixels as 2 x 2 cells of quadrants: one pixel a grid point.
    const uint8_t pixels[16] = {15, 0, 0, 0,  //
                                0, 0, 0, 14,  //
                                4, 4, 15, 15,  //
                                4, 4, 15, 15};
    const cellpicture c = picturecells(pixels, 4, 4, 4, 2, 2, symbolset::quadrants, palette);
    ASSERT_EQ(c.cells.size(), 4u);
    // The fields are the pattern, the colour of its set bits and the colour of the clear ones. A
    // cell of one colour has pattern 0 and that colour twice.
    EXPECT_EQ(c.cells[0], (symbolcell{1, 15, 0}));   // white upper left on black
    EXPECT_EQ(c.cells[1], (symbolcell{8, 14, 0}));   // yellow lower right
    EXPECT_EQ(c.cells[2], (symbolcell{0, 4, 4}));    // all red
    EXPECT_EQ(c.cells[3], (symbolcell{0, 15, 15}));  // all white
    // Larger than its cells: each grid point the colour most of its pixels have.
    std::vector<uint8_t> big(40 * 40, 0);
    // Each quadrant is 20 x 20 pixels. The upper right one has 3 white rows, 60 pixels of 400, so
    // it stays black and only the upper left bit is set.
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) big[static_cast<std::size_t>(y) * 40 + x] = x < 20 || y < 3 ? 15 : 0;
    const cellpicture one = picturecells(big.data(), 40, 40, 40, 1, 1, symbolset::quadrants, palette);
    EXPECT_EQ(one.cells[0], (symbolcell{1, 15, 0}));
}

using testing::newvtscreen;
using testing::vtfeed;
using testing::vtscreen;

// The screen as text for failure messages: character code, foreground and background of each cell,
// a line for each row.
std::string shown(const vtscreen& s) {
    std::string out;
    for (int r = 0; r < s.rows; r++) {
        for (int c = 0; c < s.cols; c++) {
            const testing::vtcell& cell = s.cells[static_cast<std::size_t>(r) * s.cols + c];
            out += std::to_string(cell.ch) + "/" + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) + " ";
        }
        out += "\n";
    }
    return out;
}

// What a cell looks like: the colour of each grid point.
std::vector<int> looks(const testing::vtcell& cell, symbolset set) {
    const int points = gridwidth(set) * gridheight(set);
    // Found by trying every pattern of the set; -1 says that none matched. The check below does
    // not stop the function, and -1 would then read as all foreground.
    int mask = -1;
    for (int m = 0; m < 1 << points; m++)
        if (cellsymbol(set, m) == cell.ch) mask = m;
    // A blank shows only its background, whatever foreground was set.
    if (cell.ch == U' ') mask = 0;
    EXPECT_GE(mask, 0) << "not a symbol of the set: " << static_cast<uint32_t>(cell.ch);
    std::vector<int> out;
    // Compared by looks and not by symbol, since a pattern and its inverse with the two colours
    // exchanged are the same to the eye.
    for (int i = 0; i < points; i++) out.push_back(mask >> i & 1 ? cell.fg : cell.bg);
    return out;
}

std::vector<int> looks(const cellpicture& p, int i, symbolset set, colourmode mode) {
    // Through a one-cell terminal: the picture drawn whole.
    cellpicture one{1, 1, {p.cells[static_cast<std::size_t>(i)]}};
    // Going through the emulator turns the palette indices into the colours this mode can show, so
    // both sides of a comparison carry the same rounding.
    vtscreen s = newvtscreen(1, 1);
    const std::string bytes = drawcells(one, nullptr, 0, 0, set, mode, palette, true);
    vtfeed(&s, bytes.data(), bytes.size());
    return looks(s.cells[0], set);
}

// Drawn whole, then only what changed, over and over: the terminal shows each
// picture just as drawing it whole on a clean terminal would.
// Without back-colour erase no cell is erased: each is written.
TEST(Cells, OnlyWhatChangedLeavesTheTerminalAsDrawingItWhole) {
    for (symbolset set : {symbolset::quadrants, symbolset::sextants, symbolset::halfblocks, symbolset::ascii}) {
        for (const auto& [mode, bce] : {std::pair{colourmode::xterm256, true}, std::pair{colourmode::truecolour, true},
                                        std::pair{colourmode::ansi16, true}, std::pair{colourmode::ansi16, false},
                                        std::pair{colourmode::xterm256, false}}) {
            const bool erase = bce;  // clang 14 cannot capture a structured binding
            // Hides the function of the same name, so that each drawing below is also checked for
            // erases; the qualified name inside reaches the real one.
            const auto drawcells = [&](const cellpicture& now, const cellpicture* before, int left, int top,
                                       symbolset s, colourmode m, const uint32_t* colours) {
                const std::string bytes = velmora::drawcells(now, before, left, top, s, m, colours, erase);
                // ESC [ n X blanks n cells. Only a terminal with back-colour erase gives them the
                // current background, so elsewhere the cells would come out in the wrong colour.
                if (!erase) {
                    EXPECT_FALSE(std::regex_search(bytes, std::regex("\x1b\\[[0-9]*X"))) << "an erase";
                }
                return bytes;
            };
            // Kept through all six steps, so an error left by one difference still shows in later
            // ones; the screen it is compared with is new at each step.
            vtscreen diffed = newvtscreen(50, 20);
            cellpicture before;
            std::size_t wholebytes = 0, diffbytes = 0;
            for (unsigned step = 0; step < 6; step++) {
                // Odd steps have the extra colours and even ones only black and white, so the
                // differences go both ways between them.
                const image m = wordlike(320, 240, step < 3 ? step : step * 7, step % 2 == 1);
                const cellpicture now = picturecells(m.pixels.data(), 320, 240, 320, 40, 15, set, palette);
                const std::string diff = drawcells(now, step ? &before : nullptr, 5, 3, set, mode, palette);
                vtfeed(&diffed, diff.data(), diff.size());
                vtscreen whole = newvtscreen(50, 20);
                const std::string all = drawcells(now, nullptr, 5, 3, set, mode, palette);
                vtfeed(&whole, all.data(), all.size());
                // All 50 x 20 cells are compared, not only the picture's 40 x 15, so that a write
                // outside it is noticed too.
                for (int r = 0; r < 20; r++)
                    for (int c = 0; c < 50; c++) {
                        const std::size_t i = static_cast<std::size_t>(r) * 50 + c;
                        ASSERT_EQ(looks(diffed.cells[i], set), looks(whole.cells[i], set))
                            << "step " << step << " cell " << c << "," << r << "\n" << shown(diffed);
                        const bool inside = r >= 3 && r < 18 && c >= 5 && c < 45;
                        if (inside) {
                            // Without this, a mistake common to the whole drawing and the
                            // difference would go unseen.
                            ASSERT_EQ(looks(whole.cells[i], set), looks(now, (r - 3) * 40 + (c - 5), set, mode));
                        }
                    }
                // The first step is left out, as with nothing before it the difference is itself a
                // whole drawing.
                if (step) wholebytes += all.size(), diffbytes += diff.size();
                // Unchanged: nothing at all.
                EXPECT_EQ(drawcells(now, &now, 5, 3, set, mode, palette), "");
                before = now;
            }
            // Summed over five steps: a single step may change nearly every cell and save little.
            EXPECT_LT(diffbytes, wholebytes);
        }
    }
}

// A cell's colour as drawn matches the cell's colours: each grid point shows
// the colour most of its pixels have, in the terminal's colours.
TEST(Cells, EachGridPointShowsItsColour) {
    const image m = wordlike(64, 48, 5, true);
    for (symbolset set : {symbolset::quadrants, symbolset::sextants}) {
        const cellpicture c = picturecells(m.pixels.data(), 64, 48, 64, 32, 16, set, palette);
        vtscreen s = newvtscreen(32, 16);
        // In true colour the emulator's cells hold the palette's RGB values themselves, so they
        // can be compared with the palette directly.
        const std::string bytes = drawcells(c, nullptr, 0, 0, set, colourmode::truecolour, palette, true);
        vtfeed(&s, bytes.data(), bytes.size());
        const int gw = gridwidth(set), gh = gridheight(set);
        int wrong = 0, points = 0;
        for (int r = 0; r < 16; r++)
            for (int col = 0; col < 32; col++) {
                const std::vector<int> l = looks(s.cells[static_cast<std::size_t>(r) * 32 + col], set);
                for (int gy = 0; gy < gh; gy++)
                    for (int gx = 0; gx < gw; gx++, points++) {
                        // 2 x 3 pixels a cell: a sextant point is one pixel; a quadrant point, 1 x 1.5.
                        const int x = (col * gw + gx) * 64 / (32 * gw), y = (r * gh + gy) * 48 / (16 * gh);
                        // l runs row by row like the pattern bits, hence gy * gw + gx.
                        wrong += l[static_cast<std::size_t>(gy * gw + gx)] != static_cast<int>(palette[m.at(x, y)]);
                    }
            }
        if (set == symbolset::sextants) {
            EXPECT_EQ(wrong, 0);  // two colours a cell hold these exactly
        } else {
            // A quadrant point covers one and a half pixel rows, so at edges the pixel looked at
            // may not be the colour chosen. Of the 2048 points fewer than 102 may differ.
            EXPECT_LT(wrong, points / 20);
        }
    }
}

}  // namespace
}  // namespace velmora
