/*
 * Checks a drawn picture against a stored PNG by expanding both to RGB and comparing pixel by
 * pixel. The screen overload wraps its pixels as a canvas and joins the same path: read the
 * reference, decode it, compare sizes, then build the difference picture while counting
 * mismatches. Trouble met on the way is gathered into the text of the assertion result rather than
 * thrown.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "display/frames.h"
#include "display/png.h"

namespace velmora::testing {

namespace {

bool readbytes(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A failed write is appended to the caller's message, so the test reports it along with its own
// failure.
bool save(const std::string& path, const std::vector<uint8_t>& bytes, std::ostringstream* message) {
    std::string why;
    if (writewhole(path, bytes.data(), bytes.size(), &why)) return true;
    *message << "; cannot write " << path << ": " << why;
    return false;
}

// Rows are read by stride but packed without padding, so index i is the pixel (i % width, i /
// width). The mask keeps each palette index within 0 to 15.
rgbimage colours(const canvas& picture) {
    rgbimage image;
    image.width = picture.width;
    image.height = picture.height;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            image.pixels.push_back(palette[picture.pixels[y * picture.stride + x] & 15]);
    return image;
}

// Quarters each channel in one shift; the mask drops the bits that slide in from the channel
// above. 0xFF8040 shifts to 0x3FE010 and masks to 0x3F2010.
uint32_t dimmed(uint32_t rgb) { return rgb >> 2 & 0x3F3F3F; }

}  // namespace

::testing::AssertionResult matchesgolden(const canvas& picture, const std::string& name) {
    const std::string base = std::string(VELMORA_GOLDEN_DIR) + "/" + name;
    const std::string expectedpath = base + ".png";
    std::vector<uint8_t> bytes;
    if (!readbytes(expectedpath, &bytes)) {
        const char* update = std::getenv("VELMORA_UPDATE_GOLDEN");
        std::ostringstream message;
        message << "no reference picture " << expectedpath;
        if (update && std::string(update) == "1") {
            if (save(expectedpath, encodepalettepng(picture.pixels, picture.width, picture.height, picture.stride,
                                                    palette, 16),
                     &message))
                message << "; written now: look at it, then run again";
        } else {
            message << " (set VELMORA_UPDATE_GOLDEN=1 to write it)";
        }
        return ::testing::AssertionFailure() << message.str();
    }
    rgbimage expected;
    std::string why;
    if (!decodepng(bytes, &expected, &why))
        return ::testing::AssertionFailure() << "cannot read " << expectedpath << ": " << why;
    const rgbimage actual = colours(picture);
    // The loop below uses one index for both pictures, which is valid only when their sizes agree.
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << expectedpath << " is " << expected.width << "x" << expected.height
                                             << ", the picture " << actual.width << "x" << actual.height;
    rgbimage diff = actual;
    std::ostringstream first;
    long differing = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); i++) {
        const bool same = actual.pixels[i] == expected.pixels[i];
        diff.pixels[i] = same ? dimmed(actual.pixels[i]) : 0xFF0000;
        if (same) continue;
        // All mismatches are counted, but only the first five are spelled out. At width 320, index
        // 645 is reported as (5,2).
        if (differing++ < 5)
            first << " (" << i % actual.width << "," << i / actual.width << "): 0x" << std::hex
                  << actual.pixels[i] << " not 0x" << expected.pixels[i] << std::dec << ";";
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    std::ostringstream message;
    message << differing << " pixels differ from " << expectedpath << ", first:" << first.str();
    // The second file is tried only once the first is written, and both are named only when both
    // exist.
    if (save(base + ".actual.png", encodergbpng(actual), &message) && save(base + ".diff.png", encodergbpng(diff), &message))
        message << " see " << base << ".actual.png and " << base << ".diff.png";
    return ::testing::AssertionFailure() << message.str();
}

::testing::AssertionResult matchesgolden(const screen& s, const std::string& name) {
    // The cast is needed because a canvas holds a writable pointer; the comparison only reads
    // through it. The stride equals the width, as screen rows have no padding.
    canvas c = {const_cast<uint8_t*>(s.pixels), screenwidth, screenheight, screenwidth};
    return matchesgolden(c, name);
}

}  // namespace velmora::testing
