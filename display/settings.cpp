/*
 * Reads the full-screen choice from the environment and, for the check at start, runs that reader
 * with those of the terminal and movie settings, dropping the values they give.
 */
#include "display/settings.h"

#include <cstdlib>
#include <cstring>

#include "display/backend.h"
#include "display/movie.h"
#include "display/backends/terminal/forms.h"

namespace velmora {

bool fullscreensetting(bool* full, std::string* why) {
    const char* value = std::getenv("VELMORA_FULLSCREEN");
    *full = value && std::strcmp(value, "1") == 0;
    if (!value || !*value || *full || std::strcmp(value, "0") == 0) return true;
    *why = "VELMORA_FULLSCREEN=\"" + printable(value, 40) + "\" is neither 1 nor 0; use 1 for full screen, 0 for a window";
    return false;
}

bool checksettings(std::string* why) {
    bool full;
    const formname* form;
    movieformat format;
    // Stops at the first failure, so no later reader can overwrite its message in *why.
    return fullscreensetting(&full, why) && forcedform(&form, why) && moviesetting(&format, why);
}

}  // namespace velmora
