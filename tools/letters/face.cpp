// Opening a face and fitting its capitals to letter units.
#include "tools/letters/face.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>

namespace letters {

namespace {

FT_BBox glyphbox(FT_Face face, unsigned code) {
    FT_BBox box{0, 0, 0, 0};
    if (loadoutline(face, code)) FT_Outline_Get_BBox(&face->glyph->outline, &box);
    return box;
}

// The capital height in font units: the top of H where the face has one,
// else the highest top of its capitals.
double capheight(FT_Face face) {
    if (loadoutline(face, 'H')) return static_cast<double>(glyphbox(face, 'H').yMax);
    FT_Pos top = 0;
    for (unsigned c = 'A'; c <= 'Z'; c++)
        if (loadoutline(face, c)) top = std::max(top, glyphbox(face, c).yMax);
    return static_cast<double>(top);
}

}  // namespace

bool loadoutline(FT_Face face, unsigned code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (glyph == 0) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 2;
}

fontface::~fontface() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
}

bool openface(const fontfile& file, fontface* opened, std::string* error) {
    if (FT_Init_FreeType(&opened->library)) {
        *error = "FreeType does not start";
        return false;
    }
    const FT_Error e = FT_New_Face(opened->library, file.path.c_str(), file.index, &opened->face);
    if (e == FT_Err_Unknown_File_Format) {
        *error = file.path + " is not a font file (FreeType knows no such format)";
        return false;
    }
    if (e) {
        *error = file.path + " cannot be read as a font (FreeType error " + std::to_string(e) + ")";
        return false;
    }
    if (!FT_IS_SCALABLE(opened->face)) {
        *error = file.path + " is a bitmap-only font: it has no outlines to take letters from";
        return false;
    }
    return true;
}

double facescale(FT_Face face, double widest) {
    const double height = capheight(face);
    FT_Pos width = 0;
    for (unsigned c = 'A'; c <= 'Z'; c++) {
        const FT_BBox box = glyphbox(face, c);
        width = std::max(width, box.xMax - box.xMin);
    }
    double scale = height > 0 ? 100.0 / height : 1.0;
    if (width * scale > widest) scale = widest / static_cast<double>(width);
    return scale;
}

placement placeglyph(FT_Face face, unsigned code, double scale) {
    const FT_BBox box = glyphbox(face, code);
    return {scale, (box.xMin + box.xMax) / 2.0, capheight(face) / 2.0};
}

}  // namespace letters
