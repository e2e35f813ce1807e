// fontlookup.h: which font file a name given by the user stands for.
#pragma once

#include <string>

namespace letters {

struct fontfile {
    std::string path;     // the font file
    int index = 0;        // the face within the file
    std::string family;   // as fontconfig names it (empty for a path given as such)
    std::string style;
};

// FONT is a path to a font file, or else a fontconfig name ("DejaVu
// Sans:bold", "Serif"). fontconfig always answers with some font: a name
// whose family is not the family found is refused, unless the name asks for
// a generic family (serif, sans-serif, monospace...), which stands for
// whatever the system takes for it. On refusal `error` says what was asked
// and which font was offered instead.
bool findfont(const std::string& font, fontfile* found, std::string* error);

}  // namespace letters
