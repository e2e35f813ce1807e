// trustedfile.h: opening a file to run (a display module) only from folders
// that no one but root and the user running the program can change.
#pragma once

#include <string>

namespace velmora {

// Opens `file` (an absolute path; "." and ".." are taken by name, as the
// kernel takes them in a path without links) for reading, by descriptor,
// folder by folder from "/", following no link, with O_NONBLOCK cleared once
// open (a FIFO never blocks the opening). Taken only when the file is a
// regular one, and it, its folders up to the one they share with `trusted`,
// and `trusted` itself are each owned by root or by the user running the
// program and writable by no one else (a sticky folder is writable by
// others); the folders above those must be owned so as well, and may be
// writable by others only where sticky (so no one else can move what the
// user owns in them). Returns the descriptor (close-on-exec), or -1 with
// *why saying what is wrong with which folder or file, and *wrong what kind
// of wrong that is.
enum class untrust { none, missing, unsafe, unusable };
int opentrusted(const std::string& trusted, const std::string& file, untrust* wrong, std::string* why);

}  // namespace velmora
