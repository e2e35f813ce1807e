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
// The same by writing the text and reading it back, as the program does.
double asreadbytext(double v);

// The file: a heading of `title` (its "#" and unprintable bytes made "?",
// since a "#" there would be read as a value), the letter count, then each
// letter's point count and points, one "#x #y" a line.
std::string letterfile(const std::vector<contour>& outlines, const std::string& title);

// Writes the bytes to `path` (given with -o) as the user means it. A plain
// file, or a new name, is written whole or not at all: to a new file of its
// own in the same folder, renamed over it once complete, with the old file's
// owner, group and permissions; a symbolic link is followed and the file it
// names replaced. A device, a FIFO, a file with other hard links, what /dev
// and /proc name, and a file that may be written but not replaced (its folder
// takes no new file, or is sticky and the file another's) are written into
// as they are, as the shell's ">" writes them. A file the user may not
// write is refused, as is a folder. On failure `error` says why, and nothing
// is left of a new file.
bool writeoutput(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace letters
