// forms.h: the picture forms VELMORA_TERMINAL names.
//
// symbols, sixel and kitty, or symbols of one set: blocks (half blocks),
// quadrants, sextants, braille or ascii. The program checks the setting at start,
// whatever display it uses; the terminal takes the form from it.
#pragma once

#include <string>

#include "display/backends/terminal/cells.h"

namespace velmora {

enum class pictureform { symbols, sixel, kitty };

struct formname {
    const char* name;
    pictureform form;
    bool defaultset;  // symbols of the set that suits the locale and terminal
    symbolset symbols;
};

// The form VELMORA_TERMINAL forces in *forced: null when it is unset or
// empty. False, with a message naming the setting and what it takes in
// *why, for a value that names no form.
bool forcedform(const formname** forced, std::string* why);

}  // namespace velmora
