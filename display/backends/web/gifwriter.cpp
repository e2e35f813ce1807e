// gifwriter.cpp: the GIF writing the page's movie calls (giflib/gif_lib.h),
// for the web page, which has no giflib. The same calls give the same bytes
// as giflib's writer, so the page's GIF is the program's.
//
// The file: "GIF89a", the screen (its size, the colour table's size, the
// background colour) and its colour table, then blocks: an extension is '!',
// its code and sub-blocks (a length byte, at most 255 bytes), ended by an
// empty one; an image is ',', its rectangle, a packed byte, then its pixels
// LZW-coded in sub-blocks; ';' ends the file.
//
// LZW, as GIF has it: with b bits a pixel (at least 2), codes 0 .. 2^b - 1
// are the pixels themselves, 2^b is "clear" and 2^b + 1 "end"; each new code
// from 2^b + 2 up names a string of pixels seen before plus one pixel. The
// coder holds the longest string it can name (`current`); at each pixel,
// if that string plus the pixel has a code it becomes the current string,
// else the current string's code is written, the string plus the pixel gets
// the next code, and the pixel alone starts the next string. Codes are
// written least significant bit first, b + 1 bits wide at first, one bit
// wider each time the next code to give no longer fits, up to 12 bits: when
// code 4095 would be given, "clear" is written instead and the table starts
// again. Each image begins with "clear" and ends with the current string's
// code, then "end". The table is an array: child[code][pixel] is the code
// of that string plus that pixel, 0 for none (no string's code is 0 but a
// pixel's, which is never a child).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "display/backends/web/giflib/gif_lib.h"

