// modulefile.h: whether a display module's file is whole enough to load.
#pragma once

#include <string>

namespace velmora {

// True when the file open at fd is a shared object of this machine (its word
// size and its processor) whose headers and every part the loader maps lie
// within the file; else false, with what is wrong with it ("is damaged (cut short: ...)",
// "is built for another machine (...)"; read failures included).
bool wholemodule(int fd, std::string* why);

}  // namespace velmora
