// The letter shape file: every value a "#" directly followed by its number,
// a space or a line end after it.
#include "tools/letters/letterfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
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

double asread(double v) {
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

bool writewhole(const std::string& path, const std::string& bytes, std::string* error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : folder) + ".velmora-letters-XXXXXX";
    const int fd = mkstemp(temp.data());  // O_CREAT | O_EXCL
    if (fd < 0) {
        *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    bool done = fchmod(fd, 0666 & ~mask) == 0;
    int failure = done ? 0 : errno;
    for (size_t at = 0; done && at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            done = false, failure = n < 0 ? errno : ENOSPC;
            break;
        }
        at += static_cast<size_t>(n);
    }
    if (done && fsync(fd) != 0) done = false, failure = errno;
    if (close(fd) != 0 && done) done = false, failure = errno;
    if (done && rename(temp.c_str(), path.c_str()) != 0) done = false, failure = errno;
    if (!done) {
        unlink(temp.c_str());
        *error = "cannot write " + path + (failure ? std::string(": ") + std::strerror(failure) : std::string());
        return false;
    }
    return true;
}

}  // namespace letters
