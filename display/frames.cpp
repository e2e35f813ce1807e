// frames.cpp: frames kept as PNG and SVG files.
#include "display/frames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/png.h"

namespace velmora {

namespace {

std::string reason(int error) { return std::strerror(error); }

std::string cannotuse(const char* path, const std::string& why) {
    return "cannot use the frames folder \"" + printable(path, 200) + "\": " + why;
}

// mkdir -p: every missing folder along the path, in turn.
int makefolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

std::string framename(const framefolder& folder, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.%s", folder.next, extension);
    return folder.path + name;
}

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
    *folder = framefolder{};
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (const int error = makefolders(p)) {
        *why = cannotuse(path, reason(error));
        return false;
    }
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        *why = cannotuse(path, reason(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = cannotuse(path, reason(ENOTDIR));
        return false;
    }
    if (access(p.c_str(), W_OK | X_OK) != 0) {
        *why = cannotuse(path, reason(errno));
        return false;
    }
    folder->path = p;
    return true;
}

bool writewhole(const std::string& path, const void* bytes, std::size_t count, std::string* why) {
    const std::size_t slash = path.rfind('/');
    const std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".part";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    const char* p = static_cast<const char*>(bytes);
    int error = 0;
    while (count > 0) {
        const ssize_t wrote = write(fd, p, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            break;
        }
        p += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temporary.c_str());
        *why = reason(error);
        return false;
    }
    return true;
}

std::string framesvg(const screen& s) {
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\">\n"
        "<rect x=\"0\" y=\"0\" width=\"640\" height=\"480\" fill=\"#000000\"/>\n";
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
    svg += "</svg>\n";
    return svg;
}

void writeframe(framefolder* folder, const screen& s) {
    if (folder->path.empty()) return;
    const std::vector<uint8_t> png =
        encodepalettepng(s.pixels, screenwidth, screenheight, screenwidth, palette, 16);
    const std::string svg = framesvg(s);
    const std::string pngname = framename(*folder, "png"), svgname = framename(*folder, "svg");
    folder->next++;
    std::string why, failed;
    if (!writewhole(pngname, png.data(), png.size(), &why)) failed = pngname;
    else if (!writewhole(svgname, svg.data(), svg.size(), &why)) failed = svgname;
    if (!failed.empty() && !folder->reported) {
        folder->reported = true;
        std::fprintf(stderr, "velmora: cannot write frame %s: %s (further failures not reported)\n",
                     failed.c_str(), why.c_str());
    }
}

}  // namespace velmora
