// output.h: writing the tool's output to the file the user names, as the
// user means it and as no other user can turn aside.
#pragma once

#include <string>

namespace letters {

// Writes the bytes to `path` (given with -o or --sheet). The folder is held
// open and the name opened once, never following a link, and the file so
// opened is the one examined and written:
// - a plain file, or a new name, is written whole or not at all: to a new
//   file in the same folder, given the owner, group and permissions of the
//   file it replaces (those of the file opened), and renamed over the name
//   once complete and only while the name still names that file;
// - a device, a FIFO, a file with other hard links, what /dev and /proc name,
//   and a file that may be written but not replaced (its folder takes no new
//   file, or is sticky and the file another's) are written into as they are,
//   as the shell's ">" writes them;
// - a symbolic link is followed by the system's own open, only where the
//   system's guard for sticky folders would follow it (the link is the
//   user's or the folder owner's, or the folder is not sticky or writable by
//   no one else), even where that guard is off; the file it names is written
//   into as it is.
// A file the user may not write is refused, as is a folder. On failure
// `error` says why, and nothing is left of a new file.
bool writeoutput(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace letters
