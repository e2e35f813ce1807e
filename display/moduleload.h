// moduleload.h: loading a display module so that a module that crashes as it
// is loaded is a display that cannot be used, not a crash of the program.
#pragma once

#include <string>

namespace velmora {

// Loads the module open at fd (kept open as long as it is loaded: the loader
// knows it by that descriptor's name), first in a child process, then, only
// when the child loaded it and found `entry` in it, here. The module's
// handle; nullptr with what is wrong with the module ("is damaged (loading it
// ends with ...)", "cannot be loaded (...)") when either fails.
void* loadmodule(int fd, const char* entry, std::string* why);

}  // namespace velmora
