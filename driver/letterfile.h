// letterfile.h: where the letters come from.
#pragma once

#include <cstdio>

namespace velmora {

// Opens the letter shape file for reading, in text mode: letters.dat in the
// current folder when there is one. Only when there is none at all does the
// program read the letters it comes with: beside an installed program in
// ../share/velmora/, or, for the program in its build folder, the source
// tree's. Null when no file can be opened (errno tells why).
std::FILE* openletters();

}  // namespace velmora
