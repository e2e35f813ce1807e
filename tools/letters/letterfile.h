// letterfile.h: the letter shape file as text.
#pragma once

#include <string>
#include <vector>

#include "tools/letters/shape.h"

namespace letters {

// A coordinate as the file gives it: two decimals, no sign for zero, never
// an exponent or a "+" (which end a number for the reader).
std::string numbertext(double v);

// The value the program reads back from numbertext(v): the decimal rounded
// to single precision.
double asread(double v);
// The same by writing the text and reading it back, as the program does.
double asreadbytext(double v);

// The file: a heading of `title` (its "#" and unprintable bytes made "?",
// since a "#" there would be read as a value), the letter count, then each
// letter's point count and points, one "#x #y" a line.
std::string letterfile(const std::vector<contour>& outlines, const std::string& title);

}  // namespace letters
