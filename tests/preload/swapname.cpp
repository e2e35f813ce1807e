// swapname: loaded into a program (LD_PRELOAD) to stand for another user who
// swaps a file's name for a symbolic link while the program writes it. At
// the program's first look at a name after opening it (an lstat or a
// readlink, which follow a link by hand) or its first new file (an openat
// that creates one), SWAPNAME_NAME is moved to SWAPNAME_NAME.moved and a link
// to SWAPNAME_TARGET put in its place, once; then the call goes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

void swap() {
    static bool done = false;
    const char* name = getenv("SWAPNAME_NAME");
    const char* target = getenv("SWAPNAME_TARGET");
    if (done || !name || !target) return;
    done = true;
    if (rename(name, (std::string(name) + ".moved").c_str()) != 0 || symlink(target, name) != 0) perror("swapname");
}

template <typename function>
function next(const char* name) {
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int lstat(const char* path, struct stat* st) {
    swap();
    return next<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

ssize_t readlink(const char* path, char* into, size_t size) {
    swap();
    return next<ssize_t (*)(const char*, char*, size_t)>("readlink")(path, into, size);
}

int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
        swap();
    }
    return next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

}  // extern "C"
