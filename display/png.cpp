// png.cpp: PNG writing and reading on zlib.
#include "display/png.h"

#include <zlib.h>

#include <cstring>

namespace velmora {

namespace {

// Most significant byte first, as PNG stores its numbers: 640 is written as 0, 0, 2, 128.
void put32(std::vector<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    out->insert(out->end(), b, b + 4);
}

// The caller makes sure that four bytes are there. Each byte is widened before its shift, since a
// first byte of 128 or more would overflow a signed int.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void putchunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, std::size_t size) {
    put32(out, static_cast<uint32_t>(size));
    // Taken after the length field, because the checksum covers the type and the data but not the
    // length.
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    // IEND comes with a null pointer and size 0, and still gets its type and checksum.
    if (size) out->insert(out->end(), data, data + size);
    const uLong crc = crc32(0, out->data() + start, static_cast<uInt>(size + 4));
    put32(out, static_cast<uint32_t>(crc));
}

const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A whole PNG from the header fields, an optional palette and the rows, each
// already led by its filter byte.
std::vector<uint8_t> assemble(int width, int height, uint8_t colourtype, const std::vector<uint8_t>& plte,
                              const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> out(signature, signature + 8);
    std::vector<uint8_t> ihdr;
    put32(&ihdr, static_cast<uint32_t>(width));
    put32(&ihdr, static_cast<uint32_t>(height));
    // Eight bits a sample, the colour type, then compression, filter method and interlacing, all
    // 0. decodepng looks at the first, second and last of these as data[8], data[9] and data[12].
    const uint8_t rest[5] = {8, colourtype, 0, 0, 0};
    ihdr.insert(ihdr.end(), rest, rest + 5);
    putchunk(&out, "IHDR", ihdr.data(), ihdr.size());
    if (!plte.empty()) putchunk(&out, "PLTE", plte.data(), plte.size());
    // The worst-case size going in, the real size after compress2; only that many bytes of
    // `packed` go into the chunk.
    uLongf packedsize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(packedsize);
    compress2(packed.data(), &packedsize, rows.data(), static_cast<uLong>(rows.size()), 6);
    putchunk(&out, "IDAT", packed.data(), packedsize);
    putchunk(&out, "IEND", nullptr, 0);
    return out;
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the estimate is 15, the distances 5, 5 and 0, and the result 15. The tie order must stay, or
// files written by other encoders decode wrongly.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the row filters in place; `rows` holds height rows of 1 + rowbytes.
bool unfilter(std::vector<uint8_t>* rows, int height, std::size_t rowbytes, int bpp, std::string* why) {
    // Null for the first row, whose row above counts as zeros.
    uint8_t* prior = nullptr;
    for (int y = 0; y < height; y++) {
        uint8_t* row = rows->data() + y * (rowbytes + 1);
        const uint8_t filter = row[0];
        uint8_t* cur = row + 1;
        for (std::size_t i = 0; i < rowbytes; i++) {
            // The byte one whole pixel to the left, already restored, so bytes must be handled
            // left to right. With bpp 3 the first three bytes of a row have none and use 0.
            const int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
            const int b = prior ? prior[i] : 0;
            const int c = prior && i >= static_cast<std::size_t>(bpp) ? prior[i - bpp] : 0;
            switch (filter) {
                case 0: break;
                // Sums wrap at 256, as the filters require: 200 + 100 gives 44.
                case 1: cur[i] = static_cast<uint8_t>(cur[i] + a); break;
                case 2: cur[i] = static_cast<uint8_t>(cur[i] + b); break;
                // The average is taken in int, before wrapping: 200 and 100 give 150.
                case 3: cur[i] = static_cast<uint8_t>(cur[i] + (a + b) / 2); break;
                case 4: cur[i] = static_cast<uint8_t>(cur[i] + paeth(a, b, c)); break;
                default: *why = "unknown row filter " + std::to_string(filter); return false;
            }
        }
        // Points at restored bytes, which the next row's filters need; that is why rows go from
        // top to bottom.
        prior = cur;
    }
    return true;
}

}  // namespace

// Colours are 0xRRGGBB, with higher bits dropped. Indices are not compared with colourcount here,
// but decodepng refuses a file with an index outside its palette.
std::vector<uint8_t> encodepalettepng(const uint8_t* indices, int width, int height, int stride,
                                      const uint32_t* colours, int colourcount) {
    std::vector<uint8_t> plte;
    for (int i = 0; i < colourcount; i++) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(colours[i] >> 16), static_cast<uint8_t>(colours[i] >> 8),
                                static_cast<uint8_t>(colours[i])};
        plte.insert(plte.end(), rgb, rgb + 3);
    }
    std::vector<uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(height) * (width + 1));
    for (int y = 0; y < height; y++) {
        // Filter 0: the row follows unchanged.
        rows.push_back(0);
        // stride is the distance between row starts in the source and may exceed width; only width
        // bytes of each row are taken.
        const uint8_t* row = indices + static_cast<std::ptrdiff_t>(y) * stride;
        rows.insert(rows.end(), row, row + width);
    }
    return assemble(width, height, 3, plte, rows);
}

