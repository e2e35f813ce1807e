// noframes.cpp: frames in a web page: none. A page has no folder for them
// (VELMORA_FRAMES is never set there), so a frames folder is never taken.
#include "display/frames.h"

namespace velmora {

bool openframefolder(framefolder*, const char*, std::string* why) {
    *why = "frames are not kept in a web page";
    return false;
}

void clearframefolder(const framefolder&) {}

void writeframe(framefolder*, const screen&) {}

void closeframefolder(framefolder*) {}

}  // namespace velmora
