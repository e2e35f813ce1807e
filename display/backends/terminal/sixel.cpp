/*
 * Builds the image as one string in two passes over the pixels: the first counts each colour, the
 * second writes the bands. The counts decide which colours get a register, which one is the base
 * of each band and which are skipped. Both passes mask a pixel to its low four bits, so they agree
 * on its colour.
 */
#include "display/backends/terminal/sixel.h"

#include <vector>

namespace velmora {

namespace {

void put(std::string* out, int n) { *out += std::to_string(n); }

// `count` times the sixel `bits`.
void run(std::string* out, int bits, int count) {
    const char c = static_cast<char>('?' + bits);
    // A repeat takes at least three characters, as in "!4~", so it is shorter only from four on.
    if (count > 3) {
        *out += '!';
        put(out, count);
        *out += c;
    } else {
        out->append(static_cast<std::size_t>(count), c);
    }
}

// Sixel colour parts run from 0 to 100; the 127 rounds to the nearest: 128 gives 12927 / 255 = 50.
int percent(uint32_t level) { return static_cast<int>((level * 100 + 127) / 255); }

}  // namespace

std::string encodesixel(const uint8_t* pixels, int width, int height, const uint32_t* palette) {
    std::string out = "\x1bP0;1;0q\"1;1;";
    put(&out, width);
    out += ';';
    put(&out, height);
    std::size_t counts[16] = {};
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; i++) counts[pixels[i] & 15]++;
    int common = 0;
    for (int c = 1; c < 16; c++)
        if (counts[c] > counts[common]) common = c;
    int registers[16];
    int used = 0;
    for (int c = 0; c < 16; c++) {
        registers[c] = -1;
        if (!counts[c]) continue;
        // Numbered without gaps: a picture of palette colours 0 and 15 uses registers 0 and 1.
        registers[c] = used++;
        out += '#';
        put(&out, registers[c]);
        out += ";2;";
        put(&out, percent(palette[c] >> 16 & 0xff));
        out += ';';
        put(&out, percent(palette[c] >> 8 & 0xff));
        out += ';';
        put(&out, percent(palette[c] & 0xff));
    }
    std::vector<uint8_t> bits(static_cast<std::size_t>(width));
    for (int band = 0; band < height; band += 6) {
        // A height of 20 leaves 2 rows for the last band: its base mask is 3, so nothing is
        // painted below the picture.
        const int rows = height - band < 6 ? height - band : 6;
        if (band) out += '-';
        out += '#';
        put(&out, registers[common]);
        run(&out, (1 << rows) - 1, width);
        for (int c = 0; c < 16; c++) {
            if (!counts[c] || c == common) continue;
            bool any = false;
            for (int x = 0; x < width; x++) {
                int b = 0;
                for (int r = 0; r < rows; r++)
                    b |= ((pixels[static_cast<std::size_t>(band + r) * width + x] & 15) == c) << r;
                bits[static_cast<std::size_t>(x)] = static_cast<uint8_t>(b);
                any |= b != 0;
            }
            if (!any) continue;
            out += "$#";
            put(&out, registers[c]);
            int last = width;  // drop the empty tail of the band
            while (last > 0 && bits[static_cast<std::size_t>(last - 1)] == 0) last--;
            for (int x = 0; x < last;) {
                int end = x + 1;
                while (end < last && bits[static_cast<std::size_t>(end)] == bits[static_cast<std::size_t>(x)]) end++;
                run(&out, bits[static_cast<std::size_t>(x)], end - x);
                x = end;
            }
        }
    }
    out += "\x1b\\";
    return out;
}

}  // namespace velmora
