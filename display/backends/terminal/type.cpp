#include "display/backends/terminal/type.h"

#include <cstdlib>
#include <cstring>

namespace velmora {

const char* escapelessterminal() {
    const char* term = std::getenv("TERM");
    if (!term || !*term) return "the terminal display needs a terminal that takes escape sequences (TERM is not set)";
    if (std::strcmp(term, "dumb") == 0)
        return "the terminal display needs a terminal that takes escape sequences (TERM=dumb takes none)";
    return nullptr;
}

}  // namespace velmora
