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
// program, whatever fonts the machine has: it finds only the fonts in
// testfonts, linked into a folder of its own, takes DejaVu Sans for
// sans-serif and for a family not installed, DejaVu Serif for serif, and
// makes the slant and the bold a face lacks as fontconfig's own
// configuration does (a matrix, emboldening).
std::string testfontconfig();

// The system's font files the tests take (Debian packages fonts-dejavu-core,
// fonts-cantarell, fonts-urw-base35): DejaVu Sans and Serif, upright and
// bold; Cantarell upright only, for the slant and bold made for it; Standard
// Symbols PS, whose A to Z are Greek; the dingbats D050000L; and the
// variable font variablefont(); and the crafted thin face whose weight class
// is 250 (tests/fonts/make-test-fonts.py).
extern const std::vector<std::string> testfonts;

// The names in a folder, "." and ".." left out, sorted.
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
