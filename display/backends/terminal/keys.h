// keys.h: key codes from the bytes a terminal sends in raw mode.
//
// Plain bytes are keys as they come, one byte one code (so UTF-8 arrives as
// its bytes), except: LF is Enter (13) like CR, DEL is Backspace (8), and NUL
// (Ctrl-Space) is the PC's extendedkey(3). The escape sequences of the
// cursor, editing and function keys become extendedkey(scan), in their CSI
// (ESC [) and SS3 (ESC O) forms, xterm, rxvt and Linux console variants, with
// any modifiers ignored. Any other complete sequence is swallowed whole: so
// are the terminal's answers to the program's queries, whenever they come
// (CSI ? ... c, CSI ? ... S, CSI 6 ; h ; w t), and an APC string (ESC _ ...
// ESC \, kitty's graphics answers).
//
// A lone Escape cannot be told from the start of a sequence by its bytes: the
// reader waits a little after an ESC, and when nothing follows in time calls
// settlekeys, which makes the Escape a key of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

struct keydecoder {
    enum { ground, escape, csi, ss3, linuxfkey, apc, apcescape } state = ground;
    std::string params;  // the bytes between the introducer and the final byte
};

// Takes the bytes as read and appends every key they complete to *keys.
void decodekeys(keydecoder* d, const char* bytes, std::size_t count, std::vector<int>* keys);

// True while a sequence is begun and not finished.
bool keyspending(const keydecoder& d);

// Nothing more came in time: ends what is begun. A lone ESC is Escape (27);
// ESC [ and ESC O alone are Escape and that character; a longer unfinished
// sequence is dropped.
void settlekeys(keydecoder* d, std::vector<int>* keys);

}  // namespace velmora
