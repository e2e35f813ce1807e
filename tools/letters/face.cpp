// Opening a face and fitting its capitals to letter units.
#include "tools/letters/face.h"

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/letters/freetypewords.h"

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

// The slant and emboldening of a face, kept in its generic field.
struct synthetic {
    bool transform = false;
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    FT_Pos embolden = 0;  // font units
};

void forgetsynthetic(void* face) { delete static_cast<synthetic*>(static_cast<FT_Face>(face)->generic.data); }

FT_Fixed fixed(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536)); }

// A glyph name that stands for the capital: "A", "A.alt", "A_", "uni0041", "u0041".
bool namesthecapital(const std::string& name, unsigned code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", code);
    const std::string letter(1, static_cast<char>(code));
    return name == letter || (name.size() > 1 && name[0] == letter[0] && (name[1] == '.' || name[1] == '_')) ||
           name.rfind(std::string("uni") + hex, 0) == 0 || name.rfind(std::string("u") + hex, 0) == 0;
}

// A name that says nothing of what the glyph is: "glyph36", "gid36", "cid00036", ".notdef".
bool meaningless(const std::string& name) {
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) digits--;
    const std::string stem = name.substr(0, digits);
    return name.empty() || name == ".notdef" ||
           (digits < name.size() && (stem == "glyph" || stem == "gid" || stem == "cid" || stem == "g" || stem == "index"));
}

// The first bytes of the file ("" when it cannot be read).
std::string filestart(const std::string& path, size_t count) {
    std::string start(count, '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    start.resize(std::fread(start.data(), 1, count, f));
    std::fclose(f);
    return start;
}

// Whether the file is Adobe font metrics (AFM): "StartFontMetrics" first.
bool metricsonly(const std::string& path) { return filestart(path, 16) == "StartFontMetrics"; }

// What an AFM file is, and the outline file beside it (the same name ending
// as a Type 1 font does) where there is one.
std::string metricsfile(const std::string& path) {
    const std::string said = path + " holds a Type 1 font's metrics (AFM) only, no outlines to take letters from";
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    for (const char* ending : {".pfb", ".pfa", ".t1", ".PFB", ".PFA"}) {
        struct stat st;
        if (stat((stem + ending).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return said + ": its outlines are in " + stem + ending + ", give that file";
    }
    return said + ": give its outline file (.pfb, .pfa or .t1)";
}

// Whether the file starts as a TrueType or OpenType font, or a collection of them.
bool sfntstart(const std::string& path) {
    const std::string start = filestart(path, 4);
    return start == std::string("\0\1\0\0", 4) || start == "OTTO" || start == "true" || start == "ttcf" ||
           start == "typ1";
}

// Why FreeType knows no format for the file.
std::string unknownformat(const std::string& path, FT_Error e) {
    if (metricsonly(path)) return metricsfile(path);
    if (sfntstart(path))
        return path + " cannot be read as a font: it starts as an OpenType or TrueType font but is damaged or cut "
                      "short (" + freetypewords(e) + ")";
    return path + " is not a font file (FreeType knows no such format)";
}

// Errors of a file whose structure FreeType finds broken.
bool damage(FT_Error e) {
    const int code = FT_ERROR_BASE(e);
    return code == FT_Err_Invalid_File_Format || code == FT_Err_Invalid_Table || code == FT_Err_Invalid_Offset ||
           code == FT_Err_Array_Too_Large ||
           (code >= FT_Err_Invalid_Stream_Seek && code <= FT_Err_Invalid_Frame_Read) ||
           (code >= FT_Err_Table_Missing && code <= FT_Err_Invalid_Post_Table) ||
           code == FT_Err_Corrupted_Font_Header || code == FT_Err_Corrupted_Font_Glyphs;
}

}  // namespace

bool loadoutline(FT_Face face, unsigned code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (glyph == 0) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points <= 2) return false;
    if (const synthetic* s = static_cast<const synthetic*>(face->generic.data)) {
        if (s->embolden && FT_Outline_EmboldenXY(&face->glyph->outline, s->embolden, s->embolden)) return false;
        if (s->transform) FT_Outline_Transform(&face->glyph->outline, &s->matrix);
    }
    return true;
}

std::string refusal(FT_Face face, unsigned code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    const FT_Error e = glyph ? FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) : 0;
    if (!e) return "";
    // What FreeType's TrueType loader says of a glyph of thousands of contours
    // (4,096 here, where 3,969 load).
    if (FT_ERROR_BASE(e) == FT_Err_Invalid_Outline)
        return "its glyph holds more contours or points than FreeType takes, or is damaged (" + freetypewords(e) + ")";
    return freetypewords(e);
}

