// programfolder.h: the folder the running program lies in.
#pragma once

#include <string>

namespace velmora {

// The folder of the running program's file, symbolic links resolved, from
// /proc/self/exe; empty when it cannot be read.
std::string programfolder();

}  // namespace velmora
