// termanswers.h: a test's side of the questions the program asks the
// terminal (the pty itself answers nothing).
#pragma once

#include <string>

#include "tests/support/pty.h"

namespace velmora::testing {

// What a terminal answers to each question the program may ask; empty:
// that question is not answered.
struct terminalreplies {
    std::string kitty;       // kitty's graphics query
    std::string sixelsize;   // the largest sixel (CSI ? 2 ; 1 ; 0 S)
    std::string cellsize;    // the cell size in pixels (CSI 16 t)
    std::string attributes;  // the device attributes (CSI c)
};

// xterm started as a VT340: sixel (4) among its device attributes, its
// largest sixel 1000 x 1000, cells of 8 x 16 pixels.
extern const terminalreplies xtermvt340;
// A terminal without sixel or kitty graphics (xterm as a VT420).
extern const terminalreplies plainterminal;
// kitty: its graphics answer, no sixel; it knows no sixel question.
extern const terminalreplies kittyterminal;

// Every answer at once, in the order the questions are first asked.
std::string allreplies(const terminalreplies& r);

// Answers, as the terminal does, each question the program sent after
// *from up to its next device attributes query (the last of a set), after
// `delay` seconds (a slow link); *from then points past that query. False
// when no set came in `seconds`.
bool answerset(ptyprocess* p, const terminalreplies& r, std::size_t* from, double delay = 0, double seconds = 10);

// Answers every set until the program shows "Press a key..."; gives how
// many sets were answered (0 when none came).
int answerqueries(ptyprocess* p, const terminalreplies& r, double delay = 0, double seconds = 10);

}  // namespace velmora::testing
