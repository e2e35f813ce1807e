// termanswers.h: a test's side of the questions the program asks the
// terminal at start (the pty itself answers nothing).
#pragma once

#include <string>

#include "tests/support/pty.h"

namespace velmora::testing {

// xterm started as a VT340: sixel (4) among its device attributes, its
// largest sixel 1000 x 1000, cells of 8 x 16 pixels.
extern const std::string xtermvt340answers;
// A terminal without sixel or kitty graphics (xterm as a VT420).
extern const std::string plainanswers;
// kitty: its graphics answer, no sixel.
extern const std::string kittyanswers;

// Waits until the program has sent the device attributes query (the last
// one it sends), then writes `answers` back. False when no query came.
bool answerqueries(ptyprocess* p, const std::string& answers, double seconds = 10);

}  // namespace velmora::testing
