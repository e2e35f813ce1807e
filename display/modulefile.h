// modulefile.h: whether a display module's file is whole enough to load.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// True when the file open at fd is a shared object of this machine (its word
// size and its processor) whose headers and every part the loader maps lie
// within the file; else false, with what is wrong with it ("is damaged (cut short: ...)",
// "is built for another machine (...)"; read failures included).
bool wholemodule(int fd, std::string* why);

// The libraries the module open at fd names as needed (DT_NEEDED), as its
// dynamic section and string table hold them, each read within the file and
// those tables; names with a slash are left out. Empty where it names none
// or where its dynamic section cannot be read.
std::vector<std::string> neededlibraries(int fd);

}  // namespace velmora
