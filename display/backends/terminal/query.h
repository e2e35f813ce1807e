// query.h: asking the terminal what it can show.
//
// Sent at start, all at once, the device attributes query last:
//   ESC _ G i=31,s=1,v=1,a=q,t=d,f=24;AAAA ESC \   kitty graphics: a terminal
//        that has them answers ESC _ G i=31;OK ESC \ (others ignore an APC)
//   CSI ? 2 ; 1 ; 0 S    XTSMGRAPHICS, the largest sixel graphic:
//        CSI ? 2 ; 0 ; width ; height S
//   CSI 16 t             the cell size in pixels, only when the kernel does
//        not know it: CSI 6 ; height ; width t
//   CSI c                primary device attributes: CSI ? 62 ; 4 ; ... c,
//        4 in the list meaning sixel
// Every terminal answers the device attributes, and answers in order, so
// that answer ends the wait; a terminal that answers nothing costs the wait
// (queryms). Answers that come later still are swallowed by the key decoder
// (keys.h), never read as keys; keys typed during the wait are kept.
#pragma once

#include <string>

namespace velmora {

constexpr int queryms = 150;

struct terminalanswers {
    bool answered = false;  // the device attributes came
    bool sixel = false, kitty = false;
    int sixelwidth = 0, sixelheight = 0;  // 0: not said
    int cellwidth = 0, cellheight = 0;
};

std::string terminalqueries(bool cellsize);

// The answers found in `bytes`, all that came from the terminal so far.
terminalanswers readanswers(const std::string& bytes);

// Sends the queries to `out` and reads `in` until the device attributes
// come or `ms` have passed. Every byte read is appended to *input.
terminalanswers askterminal(int in, int out, bool cellsize, int ms, std::string* input);

}  // namespace velmora
