// alphabet: draws every letter of a letter shape file upright on one sheet,
// as the program draws it in its start view (no turn, depth 0), 13 letters a
// row, and writes the sheet as a PNG.
//
//   alphabet [letters.dat [docs/alphabet.png [zoom]]]
//
// zoom is pixels per world unit (1 by default); the cells grow with it, and
// the sheet is never smaller than the 640 x 480 screen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shapes/letters.h"
#include "shapes/sheet.h"

using namespace velmora;

namespace {

bool writefile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const char* inpath = argc > 1 ? argv[1] : "letters.dat";
    const char* outpath = argc > 2 ? argv[2] : "docs/alphabet.png";
    const float zoom = argc > 3 ? std::strtof(argv[3], nullptr) : 1.0f;
    if (!(zoom > 0.0f && zoom <= 20.0f)) {
        std::fprintf(stderr, "alphabet: zoom must lie in (0, 20]\n");
        return 2;
    }

    std::FILE* file = std::fopen(inpath, "rb");
    if (!file) {
        std::fprintf(stderr, "alphabet: cannot open %s\n", inpath);
        return 1;
    }
    textfile input{file, false};
    const letter* first = loadletters(&input);
    std::fclose(file);
    if (!first) {
        std::fprintf(stderr, "alphabet: %s holds no letter list\n", inpath);
        return 1;
    }

    if (!writefile(outpath, alphabetsheet(first, zoom))) {
        std::fprintf(stderr, "alphabet: cannot write %s\n", outpath);
        return 1;
    }
    return 0;
}
