// query.h: asking the terminal what it can show.
//
// The questions go in sets, each ended by the primary device attributes
// query (CSI c), which every terminal answers, and answers in order: its
// answer, CSI ? 62 ; 4 ; ... c (4 in the list meaning sixel), ends the wait
// for the set. A set waits at most `answerms` for it, long enough for a
// slow link (an SSH round trip of some hundred ms); a terminal that answers
// nothing costs that wait once.
//
// At start, first:
//   ESC _ G i=31,s=1,v=1,a=q,t=d,f=24;AAAA ESC \   kitty graphics: a terminal
//        that has them answers ESC _ G i=31;OK ESC \ (others ignore an APC).
//        Not sent inside tmux or GNU screen, which take an APC as a title.
//   CSI 16 t             the cell size in pixels, only when the kernel does
//        not know it: CSI 6 ; height ; width t
// then, only of a terminal that is to show sixel (its attributes list 4, or
// sixel is forced) and did not answer kitty's query (kitty does not know
// the question and logs it):
//   CSI ? 2 ; 1 ; 0 S    XTSMGRAPHICS, the largest sixel graphic:
//        CSI ? 2 ; 0 ; width ; height S
// The largest sixel may follow the window's size: it is asked again after
// a resize (the cell size too, where the kernel does not know it).
// Answers that come later still are swallowed by the key decoder (keys.h),
// never read as keys; keys typed during a wait are kept.
#pragma once

#include <string>

namespace velmora {

constexpr int answerms = 1000;

struct terminalanswers {
    bool answered = false;  // the device attributes came
    bool sixel = false, kitty = false;
    int sixelwidth = 0, sixelheight = 0;  // 0: not said
    int cellwidth = 0, cellheight = 0;
};

// The first set of questions, and the set about sixel.
std::string firstqueries(bool kitty, bool cellsize);
std::string sixelqueries(bool cellsize);

// The answers found in `bytes`, all that came from the terminal so far.
terminalanswers readanswers(const std::string& bytes);

// Sends `queries` (a set) to `out` and reads `in` until the device
// attributes come or `ms` have passed. Every byte read is appended to *input.
terminalanswers ask(int in, int out, const std::string& queries, int ms, std::string* input);

// What to ask at start.
struct questions {
    bool kitty;     // kitty's graphics query may be sent
    bool cellsize;  // the kernel does not know the cell size
    bool sixel;     // sixel is to be shown whatever the attributes say
};

// Both sets, the second only where it is to be asked.
terminalanswers askterminal(int in, int out, const questions& q, int ms, std::string* input);

}  // namespace velmora
