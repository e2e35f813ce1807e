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
    return S_ISREG(mode) ? "a file" : S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a FIFO" : S_ISLNK(mode) ? "a symbolic link"
         : S_ISSOCK(mode) ? "a socket" : S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "not a regular file";
}

// Opens `name` in the folder `at` (a folder when `folder`), and examines
// it; -1 with why when it cannot be opened or is untrustworthy.
int openchecked(int at, const std::string& name, const std::string& path, bool folder, bool stickyserves,
                untrust* wrong, std::string* why) {
    const int flags = folder ? O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                             : O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int fd = openat(at, name.c_str(), flags);
    struct stat s;
    if (fd < 0) {
        *wrong = errno == ENOENT ? untrust::missing : untrust::unusable;
        struct stat link;
        const bool islink = (errno == ELOOP || errno == ENOTDIR) && fstatat(at, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0;
        *why = path + (islink ? " is " + kindof(link.st_mode) + (folder ? ", not a folder" : ", not a file")
                              : std::string(": ") + std::strerror(errno));
        return -1;
    }
    *wrong = untrust::unusable;
    if (fstat(fd, &s) != 0) *why = path + ": " + std::strerror(errno);
    else if (!folder && !S_ISREG(s.st_mode)) *why = path + " is " + kindof(s.st_mode) + ", not a file";
    else if (*why = untrusted(s, path, stickyserves); !why->empty()) *wrong = untrust::unsafe;
    else if (!folder && fcntl(fd, F_SETFL, 0) != 0) *why = path + ": " + std::strerror(errno);
    else *wrong = untrust::none;
    if (*wrong == untrust::none) return fd;
    close(fd);
    return -1;
}

// Opens the folders of `parts` (all of them, or all but the last when
// `file`) from "/", each examined, those from the `strict`th on with no
// sticky folder taken; then the file. The last descriptor, or -1.
int walk(const std::vector<std::string>& parts, std::size_t strict, bool file, untrust* wrong, std::string* why) {
    int folder = openchecked(AT_FDCWD, "/", "/", true, strict > 0, wrong, why);
    const std::size_t folders = file ? parts.size() - 1 : parts.size();
    for (std::size_t i = 0; folder >= 0 && i < folders; i++) {
        const int next = openchecked(folder, parts[i], joined(parts, i + 1), true, i + 1 < strict, wrong, why);
        close(folder);
        folder = next;
    }
    if (folder < 0 || !file) return folder;
    const int fd = openchecked(folder, parts.back(), joined(parts, parts.size()), false, false, wrong, why);
    close(folder);
    return fd;
}

}  // namespace

int opentrusted(const std::string& trusted, const std::string& file, untrust* wrong, std::string* why) {
    *wrong = untrust::none;
    const std::vector<std::string> top = names(trusted), path = names(file);
    if (path.empty()) {
        *why = file + " is not a file";
        *wrong = untrust::unusable;
        return -1;
    }
    // The folders the two paths share, and the one trusted.
    std::size_t shared = 0;
    while (shared < top.size() && shared + 1 < path.size() && top[shared] == path[shared]) shared++;
    const int own = walk(top, shared, false, wrong, why);
    if (own < 0) {
        if (*wrong == untrust::missing) *wrong = untrust::unusable;  // the program's own folder is there
        return -1;
    }
    close(own);
    return walk(path, shared, true, wrong, why);
}

}  // namespace velmora
