// trustedfile.cpp: opening a file to run only from folders that no one but
// root and the user running the program can change.
//
// What is checked is what is opened: each folder is opened by descriptor
// from the one above it (O_PATH, O_NOFOLLOW) and examined by fstat, so
// nothing can be swapped between the look and the use, and no link is
// followed. The file opened is handed on by its descriptor.
#include "display/trustedfile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

// The names of the path's folders and file, "." and ".." taken by name.
std::vector<std::string> names(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; i++) path += "/" + parts[i];
    return path.empty() ? "/" : path;
}

std::string ownername(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user ? std::string(user->pw_name) + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

std::string modeof(const struct stat& s) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(s.st_mode & 07777));
    return octal;
}

// What makes `s`, at `path`, untrustworthy; empty when nothing does. A
// sticky folder writable by others is taken where `stickyserves`.
std::string untrusted(const struct stat& s, const std::string& path, bool stickyserves) {
    if (s.st_uid != 0 && s.st_uid != geteuid())
        return path + " is owned by " + ownername(s.st_uid) + ", not by root or the user running the program";
    if (!(s.st_mode & (S_IWGRP | S_IWOTH)) || (stickyserves && (s.st_mode & S_ISVTX))) return {};
    return path + " is writable by " + (s.st_mode & S_IWOTH ? "others" : "its group") + " (mode " + modeof(s) + ")";
}

std::string kindof(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISSOCK(mode)) return "a socket";
    return S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "not a regular file";
}

// Opens `name` in the folder `at` (a folder when `folder`), and examines
// it. The descriptor, also when it is untrustworthy (*wrong then unsafe, and
// why); -1 with why when it cannot be opened or is not of its kind.
int openchecked(int at, const std::string& name, const std::string& path, bool folder, bool stickyserves,
                untrust* wrong, std::string* why) {
    const int flags = folder ? O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                             : O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int fd = openat(at, name.c_str(), flags);
    struct stat s;
    if (fd < 0) {
        *wrong = errno == ENOENT ? untrust::missing : untrust::unusable;
        struct stat link;
        const bool islink =
            (errno == ELOOP || errno == ENOTDIR) && fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0;
        *why = path + (islink ? " is " + kindof(link.st_mode) + (folder ? ", not a folder" : ", not a file")
                              : std::string(": ") + std::strerror(errno));
        return -1;
    }
    *wrong = untrust::unusable;
    if (fstat(fd, &s) != 0) *why = path + ": " + std::strerror(errno);
    else if (!folder && !S_ISREG(s.st_mode)) *why = path + " is " + kindof(s.st_mode) + ", not a file";
    else if (!folder && fcntl(fd, F_SETFL, 0) != 0) *why = path + ": " + std::strerror(errno);
    else *why = untrusted(s, path, stickyserves), *wrong = why->empty() ? untrust::none : untrust::unsafe;
    if (*wrong != untrust::unusable) return fd;
    close(fd);
    return -1;
}

// Opens the folders of `parts` (all of them, or all but the last when
// `file`) from "/", each examined, those from the `strict`th on with no
// sticky folder taken; then the file. The last descriptor; or -1, with what
// is wrong: that something is not there first, else the first folder or file
// not to be trusted, else what could not be opened.
int walk(const std::vector<std::string>& parts, std::size_t strict, bool file, untrust* wrong, std::string* why) {
    std::string unsafe;
    const auto step = [&](int at, const std::string& name, std::size_t depth, bool folder) {
        const int fd = openchecked(at, name, joined(parts, depth), folder, depth < strict, wrong, why);
        if (*wrong == untrust::unsafe && unsafe.empty()) unsafe = *why;
        if (at != AT_FDCWD) close(at);
        return fd;
    };
    int fd = step(AT_FDCWD, "/", 0, true);
    const std::size_t folders = file ? parts.size() - 1 : parts.size();
    for (std::size_t i = 0; fd >= 0 && i < folders; i++) fd = step(fd, parts[i], i + 1, true);
    if (fd >= 0 && file) fd = step(fd, parts.back(), parts.size(), false);
    if (*wrong == untrust::missing || unsafe.empty()) return fd;
    if (fd >= 0) close(fd);
    *wrong = untrust::unsafe;
    *why = unsafe;
    return -1;
}

}  // namespace

int opentrusted(const std::string& trusted, const std::string& file, untrust* wrong, std::string* why) {
    const std::vector<std::string> top = names(trusted), path = names(file);
    if (path.empty()) {
        *why = file + " is not a file";
        *wrong = untrust::unusable;
        return -1;
    }
    // The folders the two paths share, and the one trusted.
    std::size_t shared = 0;
    while (shared < top.size() && shared + 1 < path.size() && top[shared] == path[shared]) shared++;
    const int fd = walk(path, shared, true, wrong, why);
    if (*wrong == untrust::missing) return -1;
    untrust ownwrong;
    std::string ownwhy;
    const int own = walk(top, shared, false, &ownwrong, &ownwhy);
    if (own >= 0) {
        close(own);
        return fd;
    }
    if (fd >= 0) close(fd);
    *wrong = ownwrong == untrust::missing ? untrust::unusable : ownwrong;
    *why = ownwhy;
    return -1;
}

}  // namespace velmora
