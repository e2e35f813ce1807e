// programfolder.cpp: the folder the running program lies in.
#include "display/programfolder.h"

#include <unistd.h>

#include <climits>

namespace velmora {

std::string programfolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace velmora
