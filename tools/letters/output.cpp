// Writing the output: every step on descriptors, the folder held open, so
// that the file examined is the file written. A name is looked up by path
// only to open it, and once more, to confirm, just before a rename.
#include "tools/letters/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/frames.h"

namespace letters {

namespace {

// Closes a descriptor at the end of the scope.
struct descriptor {
    int fd;
    explicit descriptor(int d) : fd(d) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
};

bool refused(const std::string& path, int failure, std::string* error) {
    *error = "cannot write " + path + ": " + std::strerror(failure);
    return false;
}

bool changed(const std::string& path, std::string* error) {
    *error = path + " changed while it was being written (another file or a link put in its place): not replaced";
    return false;
}

bool isfolder(const std::string& path, std::string* error) {
    *error = path + " names a folder, not a file to write";
    return false;
}

bool samefile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the folder now holds under `name`, the name itself (not a link's end).
bool lookat(int folder, const std::string& name, struct stat* st) {
    return fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// All the bytes into fd, or false with *failure the errno of what failed.
bool writeall(int fd, const std::string& bytes, int* failure) {
    *failure = velmora::writeall(fd, bytes.data(), bytes.size());
    return *failure == 0;
}

// Into the file open as `fd`, as the shell's ">" writes: a plain file gets
// its room first, so that a full disk leaves it as it was, and is cut to the
// new length after.
bool writeinto(int fd, const std::string& path, const std::string& bytes, std::string* error) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refused(path, errno, error);
    int failure = 0;
    if (S_ISREG(st.st_mode)) {
        const off_t size = static_cast<off_t>(bytes.size());
        if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            return refused(path, errno, error);
        if (!writeall(fd, bytes, &failure) || ftruncate(fd, size) != 0 || fsync(fd) != 0)
            return refused(path, failure ? failure : errno, error);
        return true;
    }
    return writeall(fd, bytes, &failure) || refused(path, failure, error);
}

// The owner, group and permissions of `old` for the new file (never more
// readable than it was), or those of a new file for none.
int givemode(int fd, const struct stat* old) {
    if (!old) {
        const mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask);
    }
    mode_t mode = old->st_mode & 0777;
    // Only root can give the file another owner; a group we are not in
    // cannot be given either, and then the group we give gets no more than
    // everyone had.
    if ((old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
        mode = (mode & 0707) | (mode & (mode << 3) & 0070);
    return fchmod(fd, mode);
}

// Renames the new file over `name`: over the file `old` when the name still
// names it, or onto a name that is still free.
int putinplace(int folder, const std::string& temp, const std::string& name, const struct stat* old) {
    struct stat now;
    if (old) {
        if (!lookat(folder, name, &now) || !samefile(now, *old)) return EEXIST;
        return renameat(folder, temp.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system that cannot refuse to replace.
    if (lookat(folder, name, &now)) return EEXIST;
    return renameat(folder, temp.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
}

// A new file beside the name, renamed over it once complete. `old` is the
// file open as `oldfd` that it replaces, or null for a new name.
bool replacewhole(int folder, const std::string& shownfolder, const std::string& name, const std::string& path,
                  int oldfd, const struct stat* old, const std::string& bytes, std::string* error) {
    std::string temp;
    const int fd = velmora::maketemporary(folder, name, &temp, 0600);
    if (fd < 0) {
        // A file in a folder that takes no new file is written in place.
        if (old && (errno == EACCES || errno == EPERM || errno == EROFS)) return writeinto(oldfd, path, bytes, error);
        *error = "cannot create a file in " + shownfolder + ": " + std::strerror(errno);
        return false;
    }
    int failure = 0;
    bool done = true;
    if (givemode(fd, old) != 0) done = false, failure = errno;
    done = done && writeall(fd, bytes, &failure);
    if (done && fsync(fd) != 0) done = false, failure = errno;
    if (close(fd) != 0 && done) done = false, failure = errno;
    if (done && (failure = putinplace(folder, temp, name, old)) != 0) done = false;
    if (done) return true;
    unlinkat(folder, temp.c_str(), 0);
    if (failure == EEXIST) return changed(path, error);
    // Another's file in a sticky folder (as /tmp) cannot be replaced, only
    // written into.
    if (old && (failure == EPERM || failure == EACCES)) return writeinto(oldfd, path, bytes, error);
    return refused(path, failure, error);
}

// The name is a symbolic link: followed by the system's open, where the
// system's guard for sticky folders lets it be followed, whether that guard
// is on or not.
bool writelinked(int folder, const std::string& name, const std::string& path, const std::string& bytes,
                 std::string* error) {
    const descriptor link(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat linkst, folderst, now;
    if (link.fd < 0 || fstat(link.fd, &linkst) != 0 || fstat(folder, &folderst) != 0) return refused(path, errno, error);
    if (!S_ISLNK(linkst.st_mode)) return changed(path, error);
    const bool shared = (folderst.st_mode & S_ISVTX) && (folderst.st_mode & (S_IWGRP | S_IWOTH));
    if (shared && linkst.st_uid != geteuid() && linkst.st_uid != folderst.st_uid) {
        *error = path + " is a symbolic link of another user's (user " + std::to_string(linkst.st_uid) +
                 ") in a sticky folder others may write: not followed";
        return false;
    }
    const descriptor fd(openat(folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0) return errno == EISDIR ? isfolder(path, error) : refused(path, errno, error);
    if (!lookat(folder, name, &now) || !samefile(now, linkst)) return changed(path, error);
    return writeinto(fd.fd, path, bytes, error);
}

}  // namespace

bool writeoutput(const std::string& path, const std::string& bytes, std::string* error) {
    const size_t slash = path.rfind('/');
    const std::string foldername = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string shownfolder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return isfolder(path, error);
    const descriptor folder(open(foldername.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) {
        *error = "cannot create a file in " + shownfolder + ": " + std::strerror(errno);
        return false;
    }
    const descriptor fd(openat(folder.fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0 && errno == ENOENT)
        return replacewhole(folder.fd, shownfolder, name, path, -1, nullptr, bytes, error);
    if (fd.fd < 0 && errno == EISDIR) return isfolder(path, error);
    if (fd.fd < 0 && errno == ELOOP) return writelinked(folder.fd, name, path, bytes, error);
    struct stat st;
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0) return refused(path, errno, error);
    // Devices, FIFOs and sockets, what /dev and /proc name, and a file with
    // other names than this are written as they are.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || path.rfind("/proc/", 0) == 0 || path.rfind("/dev/", 0) == 0)
        return writeinto(fd.fd, path, bytes, error);
    return replacewhole(folder.fd, shownfolder, name, path, fd.fd, &st, bytes, error);
}

}  // namespace letters
