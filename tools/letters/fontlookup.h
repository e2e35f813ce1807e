// fontlookup.h: which font file a name given by the user stands for.
#pragma once

#include <string>

namespace letters {

struct fontfile {
    std::string path;     // the font file
    long index = 0;       // the face within the file, and in its top 16 bits a variable font's named instance
    std::string family;   // as fontconfig names it (empty for a path given as such)
    std::string style;
    // What fontconfig makes of a face for a style it lacks: a slant (a
    // matrix on font units, x' = xx x + xy y, y' = yx x + yy y) and bolder
    // outlines.
    double xx = 1, xy = 0, yx = 0, yy = 1;
    bool embolden = false;
    std::string note;     // how the style found differs from the style asked for, if it does
};

// FONT is a font file when it holds a "/" or ends in a font file's
// extension (.ttf, .otf, .ttc, .pfb...), a face of a collection given as
// FILE:N or by `face` (-1: none asked), and else a fontconfig name ("DejaVu
// Sans:bold", "Serif"), also when a file of that name is in the current
// folder. A name must name a family. fontconfig always answers with some
// font: a name whose family is not the family found is refused, unless the
// name asks for a generic family (serif, sans-serif, monospace...), which
// stands for whatever the system takes for it. On refusal `error` says what
// was asked and which font was offered instead.
bool findfont(const std::string& font, long face, fontfile* found, std::string* error);

}  // namespace letters
