// lettertool.h: runs velmora-letters as a user would, and reads what it wrote.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace velmora::testing {

// Runs velmora-letters with the arguments in `cwd` (a fresh scratch folder
// when empty).
runresult runletters(const std::vector<std::string>& args, const std::string& cwd = "");

// The names in a folder, "." and ".." left out, sorted.
std::vector<std::string> folderentries(const std::string& folder);

// Fonts made for the tests (tests/fonts/make-test-fonts.py tells how):
// DejaVu Sans with the capitals A to M, P to W and Y only (no N, O, X, Z); a
// font whose capitals are each a cross of two overlapping bars; and one whose
// Q encloses nothing.
std::string partialfont();
std::string overlappingfont();
std::string flatcapitalfont();

// A bitmap-only font (BDF) with all capitals, written into `folder`; its path.
std::string writebitmapfont(const std::string& folder);

}  // namespace velmora::testing