namespace velmora {

namespace {

constexpr int largestcode = 4095;  // GIF's codes are at most 12 bits

}  // namespace

struct GifWriter {
    OutputFunc write = nullptr;
    bool gif89 = false;
    bool screen = false;           // the screen is written
    int colourbits = 0;            // of the screen's colour table; 0: none
    long pixelsleft = 0;           // of the image being written
    // The coder, for the image being written.
    int bits = 0, clear = 0, end = 0;
    int next = 0;                  // the code the next new string gets
    int width = 0, limit = 0;      // bits a code, and the first code that needs more
    int current = -1;              // the code of the string held; -1: none yet
    uint32_t accumulator = 0;      // bits not yet a whole byte
    int held = 0;                  // how many
    GifByteType block[256] = {};   // the sub-block being filled: its length, then its bytes
    std::vector<uint16_t> child;
};

namespace {

bool put(GifFileType* file, const void* bytes, int count) {
    if (count == 0 || file->Private->write(file, static_cast<const GifByteType*>(bytes), count) == count) return true;
    file->Error = E_GIF_ERR_WRITE_FAILED;
    return false;
}

bool putbyte(GifFileType* file, int byte) {
    const GifByteType b = static_cast<GifByteType>(byte);
    return put(file, &b, 1);
}

bool putword(GifFileType* file, int word) {
    const GifByteType w[2] = {static_cast<GifByteType>(word), static_cast<GifByteType>(word >> 8)};
    return put(file, w, 2);
}

int bitsfor(int colours) {
    int bits = 1;
    while ((1 << bits) < colours) bits++;
    return bits;
}

bool putcolours(GifFileType* file, const ColorMapObject* map) {
    for (int i = 0; i < map->ColorCount; i++) {
        const GifColorType& c = map->Colors[i];
        const GifByteType rgb[3] = {c.Red, c.Green, c.Blue};
        if (!put(file, rgb, 3)) return false;
    }
    return true;
}

// One byte of codes into the sub-block, which goes out when full.
bool codebyte(GifFileType* file, int byte) {
    GifWriter& w = *file->Private;
    if (w.block[0] == 255) {
        if (!put(file, w.block, 256)) return false;
        w.block[0] = 0;
    }
    w.block[++w.block[0]] = static_cast<GifByteType>(byte);
    return true;
}

bool putcode(GifFileType* file, int code) {
    GifWriter& w = *file->Private;
    w.accumulator |= static_cast<uint32_t>(code) << w.held;
    w.held += w.width;
    bool ok = true;
    for (; w.held >= 8; w.held -= 8, w.accumulator >>= 8) ok = codebyte(file, w.accumulator & 0xff) && ok;
    // The next code no longer fits: wider codes from here on.
    if (w.next >= w.limit) w.limit = 1 << ++w.width;
    return ok;
}

// The last bits, the sub-block and the empty one that ends the image.
bool flushcodes(GifFileType* file) {
    GifWriter& w = *file->Private;
    bool ok = true;
    for (; w.held > 0; w.held -= 8, w.accumulator >>= 8) ok = codebyte(file, w.accumulator & 0xff) && ok;
    w.held = 0;
    w.accumulator = 0;
    if (w.block[0] && !put(file, w.block, w.block[0] + 1)) ok = false;
    w.block[0] = 0;
    return putbyte(file, 0) && ok;
}

void cleartable(GifWriter& w) {
    w.next = w.end + 1;
    w.width = w.bits + 1;
    w.limit = 1 << w.width;
    std::fill(w.child.begin(), w.child.end(), 0);
}

bool startcoding(GifFileType* file, int bits) {
    GifWriter& w = *file->Private;
    w.bits = bits < 2 ? 2 : bits;
    w.clear = 1 << w.bits;
    w.end = w.clear + 1;
    w.current = -1;
    w.accumulator = 0;
    w.held = 0;
    w.block[0] = 0;
    w.child.assign(static_cast<std::size_t>(largestcode + 1) << w.bits, 0);
    cleartable(w);
    return putbyte(file, w.bits) && putcode(file, w.clear);
}

bool code(GifFileType* file, const GifPixelType* line, int count) {
    GifWriter& w = *file->Private;
    const int mask = w.clear - 1;
    int i = 0;
    if (w.current < 0) w.current = line[i++] & mask;
    for (; i < count; i++) {
        const int pixel = line[i] & mask;
        uint16_t& longer = w.child[(static_cast<std::size_t>(w.current) << w.bits) + pixel];
        if (longer) {
            w.current = longer;
            continue;
        }
        if (!putcode(file, w.current)) return false;
        w.current = pixel;
        if (w.next >= largestcode) {
            if (!putcode(file, w.clear)) return false;
            cleartable(w);
        } else {
            longer = static_cast<uint16_t>(w.next++);
        }
    }
    if (w.pixelsleft > 0) return true;
    return putcode(file, w.current) && putcode(file, w.end) && flushcodes(file);
}

int failed(GifFileType* file, int error) {
    file->Error = error;
    return GIF_ERROR;
}

}  // namespace

GifFileType* EGifOpen(void* userData, OutputFunc writeFunc, int* error) {
    auto* file = new (std::nothrow) GifFileType{0, userData, new (std::nothrow) GifWriter};
    if (!file || !file->Private) {
        if (file) delete file;
        if (error) *error = E_GIF_ERR_NOT_ENOUGH_MEM;
        return nullptr;
    }
    file->Private->write = writeFunc;
    return file;
}

void EGifSetGifVersion(GifFileType* file, bool gif89) { file->Private->gif89 = gif89; }

int EGifPutScreenDesc(GifFileType* file, int width, int height, int colorRes, int backGround,
                      const ColorMapObject* colorMap) {
    GifWriter& w = *file->Private;
    if (w.screen) return failed(file, E_GIF_ERR_HAS_SCRN_DSCR);
    const int packed = (colorMap ? 0x80 | (colorMap->BitsPerPixel - 1) | (colorMap->SortFlag ? 0x08 : 0) : 0x07) |
                       (colorRes - 1) << 4;
    const GifByteType rest[3] = {static_cast<GifByteType>(packed), static_cast<GifByteType>(backGround), 0};
    if (!put(file, w.gif89 ? "GIF89a" : "GIF87a", 6) || !putword(file, width) || !putword(file, height) ||
        !put(file, rest, 3) || (colorMap && !putcolours(file, colorMap)))
        return GIF_ERROR;
    w.colourbits = colorMap ? colorMap->BitsPerPixel : 0;
    w.screen = true;
    return GIF_OK;
}

int EGifPutExtension(GifFileType* file, int extCode, int extLen, const void* extension) {
    const GifByteType head[3] = {'!', static_cast<GifByteType>(extCode), static_cast<GifByteType>(extLen)};
    return put(file, head, 3) && put(file, extension, extLen) && putbyte(file, 0) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionLeader(GifFileType* file, int extCode) {
    const GifByteType head[2] = {'!', static_cast<GifByteType>(extCode)};
    return put(file, head, 2) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionBlock(GifFileType* file, int extLen, const void* extension) {
    return putbyte(file, extLen) && put(file, extension, extLen) ? GIF_OK : GIF_ERROR;
}

int EGifPutExtensionTrailer(GifFileType* file) { return putbyte(file, 0) ? GIF_OK : GIF_ERROR; }

int EGifPutImageDesc(GifFileType* file, int left, int top, int width, int height, bool interlace,
                     const ColorMapObject* colorMap) {
    GifWriter& w = *file->Private;
    if (w.pixelsleft > 0) return failed(file, E_GIF_ERR_HAS_IMAG_DSCR);
    const int packed = (colorMap ? 0x80 | (colorMap->BitsPerPixel - 1) : 0) | (interlace ? 0x40 : 0);
    if (!putbyte(file, ',') || !putword(file, left) || !putword(file, top) || !putword(file, width) ||
        !putword(file, height) || !putbyte(file, packed) || (colorMap && !putcolours(file, colorMap)))
        return GIF_ERROR;
    const int bits = colorMap ? colorMap->BitsPerPixel : w.colourbits;
    if (!bits) return failed(file, E_GIF_ERR_NO_COLOR_MAP);
    w.pixelsleft = static_cast<long>(width) * height;
    return startcoding(file, bits) ? GIF_OK : GIF_ERROR;
}

int EGifPutLine(GifFileType* file, GifPixelType* line, int lineLen) {
    GifWriter& w = *file->Private;
    if (w.pixelsleft < lineLen || lineLen <= 0) return failed(file, E_GIF_ERR_DATA_TOO_BIG);
    w.pixelsleft -= lineLen;
    return code(file, line, lineLen) ? GIF_OK : GIF_ERROR;
}

int EGifCloseFile(GifFileType* file, int* errorCode) {
    if (!file) return GIF_ERROR;
    const bool ok = putbyte(file, ';');
    const int error = ok ? E_GIF_SUCCEEDED : file->Error;
    delete file->Private;
    delete file;
    if (errorCode) *errorCode = error;
    return ok ? GIF_OK : GIF_ERROR;
}

std::size_t EGifGCBToExtension(const GraphicsControlBlock* control, GifByteType* extension) {
    extension[0] = static_cast<GifByteType>((control->TransparentColor == NO_TRANSPARENT_COLOR ? 0 : 1) |
                                            (control->UserInputFlag ? 2 : 0) | (control->DisposalMode & 7) << 2);
    extension[1] = static_cast<GifByteType>(control->DelayTime);
    extension[2] = static_cast<GifByteType>(control->DelayTime >> 8);
    extension[3] = static_cast<GifByteType>(control->TransparentColor);
    return 4;
}

ColorMapObject* GifMakeMapObject(int colorCount, const GifColorType* colorMap) {
    if (colorCount <= 0 || (colorCount & (colorCount - 1)) != 0) return nullptr;  // a power of two
    auto* map = new (std::nothrow) ColorMapObject{colorCount, bitsfor(colorCount), false,
                                                  new (std::nothrow) GifColorType[colorCount]()};
    if (map && map->Colors && colorMap) std::memcpy(map->Colors, colorMap, sizeof *colorMap * colorCount);
    if (map && !map->Colors) {
        delete map;
        return nullptr;
    }
    return map;
}

void GifFreeMapObject(ColorMapObject* object) {
    if (!object) return;
    delete[] object->Colors;
    delete object;
}

const char* GifErrorString(int errorCode) {
    switch (errorCode) {
        case E_GIF_ERR_WRITE_FAILED: return "failed to write to the given file";
        case E_GIF_ERR_HAS_SCRN_DSCR: return "screen descriptor has already been set";
        case E_GIF_ERR_HAS_IMAG_DSCR: return "image descriptor is still active";
        case E_GIF_ERR_NO_COLOR_MAP: return "neither global nor local color map";
        case E_GIF_ERR_DATA_TOO_BIG: return "number of pixels bigger than width * height";
        case E_GIF_ERR_NOT_ENOUGH_MEM: return "failed to allocate required memory";
        default: return "unknown GIF error";
    }
}

}  // namespace velmora
