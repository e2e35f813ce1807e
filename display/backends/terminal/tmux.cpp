// tmux.cpp: asks the tmux the program runs in whether the terminals it
// draws on show sixel (tmux.h says how, and why so).
#include "display/backends/terminal/tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/readwithin.h"

namespace velmora {

namespace {

// Owned by root and written by no one else.
bool rootonly(const struct stat& s) { return s.st_uid == 0 && !(s.st_mode & (S_IWGRP | S_IWOTH)); }

// The real path of tmux in a folder only root may write; empty when there is none.
std::string trustedtmux() {
    for (const char* candidate : {"/usr/local/bin/tmux", "/usr/bin/tmux", "/bin/tmux"}) {
        char real[PATH_MAX];
        if (!realpath(candidate, real)) continue;
        struct stat s;
        if (stat(real, &s) != 0 || !S_ISREG(s.st_mode) || !(s.st_mode & S_IXUSR) || !rootonly(s)) continue;
        std::string folder = real;
        bool trusted = true;
        while (trusted && folder.size() > 1) {
            folder.erase(folder.rfind('/') > 0 ? folder.rfind('/') : 1);
            trusted = stat(folder.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && rootonly(s);
        }
        if (trusted) return real;
    }
    return {};
}

// The server's socket named by TMUX, when it is a socket of this user's.
std::string ownsocket() {
    const char* tmux = std::getenv("TMUX");
    if (!tmux || !*tmux) return {};
    const std::string path(tmux, std::strcspn(tmux, ","));
    struct stat s;
    if (path.empty() || lstat(path.c_str(), &s) != 0 || !S_ISSOCK(s.st_mode) || s.st_uid != geteuid()) return {};
    return path;
}

// TMUX_PANE when it is a pane id: % and digits.
std::string ownpane() {
    const char* pane = std::getenv("TMUX_PANE");
    if (!pane || pane[0] != '%' || !pane[1] || std::strspn(pane + 1, "0123456789") != std::strlen(pane + 1)) return {};
    return pane;
}

// What `args` prints within `ms`, its input empty and its errors dropped;
// empty when it fails or takes longer (it is then killed).
std::string output(const std::vector<std::string>& args, int ms) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Signals as they were before the program changed them, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char locale[] = "LC_ALL=C.UTF-8";
    char* env[] = {locale, nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    bool ended = false;
    const std::string text =
        started ? readwithin(out[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), 65536, &ended)
                : std::string();
    close(out[0]);
    if (!started) return {};
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

bool hasfeature(const std::string& features, const std::string& name) {
    for (std::size_t at = 0; at <= features.size();) {
        const std::size_t end = std::min(features.find(',', at), features.size());
        if (features.compare(at, end - at, name) == 0) return true;
        at = end + 1;
    }
    return false;
}

// One client's line: its features, and its cell's width and height in
// pixels (0 where its terminal does not say: tmux then draws no sixel).
bool showssixel(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || !hasfeature(line.substr(0, space), "sixel")) return false;
    int width = 0, height = 0;
    return std::sscanf(line.c_str() + space, "%d %d", &width, &height) == 2 && width > 0 && height > 0;
}

}  // namespace

bool tmuxclientsshowsixel(int ms) {
    const std::string tmux = trustedtmux(), socket = ownsocket();
    if (tmux.empty() || socket.empty()) return false;
    std::vector<std::string> args = {tmux, "-N", "-S", socket, "list-clients"};
    if (const std::string pane = ownpane(); !pane.empty()) args.insert(args.end(), {"-t", pane});
    args.insert(args.end(), {"-F", "#{client_termfeatures} #{client_cell_width} #{client_cell_height}"});
    const std::string listed = output(args, ms);
    bool any = false;
    for (std::size_t at = 0; at < listed.size();) {
        const std::size_t end = std::min(listed.find('\n', at), listed.size());
        if (!showssixel(listed.substr(at, end - at))) return false;
        any = true;
        at = end + 1;
    }
    return any;
}

}  // namespace velmora
