// frames.h: every frame the program shows, kept as files in a folder.
//
// Frame n is frame-NNNNN.png (the screen as a 16-colour palette PNG) and
// frame-NNNNN.svg (the same frame as drawn: a black background, one
// <polygon> per fill since the last clear with its vertices exactly as given
// to fillpoly, and the console text as <text> rows), n counting from 0. Each
// file is written whole under a temporary name and then renamed, so a reader
// never sees half a frame. A fill with no vertices draws nothing and is not
// recorded.
#pragma once

#include <string>

#include "display/backend.h"

namespace velmora {

struct framefolder {
    std::string path;    // empty: no frames are kept
    int next = 0;        // number of the next frame
    bool reported = false;  // a failed write has been reported on stderr
};

// Creates the folder (and its parents) when missing and checks that files
// can be made in it. False, with one plain line naming the folder and the
// reason in *why, when it cannot be used.
bool openframefolder(framefolder* folder, const char* path, std::string* why);

// Writes the next frame. A failure is reported once on stderr and otherwise
// ignored: the program goes on without that frame.
void writeframe(framefolder* folder, const screen& s);

// The SVG text of one frame.
std::string framesvg(const screen& s);

// Writes bytes to path whole (temporary name in the same folder, then
// rename). False, with the reason in *why, when it fails.
bool writewhole(const std::string& path, const void* bytes, std::size_t count, std::string* why);

}  // namespace velmora
