// settings.h: the settings of the display that more than one place reads.
#pragma once

#include <string>

namespace velmora {

// VELMORA_FULLSCREEN: 1 full screen; 0, empty or unset a window. False, with
// a message naming the setting and what it takes in *why, for any other
// value. The window reads it when it opens, and the automatic choice before
// it tries any display, so a bad value is refused whatever ends up chosen.
bool fullscreensetting(bool* full, std::string* why);

// The values of VELMORA_FULLSCREEN, VELMORA_TERMINAL and VELMORA_MOVIE (its
// ending), checked at start whatever display is used, before anything is
// made: false, with the message of the first bad one in *why. (VELMORA_DISPLAY is checked as its
// display is looked up, VELMORA_FRAMES as its folder is taken.)
bool checksettings(std::string* why);

}  // namespace velmora
