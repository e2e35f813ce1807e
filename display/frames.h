// frames.h: every frame the program shows, kept as files in a folder.
//
// Frame n is frame-NNNNN.png (the screen as a 16-colour palette PNG) and
// frame-NNNNN.svg (the same frame as drawn: a black background, one
// <polygon> per fill since the last clear with its vertices exactly as given
// to fillpoly, and the console text as <text> rows), n counting from 0. Each
// file is written whole under a temporary name and then renamed, so a reader
// never sees half a frame. A fill with no vertices draws nothing and is not
// recorded.
//
// The folder may be shared with others, so the temporary files are made
// anew under a name no one else holds (never opened through a link left
// there), and one run writes a folder at a time: the run holds a lock on
// the folder itself (flock) from openframefolder to closeframefolder, and a
// second run is refused. Once it holds the folder, a run clears it of the
// frames and temporary files an earlier run left, so that the folder holds
// exactly this run's frames; no other file there is touched.
#pragma once

#include <sys/types.h>

#include <string>

#include "display/backend.h"

namespace velmora {

struct framefolder {
    std::string path;    // empty: no frames are kept
    int fd = -1;         // the folder, open and locked
    int next = 0;        // number of the next frame
    bool lost = false;   // a frame could not be written (said once on stderr)
};

// Creates the folder (and its parents) when missing, checks that files can
// be made in it and takes it for this run. False, with one plain line naming
// the folder and the reason in *why, when it cannot be used or another run
// holds it.
bool openframefolder(framefolder* folder, const char* path, std::string* why);

// Removes the frames and temporary files of earlier runs from the folder.
void clearframefolder(const framefolder& folder);

// Writes the next frame. A failure (a full disk, the folder gone, no memory)
// is reported once on stderr and marks the folder `lost`; the program goes
// on without that frame.
void writeframe(framefolder* folder, const screen& s);

// Lets the folder go; the frames stay. Harmless when it is not open.
void closeframefolder(framefolder* folder);

// The SVG text of one frame: svghead, the frame's shapes, and "</svg>\n".
std::string framesvg(const screen& s);
constexpr char svghead[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" viewBox=\"0 0 640 480\">\n"
    "<rect x=\"0\" y=\"0\" width=\"640\" height=\"480\" fill=\"#000000\"/>\n";
// The shapes: one <polygon> per fill, then the console text as <text> rows.
std::string frameshapes(const screen& s);

// A new file for `name` in the folder, made exclusively under a hidden name
// no one holds (".<name>.XXXXXX.part", the name cut to 200 bytes; never
// through a link): its descriptor, the name in *temporary, or -1 with errno
// set. `mode` is the new file's, less the umask.
int maketemporary(int dirfd, const std::string& name, std::string* temporary, mode_t mode = 0666);
// One such hidden name, drawn at random (false when no random bytes came).
bool temporaryname(const std::string& name, std::string* temporary);

// Writes all `count` bytes to fd, going on after an interruption: 0, or the
// errno of the failure (EIO when the system wrote nothing).
int writeall(int fd, const void* bytes, std::size_t count);

// Writes bytes to path whole (a new temporary file in the same folder, then
// rename). False, with the reason in *why, when it fails.
bool writewhole(const std::string& path, const void* bytes, std::size_t count, std::string* why);

}  // namespace velmora
