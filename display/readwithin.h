// readwithin.h: reading what a child process says, for no longer than a
// bound, so that one that hangs never holds the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace velmora {

// What `fd` (a pipe's reading end) gives until its end, `deadline`, or
// `limit` bytes, whichever comes first. *ended is true only when its end
// came first (the writer closed it, all it said read).
std::string readwithin(int fd, std::chrono::steady_clock::time_point deadline, std::size_t limit, bool* ended);

}  // namespace velmora
