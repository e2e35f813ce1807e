// programfolder.h: the folder the running program lies in.
#pragma once

#include <string>

namespace velmora {

// The folder of the running program's file, symbolic links resolved, from
// /proc/self/exe; empty when it cannot be read, errno then saying why.
std::string programfolder();

}  // namespace velmora
