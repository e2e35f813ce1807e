// text.h: the console text of the screen as safe terminal text.
//
// The picture drawn in character cells cannot carry the 8-pixel font, so the
// terminal shows the console text as its own text lines. Only printable
// ASCII (0x20..0x7E) reaches the terminal as it is; every other byte,
// control characters, ESC and all of 0x80..0xFF alike, shows as one '?', so
// no text can become a command to the terminal and every byte keeps its one
// column. (Bytes 0x80..0xFF are placeholders too: nothing says they form
// UTF-8 for this terminal.)
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "display/backend.h"

namespace velmora {

// The character a text cell shows: itself when printable ASCII, a space
// where nothing was printed, '?' for anything else.
char textcell(unsigned char byte);

// The rows of console text down to the last one holding any, each cut after
// its last printed cell and split into lines of at most `width` (at least 1)
// columns. No text at all: no lines. When there are more than `height`
// lines, only the last `height` of them, as a terminal scrolls: the line
// printed last (a prompt) always shows.
std::vector<std::string> textlines(const screen& s, int width, int height = INT_MAX);

}  // namespace velmora
