// FreeType's table of error words, made from its own list as its
// documentation shows (fterrors.h read again with the list's macros set).
#include "tools/letters/freetypewords.h"

namespace letters {

namespace {

struct words {
    int code;
    const char* text;
};

#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const words table[] =
#include FT_ERRORS_H

}  // namespace

std::string freetypewords(FT_Error e) {
    const int code = FT_ERROR_BASE(e);
    for (const words* w = table; w->text; w++)
        if (w->code == code) return std::string(w->text) + ", FreeType error " + std::to_string(code);
    return "FreeType error " + std::to_string(code);
}

}  // namespace letters
