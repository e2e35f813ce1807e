// moduleload.cpp: loading a display module so that a module that crashes as
// it is loaded is a display that cannot be used, not a crash of the program.
//
// A module whose file is whole may still be damaged inside: one wrong value
// in its dynamic section (where its symbols, its relocations or its
// initialisers are) and the dynamic loader follows it wherever it points,
// ending the program with SIGSEGV inside dlopen, where nothing can catch it.
// No check of the file short of the loader's own work can tell, so the
// loader does that work first in a child process, which reports over a pipe
// what it found; the program loads the module itself only once the child
// has, and waits for the child no longer than a bound. The module is named
// by its descriptor (/proc/self/fd/N), so the file loaded is the one checked.
#include "display/moduleload.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "display/modulefile.h"
#include "display/readwithin.h"

namespace velmora {

namespace {

constexpr int boundseconds = 5;  // far beyond a load's few milliseconds

// In the child: loads the module and writes '+' when `entry` is in it, '?'
// when it is not, '-' and the loader's message when it cannot be loaded.
[[noreturn]] void tryload(const char* path, const char* entry, int report) {
    // A crash is seen by its signal, not handled as the program's own;
    // nothing the module prints reaches the program's output.
    for (int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) signal(crash, SIG_DFL);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO), dup2(null, STDERR_FILENO);
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const char* failure = handle ? nullptr : dlerror();
    const char* said = failure ? "-" : dlsym(handle, entry) ? "+" : "?";
    ssize_t written = write(report, said, 1);
    if (failure) written = write(report, failure, std::strlen(failure));
    _exit(written >= 0 ? 0 : 1);
}

std::string signalname(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

// Whether the module at path loads in a child process, doing `meanwhile`
// here as it does; false with why not.
bool loadsapart(const std::string& path, const char* entry, const std::function<void()>& meanwhile, std::string* why) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *why = std::string("cannot be tried (") + std::strerror(errno) + ")";
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        tryload(path.c_str(), entry, report[1]);
    }
    close(report[1]);
    if (child < 0) {
        *why = std::string("cannot be tried (") + std::strerror(errno) + ")";
        close(report[0]);
        return false;
    }
    meanwhile();
    bool ended;
    const std::string said = readwithin(
        report[0], std::chrono::steady_clock::now() + std::chrono::seconds(boundseconds), 65536, &ended);
    close(report[0]);
    if (!ended) kill(child, SIGKILL);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    const bool exited = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!said.empty() && said[0] == '+' && (exited || waited < 0)) return true;
    if (!said.empty() && said[0] == '-') *why = "cannot be loaded (" + said.substr(1) + ")";
    else if (!said.empty() && said[0] == '?') *why = "is not a display module of this program";
    else if (!ended) *why = "is damaged (loading it does not end within " + std::to_string(boundseconds) + " s)";
    else if (waited == child && WIFSIGNALED(status))
        *why = "is damaged (loading it ends with " + signalname(WTERMSIG(status)) + ")";
    else *why = "is damaged (loading it ends with status " + std::to_string(WEXITSTATUS(status)) + ")";
    return false;
}

}  // namespace

void* loadmodule(int fd, const char* entry, std::string* why) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // While the child loads it, the libraries it needs are loaded here, from
    // the system's folders by name (the time goes to them): the module then
    // only adds itself.
    std::vector<void*> libraries;
    const auto loadneeded = [&] {
        for (const std::string& library : neededlibraries(fd))
            if (void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) libraries.push_back(handle);
    };
    if (!loadsapart(path, entry, loadneeded, why)) {
        for (void* handle : libraries) dlclose(handle);
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) *why = std::string("cannot be loaded (") + dlerror() + ")";
    return handle;
}

}  // namespace velmora
