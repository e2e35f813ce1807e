// pty.h: runs the program on a pseudo-terminal of its own, and reads what it
// shows there through a terminal engine.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

// A terminal's screen as far as tests look at it, read through libvterm (the
// engine of Neovim's and Vim's terminals) with xterm's first 16 colours.
struct vtcell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;  // -1: the terminal's default; else 0xRRGGBB
};

struct vtengine;  // libvterm and what it reports through its callbacks
struct vtengineend {
    void operator()(vtengine* e) const;
};

// libvterm keeps the cursor's visibility with a saved cursor (ESC 7, and
// ESC [ ?1049h, which saves it): leaving the alternate screen brings back
// the visibility the cursor had when the alternate screen was last entered,
// as in Vim's and Neovim's terminals (xterm leaves it alone). A program that
// enters the alternate screen again while the cursor is hidden, then shows
// the cursor and leaves, leaves it hidden there.
//
// Filled again after every vtfeed. What the engine would answer to the
// program's queries (device attributes, cursor position...) is kept in
// `answers` and reaches the program only where a test sends it: a
// terminal that answers nothing is the default.
struct vtscreen {
    int cols = 0, rows = 0;
    std::vector<vtcell> cells;  // the screen shown, row by row
    bool alternate = false;
    bool autowrap = true, cursorvisible = true;
    std::vector<std::string> commands;  // operating system commands (ESC ] ...) seen, as sent
    std::size_t pictures = 0;            // kitty graphics commands (ESC _ G ...) seen; libvterm skips them
    std::string answers;                 // every byte the engine wrote back, in order
    std::unique_ptr<vtengine, vtengineend> engine;
};

// A terminal without an alternate screen ignores the sequences that
// enter and leave it, as Emacs's term and the Linux console do.
vtscreen newvtscreen(int cols, int rows, bool alternatescreen = true);
void vtfeed(vtscreen* s, const char* bytes, std::size_t count);
// One row as UTF-8, trailing blanks dropped.
std::string vtrow(const vtscreen& s, int row);
// All rows joined by '\n'.
std::string vttext(const vtscreen& s);
// A cell that shows something: a mark in a colour other than black, or a
// background other than black.
bool vtlit(const vtcell& c);

struct ptyoptions {
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // NAME=value: the whole environment but PATH and sanitizer options
    std::string cwd;                // empty: a fresh scratch folder
    int cols = 100, rows = 40;
    int cellwidth = 0, cellheight = 0;  // pixels of a cell the terminal reports; 0: none
    bool alternatescreen = true;        // false: the terminal has none (newvtscreen)
    // Sends the engine's answers to queries back to the program as they come.
    bool answer = false;
    // Runs the program as a job of a small shell on the terminal, so that it
    // can be stopped (a session leader's own group would be orphaned).
    bool jobcontrol = false;
    std::vector<int> ignored;  // signals the program starts with ignored
    std::string program = VELMORA_BIN;
};

struct ptyprocess {
    pid_t pid = -1;       // the process waited for (the shell with jobcontrol)
    pid_t program = -1;   // the program itself
    int master = -1, slave = -1;
    termios before{};     // the terminal's settings before the program started
    std::string output;   // every byte the program wrote
    vtscreen screen;
    bool answer = false;
    bool exited = false;
    int waitstatus = 0;
};

ptyprocess startpty(const ptyoptions& o);
// Reads output until done() holds or the process ends or the time is up;
// gives done().
bool pumpuntil(ptyprocess* p, const std::function<bool()>& done, double seconds = 10);
// Reads output for a while.
void pumpfor(ptyprocess* p, double seconds);
void sendbytes(ptyprocess* p, const std::string& bytes);
// Sends bytes as fast as the terminal takes them, however many, reading the
// program's output meanwhile so that neither side waits on the other; false
// when they were not all taken in time.
bool sendall(ptyprocess* p, const std::string& bytes, double seconds = 30);
// Waits for the end, reading all output; false on timeout (the process is
// then killed).
bool finishpty(ptyprocess* p, double seconds = 10);
void closepty(ptyprocess* p);

// The program on the terminal display of an xterm-like terminal in a UTF-8
// locale, showing `text`, run in `cwd` (empty: a folder with the project's
// letters), with `extraenv` added to its environment.
ptyoptions onterminal(const std::string& text, std::vector<std::string> extraenv = {}, std::string cwd = "");
// The screen shows `text` somewhere.
bool showing(const ptyprocess& p, const std::string& text);
// How many cells show something (vtlit).
int litcells(const vtscreen& s);

termios currentsettings(const ptyprocess& p);
bool samesettings(const termios& a, const termios& b);
// The program's raw mode: no line editing, no echo, signals still on.
bool raw(const termios& t);
// The process state letter from /proc (R, S, T...), or 0.
char processstate(pid_t pid);

}  // namespace velmora::testing
