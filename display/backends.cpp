// backends.cpp: the back ends of this program, and the choice made when
// none is named.
//
// Headless is part of the program. The window and the terminal are modules,
// velmora-window.so and velmora-terminal.so, loaded only when chosen: a run
// that uses neither never loads SDL2, nor the dozens of libraries
// it brings (they cost more start-up time than the rest of the program), and
// the program still runs headless where those libraries are not installed.
// A module is looked for beside the program (as in the build folder), then
// where an installed tree keeps it: VELMORA_INSTALLED_MODULES is the path from
// the program's folder to the modules' folder, relative, worked out when the
// build is configured, so the tree may be moved as a whole. Never anywhere a
// setting could point, nor from a folder someone else could write
// (trustedfile.h): such a module is a display that cannot be used, as the
// window would run another user's code as the one who starts the program. A
// module's file is measured before it is loaded, and loaded first in a child
// process (moduleload.h), so that one cut short or damaged inside is a
// display that cannot be used, not a crash.
//
// In a web page (VELMORA_HAVE_WEB) the page is the display: the web back end
// is part of the program there, and the one taken when none is named.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/modulefile.h"
#include "display/moduleload.h"
#include "display/programfolder.h"
#include "display/settings.h"
#include "display/trustedfile.h"
#include "display/backends/terminal/type.h"

namespace velmora {

namespace {

struct loadable {
    const char* name;
    const char* module;
    const char* package;  // the Debian package that installs it
    bool tried;
    const backend* loaded;
    std::string failure;  // why it could not be loaded
};

loadable modules[] = {
#ifdef VELMORA_HAVE_WINDOW
    {"window", "velmora-window.so", "velmora-window", false, nullptr, {}},
#endif
#ifdef VELMORA_HAVE_TERMINAL
    {"terminal", "velmora-terminal.so", "velmora", false, nullptr, {}},
#endif
};

const backend* testbackend = nullptr;

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The module's file opened from the first of its folders that holds it, or
// -1 with why it cannot be used (*why empty when no folder holds it).
int openmodule(const loadable* m, const std::string& here, std::string* path, std::string* why) {
    for (const std::string& folder : {here, here + "/" VELMORA_INSTALLED_MODULES}) {
        *path = folder + "/" + m->module;
        untrust wrong;
        const int fd = opentrusted(here, *path, &wrong, why);
        if (wrong == untrust::unsafe)
            *why += "; a module is loaded only from folders that no one but root and you can write";
        if (wrong != untrust::missing) return fd;
    }
    why->clear();
    return -1;
}

const backend* load(loadable* m) {
    if (m->tried) return m->loaded;
    m->tried = true;
    const std::string display = std::string("the ") + m->name + " display";
    const std::string here = programfolder();
    if (here.empty()) {
        m->failure = display + " cannot be loaded: the program cannot find itself";
        return nullptr;
    }
    std::string path, why;
    const int fd = openmodule(m, here, &path, &why);
    if (fd < 0 && why.empty()) {
        m->failure = display + " is not installed (" + m->module +
                     " is missing beside the program and in " VELMORA_INSTALLED_MODULES "): install the " +
                     m->package + " package";
        return nullptr;
    }
    if (fd < 0) {
        m->failure = display + " cannot be used: " + why;
        return nullptr;
    }
    // Kept open while the program runs: the loader knows the module by it.
    void* handle = wholemodule(fd, &why) ? loadmodule(fd, "velmora_backend", &why) : nullptr;
    if (!handle) {
        m->failure = std::string("the ") + m->name + " module " + path + " " + why + ": reinstall the " +
                     m->package + " package";
        close(fd);
        return nullptr;
    }
    auto entry = reinterpret_cast<const backend* (*)()>(dlsym(handle, "velmora_backend"));
    m->loaded = entry ? entry() : nullptr;
    if (!m->loaded) m->failure = path + " is not a display module of this program";
    return m->loaded;
}

}  // namespace

const backend* findbackend(const char* name, std::string* why) {
    if (std::strcmp(name, headlessbackend.name) == 0) return &headlessbackend;
#ifdef VELMORA_HAVE_WEB
    if (std::strcmp(name, webbackend.name) == 0) return &webbackend;
#endif
    for (loadable& m : modules)
        if (std::strcmp(m.name, name) == 0) {
            const backend* b = load(&m);
            if (!b && why) *why = m.failure;
            return b;
        }
    return testbackend && std::strcmp(testbackend->name, name) == 0 ? testbackend : nullptr;
}

void addtestbackend(const backend* extra) { testbackend = extra; }

std::string backendnames() {
    std::string names = headlessbackend.name;
#ifdef VELMORA_HAVE_WEB
    names += std::string(" or ") + webbackend.name;
#endif
    const int count = sizeof modules / sizeof modules[0];
    for (int i = 0; i < count; i++) names += std::string(i + 1 == count ? " or " : ", ") + modules[i].name;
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
    // A bad value is refused here, not taken as a window that cannot open.
    bool fullscreen;
    if (!fullscreensetting(&fullscreen, why)) return nullptr;
#ifdef VELMORA_HAVE_WEB
    return webbackend.open(why) ? &webbackend : nullptr;
#endif
    // The window only where a window system is named: elsewhere (a server,
    // SSH) loading it, and SDL2 with it, would only delay the terminal.
    std::string windowwhy;
    if (named("DISPLAY") || named("WAYLAND_DISPLAY")) {
        const backend* window = findbackend("window", &windowwhy);
        if (window && window->open(&windowwhy)) return window;
    }
    // A terminal that takes no escape sequences (TERM=dumb) is passed by.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !escapelessterminal()) {
        const backend* terminal = findbackend("terminal", why);
        if (terminal) return terminal->open(why) ? terminal : nullptr;
    }
    // No display at all, but frames or a movie asked for: a script that wants them.
    if ((named("VELMORA_FRAMES") || named("VELMORA_MOVIE")) && headlessbackend.open(why)) return &headlessbackend;
    // Why the window system named could not be used, or that none was.
    *why = (windowwhy.empty() ? "no window system or terminal to draw on" : windowwhy) +
           "; for scripts set VELMORA_DISPLAY=headless (and VELMORA_FRAMES=<folder> to keep the frames)";
    return nullptr;
}

}  // namespace velmora