std::string notlatin(FT_Face face) {
    if (!face->charmap) {
        for (int n = 0; n < face->num_charmaps; n++)
            if (face->charmaps[n]->encoding == FT_ENCODING_MS_SYMBOL)
                return "its character map is a symbol font's, with no Latin letters";
        return "";  // no capital is reached: said as letters missing
    }
    if (!FT_HAS_GLYPH_NAMES(face)) return "";
    int named = 0, others = 0;
    std::string seen;
    for (unsigned code = 'A'; code <= 'Z'; code++) {
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        char name[64] = "";
        if (glyph == 0 || FT_Get_Glyph_Name(face, glyph, name, sizeof name) || meaningless(name)) continue;
        named++;
        if (namesthecapital(name, code)) continue;
        if (others++ < 3) seen += std::string(seen.empty() ? "" : ", ") + static_cast<char>(code) + " is \"" + name + "\"";
    }
    if (named == 0 || 2 * others < named) return "";
    return "its glyph names are not the Latin capitals' (" + seen + (others > 3 ? ", ..." : "") + ")";
}

std::string instancename(FT_Face face) {
    return (face->face_index >> 16) > 0 && face->style_name ? face->style_name : "";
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
    // A file the user may not read is said so, with the system's reason.
    const int fd = open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = file.path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    close(fd);
    // A face the file has (the top bits name an instance, checked by FreeType).
    FT_Face probe = nullptr;
    if (FT_New_Face(opened->library, file.path.c_str(), -(file.index & 0xFFFF), &probe) == 0) {
        const long faces = probe->num_faces;
        FT_Done_Face(probe);
        if ((file.index & 0xFFFF) >= faces) {
            *error = file.path + " holds " + std::to_string(faces) + (faces == 1 ? " face" : " faces") + " (0 to " +
                     std::to_string(faces - 1) + "), no face " + std::to_string(file.index & 0xFFFF);
            return false;
        }
    }
    const FT_Error e = FT_New_Face(opened->library, file.path.c_str(), file.index, &opened->face);
    if (e == FT_Err_Unknown_File_Format) {
        *error = unknownformat(file.path, e);
        return false;
    }
    if (e) {
        *error = file.path + " cannot be read as a font: " +
                 (damage(e) ? "it is damaged or cut short: " : "") + freetypewords(e);
        return false;
    }
    if (!FT_IS_SCALABLE(opened->face)) {
        *error = file.path + " is a bitmap-only font: it has no outlines to take letters from";
        return false;
    }
    if (file.xx != 1 || file.xy != 0 || file.yx != 0 || file.yy != 1 || file.embolden) {
        synthetic* s = new synthetic;
        s->transform = file.xx != 1 || file.xy != 0 || file.yx != 0 || file.yy != 1;
        s->matrix = {fixed(file.xx), fixed(file.xy), fixed(file.yx), fixed(file.yy)};
        // As FreeType emboldens a glyph: by a 24th of the em.
        s->embolden = file.embolden ? opened->face->units_per_EM / 24 : 0;
        opened->face->generic = {s, forgetsynthetic};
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
