// lettertool.h: runs velmora-letters as a user would, and reads what it wrote.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace velmora::testing {

// Runs velmora-letters with the arguments in `cwd` (a fresh scratch folder
// when empty), fontconfig seeing only the tests' fonts (testfontconfig()).
runresult runletters(const std::vector<std::string>& args, const std::string& cwd = "");

// FONTCONFIG_FILE=... for a configuration of its own, made once a test
// program, whatever fonts the machine has: it finds only the fonts of
// testfaces and testfamilies, linked into a folder of its own, takes DejaVu Sans for
// sans-serif and for a family not installed, DejaVu Serif for serif, and
// makes the slant and the bold a face lacks as fontconfig's own
// configuration does (a matrix, emboldening).
std::string testfontconfig();

// A face of the system's fonts found by family and style (any of the names
// fontconfig gives a face), and by format where one is given ("Type 1",
// "CFF", "TrueType"), through a font configuration of the tests' own that
// reads the system's font folders, whatever the files are called: its
// file, and the face or a variable font's named instance (top 16 bits) of
// it. Found is false when no installed face answers to all of them.
struct systemface {
    bool found = false;
    std::string path;
    long index = 0;
    // The file as velmora-letters takes it: "FILE", or "FILE:N" for another face.
    std::string name() const;
};
systemface systemfont(const std::string& family, const std::string& style, const std::string& format = "");

// The system's faces the tests take (Debian packages fonts-dejavu-core and
// fonts-urw-base35), found by systemfont(): DejaVu Sans and Serif, upright
// and bold; URW Gothic Book alone of its family, for the slant and bold
// made for it; Standard Symbols PS, whose A to Z are Greek; the dingbats
// D050000L (these three as OpenType CFF files, of the formats the package
// holds them in); the variable font variablefont(); and the crafted thin
// face whose weight class is 250 (tests/fonts/make-test-fonts.py).
// And every face of these families, where installed (fonts-lato,
// fonts-roboto-unhinted): many styles, some named by no word fontconfig
// knows (Lato Hairline), some fontconfig takes another word for (Lato
// Heavy, Roboto's lack of a semibold).
extern const std::vector<const char*> testfamilies;

// Every face of a family among the system's fonts, one a style.
std::vector<systemface> systemfamily(const std::string& family);

struct wantedface {
    const char* family;
    const char* style;
    const char* format;
};
extern const std::vector<wantedface> testfaces;

// filesin(folder) as a list: the names, "." and ".." left out, sorted.
std::vector<std::string> folderentries(const std::string& folder);

// Fonts made for the tests (tests/fonts/make-test-fonts.py tells how):
// DejaVu Sans with the capitals A to M, P to W and Y only (no N, O, X, Z); a
// font whose capitals are each a cross of two overlapping bars; and one whose
// Q encloses nothing.
std::string partialfont();
std::string overlappingfont();
std::string flatcapitalfont();

// Crafted fonts (tests/fonts/make-test-fonts.py): a collection of two faces,
// the crossed bars and squares; squares reached only through a symbol
// character map; and a variable font of bars with the named instances Thin
// and Black.
std::string twofacesfont();
std::string symbolmapfont();
std::string variablefont();

// A bitmap-only font (BDF) with all capitals, written into `folder`; its path.
std::string writebitmapfont(const std::string& folder);

}  // namespace velmora::testing
