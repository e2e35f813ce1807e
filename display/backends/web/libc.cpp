// libc.cpp: what emscripten 3.1.6's libc lacks and the program links, as
// compat.h is for its C++ library: getrandom (the frame writer's temporary
// names, display/frames.cpp), from getentropy, which it has. A libc that has
// getrandom (emscripten 3.1.69) is not asked for it: this one is linked first.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

extern "C" ssize_t getrandom(void* buffer, size_t size, unsigned) {
    // getentropy gives at most 256 bytes a call; so does this.
    if (size > 256) size = 256;
    return getentropy(buffer, size) == 0 ? static_cast<ssize_t>(size) : -1;
}
