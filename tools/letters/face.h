// face.h: a font face opened with FreeType, and where its capitals go in
// letter units.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "tools/letters/fontlookup.h"
#include "tools/letters/shape.h"

namespace letters {

// Owns the FreeType library and one face.
struct fontface {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    fontface() = default;
    fontface(const fontface&) = delete;
    fontface& operator=(const fontface&) = delete;
    ~fontface();
};

// Opens the face, refusing a file FreeType cannot read, a face the file does
// not have and a face without outlines (bitmap only). The slant and
// emboldening the file names are kept with the face, for loadoutline.
bool openface(const fontfile& file, fontface* opened, std::string* error);

// Loads the glyph of `code` into face->glyph in font units, unhinted and
// unscaled, slanted and emboldened as the face was opened; false when the
// face has none, or none that is an outline of 3 points or more.
bool loadoutline(FT_Face face, unsigned code);

// Why FreeType cannot load the glyph of `code` (freetypewords.h), or "" when
// it loads it or the face has none.
std::string refusal(FT_Face face, unsigned code);

// Why the face's A to Z are not the Latin capitals, or "" when they are: a
// symbol font's character map, or glyph names that are other letters' or
// symbols' ("Alpha", "a10").
std::string notlatin(FT_Face face);

// The name of the variable font's named instance the face was opened at, or
// "" for none.
std::string instancename(FT_Face face);

// Font units to letter units for one glyph: x = (fx - middlex) * scale,
// y = (middley - fy) * scale. The scale is the face's; the middle is the
// glyph's own across and the middle of the capital height up.
struct placement {
    double scale, middlex, middley;
    point toletter(double fx, double fy) const { return {(fx - middlex) * scale, (middley - fy) * scale}; }
};

// The scale that makes the face's capitals stand 100 units tall, made
// smaller when that would make its widest capital wider than `widest` units.
double facescale(FT_Face face, double widest = 116);

// The placement of the glyph of `code` at the face's scale.
placement placeglyph(FT_Face face, unsigned code, double scale);

}  // namespace letters
