#include "display/backends/terminal/type.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace velmora {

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

}  // namespace velmora
