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

// A font of the capitals A to M, P to W and Y only (no N, O, X, Z): DejaVu
// Sans cut down with fontTools' subsetter
// (`python3 -m fontTools.subset DejaVuSans.ttf --unicodes=U+41-4D,U+50-57,U+59 --no-hinting`).
std::string partialfont();

// A bitmap-only font (BDF) with all capitals, written into `folder`; its path.
std::string writebitmapfont(const std::string& folder);

}  // namespace velmora::testing
