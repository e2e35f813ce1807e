// frames.cpp: frames kept as PNG and SVG files.
#include "display/frames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "display/png.h"

namespace velmora {

namespace {

// Keeps each screen as a numbered pair of files, a palette PNG and an SVG, in one folder that
// stays open and locked between frames. openframefolder has to succeed first: it stores the
// descriptor that clearframefolder and writeframe work through, and both return at once while that
// is negative. Each file is written in full under a temporary name in the same folder and then
// renamed, so its final name never shows a half-written frame. closeframefolder drops the lock
// with the descriptor and puts the counter and the failure flag back to their defaults.
std::string reason(int error) { return std::strerror(error); }

std::string cannotuse(const char* path, const std::string& why) {
    return "cannot use the frames folder \"" + printable(path, 200) + "\": " + why;
}

// mkdir -p: every missing folder along the path, in turn.
int makefolders(const std::string& path) {
    // Starts at 1 so that a leading slash gives no empty part, and runs to size() so that the last
    // folder is made too: "/a/b" makes "/a", then "/a/b".
    for (std::size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        // EEXIST also comes back for a plain file of that name; the O_DIRECTORY open in
        // openframefolder is what refuses that.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

std::string framename(const framefolder& folder, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.%s", folder.next, extension);
    return name;
}

// The length of the frame name ("frame-" five or more digits ".png" or
// ".svg") that `name` starts with; 0 when it starts with none.
std::size_t framenamelength(const char* name) {
    if (std::strncmp(name, "frame-", 6) != 0) return 0;
    std::size_t n = 6;
    while (name[n] >= '0' && name[n] <= '9') n++;
    // Six letters of prefix and at least five digits make 11, the least framename writes;
    // "frame-00012.png" stops at n = 11 and gives 15.
    if (n < 11 || (std::strncmp(name + n, ".png", 4) != 0 && std::strncmp(name + n, ".svg", 4) != 0)) return 0;
    return n + 4;
}

// A name this program writes: a frame, or a temporary file of one
// (".<frame>.XXXXXX.part", and ".<frame>.part" as earlier versions made it).
bool isframefile(const char* name) {
    if (const std::size_t n = framenamelength(name)) return name[n] == 0;
    if (name[0] != '.') return false;
    const std::size_t n = framenamelength(name + 1);
    if (!n) return false;
    const char* tail = name + 1 + n;
    if (std::strcmp(tail, ".part") == 0) return true;
    // A dot, six letters and ".part" make 12; the length is tested before tail + 7 is read.
    if (tail[0] != '.' || std::strlen(tail) != 12 || std::strcmp(tail + 7, ".part") != 0) return false;
    for (int i = 1; i <= 6; i++)
        if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
    return true;
}

}  // namespace

bool temporaryname(const std::string& name, std::string* temporary) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random) return false;
    *temporary = "." + name.substr(0, 200) + ".";  // within NAME_MAX however long the name
    // Letters and digits only, which is what isframefile accepts, so a temporary file left by a
    // stopped run is found and cleared later.
    for (const unsigned char r : random) *temporary += letters[r % 62];
    *temporary += ".part";
    return true;
}

int maketemporary(int dirfd, const std::string& name, std::string* temporary, mode_t mode) {
    for (int attempt = 0; attempt < 100; attempt++) {
        if (!temporaryname(name, temporary)) return -1;
        // O_EXCL makes the open fail when the name exists, even as a symbolic link, so no existing
        // file is ever written to. Only that failure is worth another random name; any other goes
        // straight back with errno set.
        const int fd = openat(dirfd, temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int writeall(int fd, const void* bytes, std::size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t wrote = write(fd, p, count);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of nothing sets no errno and would loop for ever, so it is turned into EIO.
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        p += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

namespace {

// writewhole within an open folder.
bool writewholeat(int dirfd, const std::string& name, const void* bytes, std::size_t count, std::string* why) {
    std::string temporary;
    const int fd = maketemporary(dirfd, name, &temporary);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    int error = writeall(fd, bytes, count);
    // Some file systems report a failed write only at close, so this has to pass before the
    // rename; an earlier error is kept, being the first cause.
    if (close(fd) != 0 && !error) error = errno;
    if (!error && renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) != 0) error = errno;
    if (error) {
        // The code was saved in `error`, so whatever unlinkat does to errno can't change the
        // message.
        unlinkat(dirfd, temporary.c_str(), 0);
        *why = reason(error);
        return false;
    }
    return true;
}

// Bytes outside printable ASCII become one replacement character each, since XML forbids most
// control codes; a run so keeps one character a cell.
void appendescaped(std::string* out, unsigned char c) {
    switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        default:
            if (c >= 32 && c < 127) *out += static_cast<char>(c);
            else *out += "&#xFFFD;";
    }
}

// Each unbroken run of non-zero cells in a row becomes one text element, stretched to its cells by
// textLength. Three characters from column 2 of row 1 give x = 16, y = 15 and a length of 24.
void appendtext(std::string* svg, const screen& s) {
    for (int row = 0; row < textrows; row++) {
        for (int col = 0; col < textcols;) {
            if (!s.text[row][col]) {
                col++;
                continue;
            }
            int end = col;
            while (end < textcols && s.text[row][end]) end++;
            *svg += "<text x=\"" + std::to_string(col * glyphwidth) + "\" y=\"" +
                    std::to_string(row * glyphheight + glyphheight - 1) + "\" textLength=\"" +
                    std::to_string((end - col) * glyphwidth) +
                    "\" fill=\"#FFFFFF\" font-family=\"monospace\" font-size=\"8\" xml:space=\"preserve\">";
            for (; col < end; col++) appendescaped(svg, s.text[row][col]);
            *svg += "</text>\n";
        }
    }
}

}  // namespace

bool openframefolder(framefolder* folder, const char* path, std::string* why) {
    // A folder already held is let go first; opening the same one again would otherwise run into
    // its own lock.
    closeframefolder(folder);
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (const int error = makefolders(p)) {
        *why = cannotuse(path, reason(error));
        return false;
    }
    const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || access(p.c_str(), W_OK | X_OK) != 0) {
        *why = cannotuse(path, reason(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    // The lock belongs to this open descriptor and lasts until it is closed, so `fd` is kept in
    // the folder. LOCK_NB fails at once instead of waiting for the other run.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        *why = cannotuse(path, error == EWOULDBLOCK ? "another run of velmora is writing its frames there"
                                                    : reason(error));
        close(fd);
        return false;
    }
    folder->path = p;
    folder->fd = fd;
    return true;
}

void clearframefolder(const framefolder& folder) {
    if (folder.fd < 0) return;
    // The copy shares the lock, which holds on after closedir because folder.fd is still open.
    const int fd = dup(folder.fd);  // closedir closes the descriptor it reads
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return;
    }
    // Names are gathered before any is removed, as readdir makes no promise about entries that
    // change during the scan.
    std::vector<std::string> old;
    while (const dirent* e = readdir(d))
        if (isframefile(e->d_name)) old.emplace_back(e->d_name);
    closedir(d);
    for (const std::string& name : old) unlinkat(folder.fd, name.c_str(), 0);
}

void closeframefolder(framefolder* folder) {
    if (folder->fd >= 0) close(folder->fd);
    *folder = framefolder{};
}

bool writewhole(const std::string& path, const void* bytes, std::size_t count, std::string* why) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        *why = reason(errno);
        return false;
    }
    // With no slash, npos + 1 wraps to 0 and the whole path is the name.
    const bool wrote = writewholeat(dirfd, path.substr(slash + 1), bytes, count, why);
    close(dirfd);
    return wrote;
}

