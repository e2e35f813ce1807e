// nopng.cpp: PNG files in a web page: none written by the program. A page
// has no folder for frames (VELMORA_FRAMES is never set there), so the frame
// writer (display/frames.cpp, linked for the frame's SVG the page saves)
// never asks for one; the page packs the PNG it saves itself (save.js).
#include "display/png.h"

namespace velmora {

std::vector<uint8_t> encodepalettepng(const uint8_t*, int, int, int, const uint32_t*, int) { return {}; }

}  // namespace velmora
