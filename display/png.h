// png.h: PNG files of our own frames, written and read on zlib.
//
// Written: 8-bit palette images (the screen) and 8-bit RGB images (picture
// differences). Read: 8-bit images of colour type 2 (RGB), 3
// (palette) or 6 (RGBA), not interlaced, any of the five row filters; enough
// for the files we write and for reference pictures in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// A picture as 0xRRGGBB a pixel, row after row (alpha is dropped on reading).
struct rgbimage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// A palette image: one index a pixel, rows `stride` bytes apart, and the
// colours of the palette as 0xRRGGBB (1 to 256 of them).
std::vector<uint8_t> encodepalettepng(const uint8_t* indices, int width, int height, int stride,
                                      const uint32_t* colours, int colourcount);

std::vector<uint8_t> encodergbpng(const rgbimage& image);

// False, with the reason in *why, for a file it cannot read.
bool decodepng(const std::vector<uint8_t>& bytes, rgbimage* image, std::string* why);

}  // namespace velmora
