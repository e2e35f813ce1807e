// freetypewords.h: what a FreeType error code means, in FreeType's own words.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace letters {

// "broken table, FreeType error 8": FreeType's words for the code (its
// table of them, which it builds in only as an option), and the code.
std::string freetypewords(FT_Error e);

}  // namespace letters