std::vector<uint8_t> encodergbpng(const rgbimage& image) {
    std::vector<uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(image.height) * (3 * image.width + 1));
    for (int y = 0; y < image.height; y++) {
        rows.push_back(0);
        for (int x = 0; x < image.width; x++) {
            // Rows lie one after another without padding, so the pixels must number width times
            // height.
            const uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
            const uint8_t rgb[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                    static_cast<uint8_t>(p)};
            rows.insert(rows.end(), rgb, rgb + 3);
        }
    }
    return assemble(image.width, image.height, 2, {}, rows);
}

bool decodepng(const std::vector<uint8_t>& bytes, rgbimage* image, std::string* why) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) {
        *why = "not a PNG file";
        return false;
    }
    uint32_t width = 0, height = 0;
    int colourtype = -1;
    std::vector<uint32_t> plte;
    std::vector<uint8_t> packed;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        // Twelve bytes are the least a chunk takes: length, type and checksum. `at` never passes
        // the end, so the subtraction cannot wrap. A file without IEND ends up here too.
        if (bytes.size() - at < 12) {
            *why = "the file ends inside a chunk";
            return false;
        }
        const uint32_t size = get32(&bytes[at]);
        const uint8_t* type = &bytes[at + 4];
        // Compared with what is left rather than added to `at`, so a huge size cannot overflow:
        // with 20 bytes left, 8 of data pass and 9 do not.
        if (size > bytes.size() - at - 12) {
            *why = "the file ends inside a chunk";
            return false;
        }
        const uint8_t* data = type + 4;
        // A shorter header would put data[12] outside the chunk. It is passed over like an unknown
        // chunk, and colourtype stays -1 for the test after the loop.
        if (std::memcmp(type, "IHDR", 4) == 0 && size >= 13) {
            width = get32(data);
            height = get32(data + 4);
            colourtype = data[9];
            if (data[8] != 8 || (colourtype != 2 && colourtype != 3 && colourtype != 6) || data[12] != 0) {
                *why = "only 8-bit, not interlaced RGB, palette or RGBA files are read";
                return false;
            }
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // One or two bytes left over at the end form no colour and are ignored.
            for (uint32_t i = 0; i + 3 <= size; i += 3)
                plte.push_back(static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 |
                               data[i + 2]);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The image is one zlib stream that may be cut anywhere between IDAT chunks, so the
            // pieces are joined before unpacking.
            packed.insert(packed.end(), data, data + size);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        }
        at += 12 + size;
    }
    // At most 16384 each way, which keeps the row buffer near 1 GiB even for RGBA and its size
    // within 32 bits.
    if (colourtype < 0 || width == 0 || height == 0 || width > 1 << 14 || height > 1 << 14) {
        *why = "no usable image header";
        return false;
    }
    const int bpp = colourtype == 2 ? 3 : colourtype == 6 ? 4 : 1;
    const std::size_t rowbytes = static_cast<std::size_t>(width) * bpp;
    std::vector<uint8_t> rows(height * (rowbytes + 1));
    uLongf size = static_cast<uLongf>(rows.size());
    // Data too long for the buffer makes uncompress fail; data too short shows in the size. A 2 x
    // 2 RGB image must give exactly 2 * (6 + 1) = 14 bytes.
    if (uncompress(rows.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        size != rows.size()) {
        *why = "the image data does not unpack to the image's size";
        return false;
    }
    if (!unfilter(&rows, static_cast<int>(height), rowbytes, bpp, why)) return false;
    // From here on *image is changed, so a pixel outside the palette returns false with the image
    // partly filled.
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->pixels.resize(static_cast<std::size_t>(width) * height);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* p = rows.data() + y * (rowbytes + 1) + 1;
        for (uint32_t x = 0; x < width; x++, p += bpp) {
            uint32_t rgb;
            if (bpp == 1) {
                // Also catches a palette file without a PLTE chunk, since the palette is then
                // empty.
                if (*p >= plte.size()) {
                    *why = "a pixel outside the palette";
                    return false;
                }
                rgb = plte[*p];
            } else {
                // For RGBA the fourth byte is stepped over, so transparency is lost.
                rgb = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
            }
            image->pixels[static_cast<std::size_t>(y) * width + x] = rgb;
        }
    }
    return true;
}

}  // namespace velmora
