// gif_lib.h: the part of giflib's writing interface the movie's GIF
// (display/moviegif.cpp) calls, for the web page, which has no giflib:
// the same names, arguments and results, written by gifwriter.cpp beside
// this folder. Declared in the program's namespace, so that a program with
// the real giflib too (a test) holds both without a clash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

using GifByteType = unsigned char;
using GifPixelType = unsigned char;

constexpr int GIF_ERROR = 0, GIF_OK = 1;
constexpr int GRAPHICS_EXT_FUNC_CODE = 0xf9, APPLICATION_EXT_FUNC_CODE = 0xff;
constexpr int DISPOSE_DO_NOT = 1, NO_TRANSPARENT_COLOR = -1;
constexpr int E_GIF_SUCCEEDED = 0, E_GIF_ERR_WRITE_FAILED = 2, E_GIF_ERR_HAS_SCRN_DSCR = 3,
              E_GIF_ERR_HAS_IMAG_DSCR = 4, E_GIF_ERR_NO_COLOR_MAP = 5, E_GIF_ERR_DATA_TOO_BIG = 6,
              E_GIF_ERR_NOT_ENOUGH_MEM = 7;

struct GifColorType {
    GifByteType Red, Green, Blue;
};

struct ColorMapObject {
    int ColorCount;
    int BitsPerPixel;
    bool SortFlag;
    GifColorType* Colors;
};

struct GraphicsControlBlock {
    int DisposalMode;
    bool UserInputFlag;
    int DelayTime;  // hundredths of a second
    int TransparentColor;
};

struct GifWriter;  // the writer's own state (gifwriter.cpp)

struct GifFileType {
    int Error;       // the last failure, E_GIF_ERR_*
    void* UserData;  // the caller's, handed to its output function
    GifWriter* Private;
};

using OutputFunc = int (*)(GifFileType*, const GifByteType*, int);

GifFileType* EGifOpen(void* userData, OutputFunc writeFunc, int* error);
void EGifSetGifVersion(GifFileType* file, bool gif89);
int EGifPutScreenDesc(GifFileType* file, int width, int height, int colorRes, int backGround,
                      const ColorMapObject* colorMap);
int EGifPutExtension(GifFileType* file, int extCode, int extLen, const void* extension);
int EGifPutExtensionLeader(GifFileType* file, int extCode);
int EGifPutExtensionBlock(GifFileType* file, int extLen, const void* extension);
int EGifPutExtensionTrailer(GifFileType* file);
int EGifPutImageDesc(GifFileType* file, int left, int top, int width, int height, bool interlace,
                     const ColorMapObject* colorMap);
int EGifPutLine(GifFileType* file, GifPixelType* line, int lineLen);
int EGifCloseFile(GifFileType* file, int* errorCode);
std::size_t EGifGCBToExtension(const GraphicsControlBlock* control, GifByteType* extension);
ColorMapObject* GifMakeMapObject(int colorCount, const GifColorType* colorMap);
void GifFreeMapObject(ColorMapObject* object);
const char* GifErrorString(int errorCode);

}  // namespace velmora
