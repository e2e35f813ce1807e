// modulefile.h: whether a display module's file is whole enough to load.
#pragma once

#include <string>

namespace velmora {

// True when the file at path is a shared object of this machine's word size
// whose headers and every part the loader maps lie within the file; else
// false, with why it is not (read failures included).
bool wholemodule(const std::string& path, std::string* why);

}  // namespace velmora
