#include "display/backends/terminal/type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace velmora {

namespace {

// The folders that may hold compiled terminfo entries, in the order searched.
std::vector<std::string> terminfofolders() {
    std::vector<std::string> folders;
    if (const char* own = std::getenv("TERMINFO"); own && *own) folders.push_back(own);
    if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.terminfo");
    if (const char* dirs = std::getenv("TERMINFO_DIRS"))
        for (const char* p = dirs; *p;) {
            const char* end = std::strchr(p, ':');
            const std::string folder(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
            if (!folder.empty()) folders.push_back(folder);
            if (!end) break;
            p = end + 1;
        }
    for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) folders.push_back(system);
    return folders;
}

// The first 4096 bytes of the regular file `path`; false when it is not one
// (a folder, a FIFO: opened without waiting for a writer) or cannot be read.
bool readentry(const std::string& path, std::string* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat s;
    const bool regular = fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    bytes->assign(regular ? 4096 : 0, '\0');
    std::size_t got = 0;
    while (regular && got < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes->resize(got);
    return regular;
}

// The compiled entry for `term`: its first letter's folder, or that letter
// in hexadecimal as some systems keep them; what is not a regular file there
// (a folder of that name, say) is passed by, as it hides no entry. Empty
// when there is none.
std::string terminfoentry(const std::string& term) {
    static const char hex[] = "0123456789abcdef";
    const unsigned char first = static_cast<unsigned char>(term[0]);
    std::string bytes;
    for (const std::string& folder : terminfofolders())
        for (const std::string& letter : {std::string(1, term[0]), std::string{hex[first >> 4], hex[first & 15]}})
            if (readentry(folder + "/" + letter + "/" + term, &bytes)) return bytes;
    return {};
}

int shortat(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<signed char>(bytes[at + 1]) * 256;
}

// A boolean capability of a compiled entry (term(5)): after a header of six
// little-endian shorts (the magic number, the names' length, the booleans'
// count...) and the names come the booleans, a byte each.
bool terminfoboolean(const std::string& entry, int index) {
    if (entry.size() < 12) return false;
    const int magic = shortat(entry, 0), names = shortat(entry, 2), booleans = shortat(entry, 4);
    if ((magic != 0432 && magic != 01036) || names < 0 || index >= booleans) return false;
    const std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(index);
    return at < entry.size() && entry[at] == 1;
}

constexpr int bceindex = 28;  // back_color_erase among terminfo's booleans

}  // namespace

const char* escapelessterminal() {
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "the terminal display needs a terminal that takes escape sequences (TERM is not set)";
    if (std::strcmp(term, "dumb") == 0)
        return "the terminal display needs a terminal that takes escape sequences (TERM=dumb takes none)";
    return nullptr;
}

bool insidemultiplexer() {
    const char* term = std::getenv("TERM");
    for (const char* name : {"TMUX", "STY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return term && (std::strncmp(term, "tmux", 4) == 0 || std::strncmp(term, "screen", 6) == 0);
}

bool backcolourerase() {
    const char* term = std::getenv("TERM");
    // tmux erases in the colour set, though its entries (and screen's, its
    // TERM by default) do not say so; with GNU screen about, screen may be
    // the one inside.
    const char* tmux = std::getenv("TMUX");
    const char* screen = std::getenv("STY");
    if (!(screen && *screen) && ((tmux && *tmux) || (term && std::strncmp(term, "tmux", 4) == 0))) return true;
    // A name with a slash, or one going up, is no entry name.
    if (!term || !*term || std::strchr(term, '/') || term[0] == '.') return false;
    return terminfoboolean(terminfoentry(term), bceindex);
}

}  // namespace velmora
