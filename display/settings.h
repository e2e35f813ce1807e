// settings.h: the settings of the display that more than one place reads.
#pragma once

#include <string>

namespace velmora {

// VELMORA_FULLSCREEN: 1 full screen; 0, empty or unset a window. False, with
// a message naming the setting and what it takes in *why, for any other
// value. The window reads it when it opens, and the automatic choice before
// it tries any display, so a bad value is refused whatever ends up chosen.
bool fullscreensetting(bool* full, std::string* why);

}  // namespace velmora
