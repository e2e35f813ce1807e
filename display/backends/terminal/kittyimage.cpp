/*
 * Turns a picture of palette indices into one string of terminal escapes. encodekitty drives it:
 * encodepicturepng packs the pixels into a PNG in memory, base64 makes text of that, and the text
 * is cut into pieces, with deletekitty's escape appended when an older picture is to go. Nothing
 * is written to the terminal here and no state is kept between calls, so the caller keeps track of
 * the ids.
 */
#include "display/backends/terminal/kittyimage.h"

#include <zlib.h>

#include <algorithm>

namespace velmora {

namespace {

void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, but the CRC covers type and data, so start is taken after the
// length is written.
void chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(out->size() - start))));
}

}  // namespace

std::vector<uint8_t> encodepicturepng(const uint8_t* pixels, int width, int height, const uint32_t* palette) {
    int index[16], used = 0;
    std::vector<uint8_t> plte;
    bool present[16] = {};
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; i++) present[pixels[i] & 15] = true;
    // Renumbers the colours that occur from 0 up, so the depth depends on how many there are and
    // not on how high their indices lie: 0, 7 and 12 become 0, 1 and 2, at two bits a pixel.
    for (int c = 0; c < 16; c++) {
        index[c] = 0;
        if (!present[c]) continue;
        index[c] = used++;
        for (int shift = 16; shift >= 0; shift -= 8) plte.push_back(static_cast<uint8_t>(palette[c] >> shift));
    }
    // Reached only by a picture without pixels: PLTE may not be empty.
    if (used == 0) used = 1, plte = {0, 0, 0};
    const int depth = used <= 2 ? 1 : used <= 4 ? 2 : 4;
    const std::size_t rowbytes = (static_cast<std::size_t>(width) * depth + 7) / 8;

    // above starts as zeros, which is what PNG's "up" filter takes for the row before the first.
    std::vector<uint8_t> rows, row(rowbytes), above(rowbytes);
    rows.reserve((rowbytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; y++) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* p = pixels + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; x++) {
            const std::size_t bit = static_cast<std::size_t>(x) * depth;
            // The leftmost pixel takes the highest bits. At depth 2, x = 5 gives bit 10: byte 1,
            // shifted left by 8 - 2 - 2 = 4.
            row[bit / 8] |= static_cast<uint8_t>(index[p[x] & 15] << (8 - depth - bit % 8));
        }
        rows.push_back(2);  // up
        for (std::size_t i = 0; i < rowbytes; i++) rows.push_back(static_cast<uint8_t>(row[i] - above[i]));
        // Keeps the unfiltered row for the next difference; the buffer got in exchange is stale
        // and is cleared at the top of the loop.
        row.swap(above);
    }
    uLongf packedsize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(packedsize);
    compress2(packed.data(), &packedsize, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(packedsize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(&ihdr, static_cast<uint32_t>(width));
    put32(&ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), 3, 0, 0, 0});
    chunk(&png, "IHDR", ihdr);
    chunk(&png, "PLTE", plte);
    chunk(&png, "IDAT", packed);
    chunk(&png, "IEND", {});
    return png;
}

std::string base64(const uint8_t* bytes, std::size_t count) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        // Bytes past the end count as zero and their digits become '='. The single byte 0x4D gives
        // 19, 16 and two pads: "TQ==".
        const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | (i + 1 < count ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < count ? bytes[i + 2] : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < count ? digits[v >> 6 & 63] : '=';
        out += i + 2 < count ? digits[v & 63] : '=';
    }
    return out;
}

std::string encodekitty(const uint8_t* pixels, int width, int height, const uint32_t* palette, int id,
                        int previous) {
    const std::vector<uint8_t> png = encodepicturepng(pixels, width, height, palette);
    const std::string data = base64(png.data(), png.size());
    constexpr std::size_t piece = 4096;
    std::string out;
    // 4096 is a multiple of 4, so no base64 group is split. 10000 characters go as 4096, 4096 and
    // 1808; exactly 8192 go as two pieces, with no empty one after.
    for (std::size_t at = 0; at < data.size() || at == 0; at += piece) {
        const bool last = at + piece >= data.size();
        out += "\x1b_G";
        if (at == 0) out += "a=T,f=100,q=2,C=1,i=" + std::to_string(id) + ",";
        out += last ? "m=0;" : "m=1;";
        out.append(data, at, piece);
        out += "\x1b\\";
    }
    if (previous) out += deletekitty(previous);
    return out;
}

std::string deletekitty(int id) { return "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(id) + "\x1b\\"; }

}  // namespace velmora
