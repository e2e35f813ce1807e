// letterfile.h: the letter shape file as text, and writing a file whole.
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

// The file: a heading of `title` (its "#" and unprintable bytes made "?",
// since a "#" there would be read as a value), the letter count, then each
// letter's point count and points, one "#x #y" a line.
std::string letterfile(const std::vector<contour>& outlines, const std::string& title);

// Writes the bytes to `path` whole or not at all: to a new file of its own
// in the same folder, made only if no file has its name, renamed over
// `path` once complete; on failure nothing is left.
bool writewhole(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace letters
