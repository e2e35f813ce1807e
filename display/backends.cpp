// backends.cpp: the back ends built into this program, and the choice made
// when none is named.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"

namespace velmora {

namespace {

const backend* const built[] = {
    &headlessbackend,
#ifdef VELMORA_HAVE_WINDOW
    &windowbackend,
#endif
#ifdef VELMORA_HAVE_TERMINAL
    &terminalbackend,
#endif
};
constexpr int builtcount = sizeof built / sizeof built[0];

const backend* testbackend = nullptr;

}  // namespace

const backend* findbackend(const char* name) {
    for (const backend* b : built)
        if (std::strcmp(b->name, name) == 0) return b;
    return testbackend && std::strcmp(testbackend->name, name) == 0 ? testbackend : nullptr;
}

void addtestbackend(const backend* extra) { testbackend = extra; }

std::string backendnames() {
    std::string names;
    for (int i = 0; i < builtcount; i++) {
        if (i > 0) names += i + 1 == builtcount ? " or " : ", ";
        names += built[i]->name;
    }
    return names;
}

std::string printable(const char* text, std::size_t longest) {
    std::string shown;
    std::size_t n = 0;
    for (; text[n] && n < longest; n++) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        char hex[5];
        if (c == '"' || c == '\\') shown += '\\', shown += static_cast<char>(c);
        else if (c >= 32 && c < 127) shown += static_cast<char>(c);
        else std::snprintf(hex, sizeof hex, "\\x%02X", c), shown += hex;
    }
    if (text[n]) shown += "...";
    return shown;
}

const backend* openautomatic(std::string* why) {
#ifdef VELMORA_HAVE_WINDOW
    std::string windowwhy;
    if (windowbackend.open(&windowwhy)) return &windowbackend;
#endif
#ifdef VELMORA_HAVE_TERMINAL
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        return terminalbackend.open(why) ? &terminalbackend : nullptr;
#endif
    // No display at all, but frames asked for: a script that wants them.
    const char* frames = std::getenv("VELMORA_FRAMES");
    if (frames && *frames && headlessbackend.open(why)) return &headlessbackend;
    *why = "no window system or terminal to draw on; for scripts set VELMORA_DISPLAY=headless "
           "(and VELMORA_FRAMES=<folder> to keep the frames)";
    return nullptr;
}

}  // namespace velmora
