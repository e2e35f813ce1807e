// letterfile.cpp: where the letters come from.
//
// A letters.dat in the current folder always wins, and only it: one that is
// there but cannot be opened or read is reported, never replaced. The
// supplied letters are found from the program's own place (/proc/self/exe),
// so an installed tree works wherever its prefix is moved to:
// VELMORA_SHARED_LETTERS is the path from the program's folder to the
// supplied file, relative, worked out when the build is configured. The
// program in its build folder has no such tree around it; it reads the
// letters of the source tree it was built from instead.
#include "driver/letterfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/programfolder.h"

namespace velmora {

namespace {

std::string suppliedletters(const std::string& folder) {
    if (folder == VELMORA_BUILD_FOLDER) return VELMORA_BUILD_LETTERS;
    return folder + "/" + VELMORA_SHARED_LETTERS;
}

}  // namespace

std::FILE* openletters() {
    std::FILE* here = std::fopen("letters.dat", "rt");
    if (here || errno != ENOENT) return here;
    const std::string folder = programfolder();
    if (folder.empty()) {
        // Where /proc is not there (a chroot, say) the program cannot find
        // its place: the letters are missing as ever, but that alone would
        // not tell why.
        std::fprintf(stderr,
                     "velmora: no letters.dat here, and the program cannot find its own folder to read the "
                     "letters it comes with (/proc/self/exe: %s; is /proc mounted?)\n",
                     std::strerror(errno));
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(suppliedletters(folder).c_str(), "rt");
}

}  // namespace velmora
