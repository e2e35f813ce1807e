// keys.h: key codes from the bytes a terminal sends in raw mode.
//
// Plain bytes are keys as they come, one byte one code (so UTF-8 arrives as
// its bytes), except: LF is Enter (13) like CR, DEL is Backspace (8), and NUL
// (Ctrl-Space) is the PC's extendedkey(3). The escape sequences of the
// cursor, editing and function keys become extendedkey(scan), in their CSI
// (ESC [) and SS3 (ESC O) forms, xterm, rxvt and Linux console variants, with
// any modifiers ignored.
//
// Everything else a terminal sends is read as a terminal's own parser reads
// it (the VT500 state machine), and swallowed whole, never typed: any other
// CSI sequence (the answers to the program's queries, CSI ? ... c,
// CSI ? ... S, CSI 6 ; h ; w t, and other programs' answers such as
// CSI ? 2026 ; 2 $ y), and every control string, OSC (ESC ]), DCS (ESC P),
// APC (ESC _, kitty's graphics answers), PM (ESC ^) and SOS (ESC X), up to
// its ST (ESC \) or BEL, whenever it comes: another program's late answer
// (a shell prompt's colour query, XTVERSION, XTGETTCAP) is no key either.
// Inside a sequence a control byte is no key and does not end it; CAN and
// SUB cancel it, and an ESC ends it and begins the next one.
//
// Time ends only what is begun. A lone Escape cannot be told from the start
// of a sequence by its bytes: when nothing follows it in escapewaitms it is
// the Escape key. A CSI sequence or a control string, once begun, is waited
// for much longer, as the rest of an answer may come late over a slow link;
// if it has not ended sequencewaitms after it began it is dropped. The
// reader calls settlekeys when that time has passed (settlewait tells how
// long it is).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

constexpr int escapewaitms = 50;
constexpr int sequencewaitms = 1000;

struct keydecoder {
    enum { ground, escape, csi, ss3, linuxfkey, controlstring, stringend } state = ground;
    std::string params;      // the bytes between the introducer and the final byte
    bool broken = false;     // a byte that belongs in no sequence came: it is dropped at its end
    unsigned long begun = 0;  // sequences begun so far, to tell a new one from one going on
    // The terminal was asked and has not answered the device attributes yet
    // (the last question, answered last): a lone ESC may be the start of
    // its answers cut short, and is waited for as a sequence is. Cleared
    // when that answer comes; the reader clears it when it gives up.
    bool answersdue = false;
};

// Takes the bytes as read and appends every key they complete to *keys.
void decodekeys(keydecoder* d, const char* bytes, std::size_t count, std::vector<int>* keys);

// True while a sequence is begun and not finished.
bool keyspending(const keydecoder& d);

// How long, in ms from when it began, what is begun may wait for the rest
// before settlekeys ends it; 0 when nothing is begun.
int settlewait(const keydecoder& d);

// Nothing more came in time: ends what is begun. A lone ESC is Escape (27),
// ESC O alone Escape and 'O'; anything longer unfinished is dropped.
void settlekeys(keydecoder* d, std::vector<int>* keys);

}  // namespace velmora
