// PNG files: our own written and read back, and files made here by hand with
// every row filter and colour type the reader takes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/png.h"

using namespace velmora;

namespace {

// Checks the PNG encoder and decoder against each other, then the decoder against files whose
// bytes are put together here. The round trips alone would miss a mistake that both sides share,
// so handmade filters, compresses and wraps raw bytes itself, using chunk and paeth, and the
// decoded pixels are compared with those raw bytes. The last test feeds damaged files and expects
// a refusal with a reason.
TEST(Png, PaletteRoundTrip) {
    // 7 x 5 indices in rows 9 bytes apart.
    std::vector<uint8_t> indices(9 * 5, 0xEE);
    // The last two bytes of each 9-byte row stay 0xEE, an index far past the 16 colours, so an
    // encoder that ignored the stride would not pass unnoticed.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++) indices[y * 9 + x] = static_cast<uint8_t>((x * 3 + y * 5) % 16);
    rgbimage back;
    std::string why;
    ASSERT_TRUE(decodepng(encodepalettepng(indices.data(), 7, 5, 9, palette, 16), &back, &why)) << why;
    ASSERT_EQ(back.width, 7);
    ASSERT_EQ(back.height, 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++) EXPECT_EQ(back.pixels[y * 7 + x], palette[(x * 3 + y * 5) % 16]) << x << "," << y;
}

TEST(Png, RgbRoundTrip) {
    rgbimage image;
    image.width = 3;
    image.height = 2;
    image.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    rgbimage back;
    std::string why;
    ASSERT_TRUE(decodepng(encodergbpng(image), &back, &why)) << why;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);
}

// A PNG put together here, rows filtered by the book.
void chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    // PNG numbers are big-endian: a length of 13 goes out as 0, 0, 0, 13.
    auto put = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
    };
    put(static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so these two are joined first.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    put(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Ties go to a, then b, then c, and a decoder must break them the same way. With a = 6, b = 12, c
// = 10, p is 8 and the distances are 2, 4 and 2, so a wins over c.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// raw: height rows of width * bpp bytes; row y uses filter filters[y % 5].
std::vector<uint8_t> handmade(int width, int height, int colourtype, int bpp, const std::vector<uint8_t>& raw,
                              const std::vector<uint8_t>& plte, const int* filters) {
    const int rowbytes = width * bpp;
    std::vector<uint8_t> filtered;
    for (int y = 0; y < height; y++) {
        const int f = filters[y % 5];
        filtered.push_back(static_cast<uint8_t>(f));
        for (int i = 0; i < rowbytes; i++) {
            const int x = raw[y * rowbytes + i];
            // Neighbours come from the unfiltered bytes, which is what a decoder has already
            // restored at this point. Those left of the row or above the picture count as 0.
            const int a = i >= bpp ? raw[y * rowbytes + i - bpp] : 0;
            const int b = y > 0 ? raw[(y - 1) * rowbytes + i] : 0;
            const int c = y > 0 && i >= bpp ? raw[(y - 1) * rowbytes + i - bpp] : 0;
            const int predicted = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
            // The difference wraps modulo 256: 5 less a prediction of 10 is stored as 251, and
            // adding 10 back gives 5.
            filtered.push_back(static_cast<uint8_t>(x - predicted));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<uint8_t> packed(size);
    // size goes in as the buffer's capacity and comes out as the length written, hence the resize
    // after it.
    compress2(packed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 9);
    packed.resize(size);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width and height fill only their lowest byte, so neither may exceed 255.
    chunk(&png, "IHDR", {0, 0, 0, static_cast<uint8_t>(width), 0, 0, 0, static_cast<uint8_t>(height), 8,
                         static_cast<uint8_t>(colourtype), 0, 0, 0});
    if (!plte.empty()) chunk(&png, "PLTE", plte);
    // The image data split over two chunks, as writers may do.
    const std::size_t half = packed.size() / 2;
    chunk(&png, "IDAT", std::vector<uint8_t>(packed.begin(), packed.begin() + half));
    chunk(&png, "tEXt", {'a', 0, 'b'});
    chunk(&png, "IDAT", std::vector<uint8_t>(packed.begin() + half, packed.end()));
    chunk(&png, "IEND", {});
    return png;
}

TEST(Png, ReadsEveryFilterAndColourType) {
    const int width = 6, height = 10;  // every filter twice, over a noisy picture
    // Row 0 has no row above it, and these orders give it filters 0, 4 and 3 in turn.
    const int orders[][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 4, 1, 0, 2}};
    struct kind { int colourtype, bpp; } kinds[] = {{2, 3}, {6, 4}, {3, 1}};
    for (const kind k : kinds) {
        for (const auto& order : orders) {
            std::vector<uint8_t> raw(width * height * k.bpp);
            // A fixed seed gives the same picture on every run, so a failure can be repeated.
            uint32_t seed = 12345;
            for (auto& b : raw) {
                seed = seed * 1103515245 + 12345;
                b = static_cast<uint8_t>(seed >> 16);
                // The palette below has four entries, so indices must stay within 0 to 3.
                if (k.colourtype == 3) b &= 3;
            }
            const std::vector<uint8_t> plte = {10, 20, 30, 40, 50, 60, 70, 80, 90, 250, 240, 230};
            rgbimage image;
            std::string why;
            ASSERT_TRUE(decodepng(handmade(width, height, k.colourtype, k.bpp, raw, k.colourtype == 3 ? plte : std::vector<uint8_t>{}, order),
                                  &image, &why))
                << why;
            for (int i = 0; i < width * height; i++) {
                // Index 2 starts at plte[6], giving 70, 80, 90, or 0x46505A. For colour type 6 the
                // fourth byte, alpha, is left out of the expected colour.
                const uint8_t* p = k.colourtype == 3 ? &plte[raw[i] * 3] : &raw[i * k.bpp];
                const uint32_t rgb = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
                ASSERT_EQ(image.pixels[i], rgb) << "colour type " << k.colourtype << ", pixel " << i;
            }
        }
    }
}

TEST(Png, RefusesBrokenFiles) {
    const uint8_t indices[4] = {1, 2, 3, 4};
    const std::vector<uint8_t> good = encodepalettepng(indices, 2, 2, 2, palette, 16);
    // Nothing at all, the signature alone, a cut soon after the 33 bytes of signature and IHDR,
    // and a lost tail.
    std::vector<std::vector<uint8_t>> broken = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 8),
        std::vector<uint8_t>(good.begin(), good.begin() + 40),
        std::vector<uint8_t>(good.begin(), good.end() - 30),
    };
    std::vector<uint8_t> badsignature = good;
    badsignature[1] = 'Q';
    broken.push_back(badsignature);
    const uint8_t outside[4] = {1, 2, 3, 200};  // an index past the palette
    broken.push_back(encodepalettepng(outside, 2, 2, 2, palette, 16));
    for (const auto& bytes : broken) {
        rgbimage image;
        std::string why;
        EXPECT_FALSE(decodepng(bytes, &image, &why)) << bytes.size() << " bytes";
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