std::string frameshapes(const screen& s) {
    std::string svg;
    // Runs on through all polygons, as their points lie end to end: after a first count of 3, the
    // second polygon starts at index 6.
    std::size_t at = 0;
    for (const int count : s.fillcounts) {
        svg += "<polygon points=\"";
        for (int i = 0; i < count; i++, at += 2) {
            if (i > 0) svg += ' ';
            svg += std::to_string(s.fillpoints[at]) + ',' + std::to_string(s.fillpoints[at + 1]);
        }
        svg += "\" fill=\"#FFFFFF\" stroke=\"#FFFFFF\"/>\n";
    }
    appendtext(&svg, s);
    return svg;
}

std::string framesvg(const screen& s) { return svghead + frameshapes(s) + "</svg>\n"; }

void writeframe(framefolder* folder, const screen& s) {
    if (folder->fd < 0) return;
    const std::string pngname = framename(*folder, "png"), svgname = framename(*folder, "svg");
    // Taken before anything is written, so a failed frame leaves a gap in the numbers.
    folder->next++;
    std::string why, failed;
    try {
        const std::vector<uint8_t> png =
            encodepalettepng(s.pixels, screenwidth, screenheight, screenwidth, palette, 16);
        const std::string svg = framesvg(s);
        if (!writewholeat(folder->fd, pngname, png.data(), png.size(), &why)) failed = pngname;
        else if (!writewholeat(folder->fd, svgname, svg.data(), svg.size(), &why)) failed = svgname;
    } catch (const std::bad_alloc&) {
        failed = pngname;
        why = reason(ENOMEM);
    }
    // Only the first failure is printed; later frames are still tried.
    if (failed.empty() || folder->lost) return;
    folder->lost = true;
    const std::string shown = printable((folder->path + "/" + failed).c_str(), 300);
    std::fprintf(stderr, "velmora: cannot write frame \"%s\": %s (further failures not reported)\n",
                 shown.c_str(), why.c_str());
}

}  // namespace velmora
