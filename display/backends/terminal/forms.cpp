/*
 * Looks the value of VELMORA_TERMINAL up in a fixed table and hands back a pointer to the matching
 * entry, which the caller must not free.
 */
#include "display/backends/terminal/forms.h"

#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// The message in forcedform lists these names by hand, so a new entry has to be added there too.
constexpr formname formnames[] = {
    {"symbols", pictureform::symbols, true, symbolset::quadrants},
    {"blocks", pictureform::symbols, false, symbolset::halfblocks},
    {"quadrants", pictureform::symbols, false, symbolset::quadrants},
    {"sextants", pictureform::symbols, false, symbolset::sextants},
    {"braille", pictureform::symbols, false, symbolset::braille},
    {"ascii", pictureform::symbols, false, symbolset::ascii},
    {"sixel", pictureform::sixel, true, symbolset::quadrants},
    {"kitty", pictureform::kitty, true, symbolset::quadrants},
};

}  // namespace

bool forcedform(const formname** forced, std::string* why) {
    *forced = nullptr;
    const char* value = std::getenv("VELMORA_TERMINAL");
    if (!value || !*value) return true;
    // The match is exact, case included: "sixel" is found, "Sixel" leaves *forced null and ends in
    // the error.
    for (const formname& f : formnames)
        if (std::strcmp(value, f.name) == 0) *forced = &f;
    if (*forced) return true;
    *why = "VELMORA_TERMINAL names no picture form; use symbols, sixel or kitty "
           "(or blocks, quadrants, sextants, braille, ascii)";
    return false;
}

}  // namespace velmora
