// The letter shape file: every value a "#" directly followed by its number,
// a space or a line end after it.
#include "tools/letters/letterfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace letters {

std::string numbertext(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    if (std::strcmp(text, "-0.00") == 0) return "0.00";
    return text;
}

// Worked out without the text, since the search asks it of every point it
// tries: "%.2f" rounds the exact value times 100 to an integer k, half to
// even, and reading k / 100 as a single gives the single nearest it. A
// double times 100 needs at most 60 bits, so the extended product is exact;
// and k / 100, never a single's midpoint, lies far enough from one that the
// extended quotient rounds to the same single as the exact one.
static_assert(std::numeric_limits<long double>::digits >= 64, "the product below must be exact");

double asread(double v) {
    if (!(std::fabs(v) < 1e30)) return asreadbytext(v);  // beyond a single, or not a number
    const long double k = std::nearbyintl(static_cast<long double>(v) * 100);
    return k == 0 ? 0.0 : static_cast<float>(k / 100);  // "-0.00" is written "0.00"
}

double asreadbytext(double v) {
    const std::string text = numbertext(v);
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return value;
}

std::string letterfile(const std::vector<contour>& outlines, const std::string& title) {
    std::string heading = title;
    for (char& c : heading)
        if (c == '#' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    std::string out = heading + "\n";
    out += "Letters A to Z: the letter count, then for each letter its point count and its outline,\n";
    out += "one point a line (x to the right, y downward, about the letter's middle).\n";
    out += "Holes and separate pieces are reached by a thin cut: out along the same edge and back.\n\n";
    out += '#', out += std::to_string(outlines.size()), out += '\n';
    for (size_t n = 0; n < outlines.size(); n++) {
        out += "\n";
        out += static_cast<char>('A' + n % 26);
        out += " #", out += std::to_string(outlines[n].size()), out += '\n';
        for (const point& p : outlines[n])
            out += '#', out += numbertext(p.x), out += " #", out += numbertext(p.y), out += '\n';
    }
    return out;
}

namespace {

std::string folderof(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The path a chain of symbolic links ends at (the path itself when it is
// none), whether or not a file is there yet, as the shell's ">" would open.
std::string linkedpath(std::string path) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
        target.resize(static_cast<size_t>(n));
        path = target[0] == '/' || path.find('/') == std::string::npos ? target : folderof(path) + target;
    }
    return path;
}

bool writeall(int fd, const std::string& bytes, int* failure) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *failure = n < 0 ? errno : ENOSPC;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

bool refused(const std::string& path, int failure, std::string* error) {
    *error = "cannot write " + path + ": " + std::strerror(failure);
    return false;
}

// Into the file itself, as the shell's ">" writes: a device, a FIFO, a file
// with other names, or one whose folder takes no new file.
bool writeinto(const std::string& path, const std::string& bytes, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refused(path, errno, error);
    int failure = 0;
    struct stat st;
    bool done = writeall(fd, bytes, &failure);
    if (done && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) done = false, failure = errno;
    if (close(fd) != 0 && done) done = false, failure = errno;
    return done || refused(path, failure, error);
}

// A new file beside `path`, renamed over it once complete. `old` is the file
// it replaces, whose owner, group and permissions the new one takes (never
// more readable than it was), or null for a new name.
bool replacewhole(const std::string& path, const struct stat* old, const std::string& bytes, std::string* error) {
    const std::string folder = folderof(path);
    std::string temp = (path.find('/') == std::string::npos ? std::string() : folder) + ".velmora-letters-XXXXXX";
    const int fd = mkstemp(temp.data());  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        // A file of ours in a folder that takes no new file is written in
        // place, as the shell would.
        if (old && (errno == EACCES || errno == EPERM)) return writeinto(path, bytes, error);
        *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    mode_t mode;
    int failure = 0;
    bool done = true;
    if (old) {
        mode = old->st_mode & 0777;
        // Only root can give the file another owner; a group we are not in
        // cannot be given either, and then the group we give gets no more
        // than everyone had.
        if ((old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
            mode = (mode & 0707) | (mode & (mode << 3) & 0070);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) done = false, failure = errno;
    done = done && writeall(fd, bytes, &failure);
    if (done && fsync(fd) != 0) done = false, failure = errno;
    if (close(fd) != 0 && done) done = false, failure = errno;
    if (done && rename(temp.c_str(), path.c_str()) != 0) done = false, failure = errno;
    if (!done) {
        unlink(temp.c_str());
        // Another's file in a sticky folder (as /tmp) cannot be replaced,
        // only written into, as the shell would.
        if (old && (failure == EPERM || failure == EACCES)) return writeinto(path, bytes, error);
        return refused(path, failure, error);
    }
    return true;
}

}  // namespace

bool writeoutput(const std::string& given, const std::string& bytes, std::string* error) {
    struct stat st;
    const bool there = stat(given.c_str(), &st) == 0;
    if ((there && S_ISDIR(st.st_mode)) || given.back() == '/') {
        *error = given + " names a folder, not a file to write";
        return false;
    }
    if (!there && errno != ENOENT) return refused(given, errno, error);
    // Devices, FIFOs and sockets, what /dev and /proc name, and a file with
    // other names than this are written as they are.
    if (there && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) return writeinto(given, bytes, error);
    const std::string path = linkedpath(given);
    if (path.rfind("/proc/", 0) == 0 || path.rfind("/dev/", 0) == 0) return writeinto(given, bytes, error);
    if (there && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return refused(given, errno, error);
    return replacewhole(path, there ? &st : nullptr, bytes, error);
}

}  // namespace letters
