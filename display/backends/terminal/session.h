// session.h: the terminal taken for the picture and given back, on
// every way out.
//
// Taken: raw input (bytes as typed, no echo, Ctrl-C, Ctrl-\ and Ctrl-Z still
// signals), the alternate screen, the cursor hidden, no autowrap. Given back:
// the settings as they were first, then the sequences that undo the rest,
// led by CAN, which ends any sequence a signal cut short, and a clear
// screen with the cursor at its top left: where the terminal has no
// alternate screen (its terminfo entry has none, as Emacs's eterm-color and
// the Linux console, or it ignores the sequence) nothing of the picture
// stays, and the shell goes on at the top, on every way out alike.
//
// Signals. Every signal whose default ends the program and that can be
// caught (INT, TERM, HUP, QUIT, USR1, USR2, ALRM, PIPE, XCPU, VTALRM, PROF,
// ABRT, SEGV, BUS, FPE, ILL and the rest, the real-time ones too) gives the
// terminal back, then ends the program by that same signal, so a shell shows
// 128 + n as always. A crash (a SEGV the kernel raised at a bad address, say)
// is handed to the handler that was there before (the default, or a
// sanitizer's report) by returning to the faulting instruction. A signal the
// program started with ignored (nohup) stays ignored. Giving back never
// blocks: the settings go first (tcsetattr does not wait for output), and the
// sequences are written through a descriptor of their own opened
// non-blocking, so when the terminal is not reading they are dropped and the
// program still ends at once.
//
// Ctrl-Z (SIGTSTP) gives the terminal back and stops; for that, unlike an
// ending, it waits up to half a second for a terminal still busy with a
// picture to take the sequences. In an orphaned process
// group (a tmux pane's own command, ssh -t host velmora) the kernel discards
// the stop: no SIGCONT follows, and the terminal is taken back at once. After
// a stop or such a discarded one, pictures are drawn whole again; a picture
// whose writing a suspension cut is dropped, never finished on the normal
// screen.
#pragma once

#include <string>

namespace velmora {

// Takes the terminal (standard input and output must be one). False, with
// the reason, when it cannot.
bool opensession(std::string* why);
// Gives it back for good.
void closesession();

// The descriptor that becomes readable when something below is to be looked at.
int sessionwakeup();
// Empties it.
void drainwakeup();

// True once after the terminal was given back and taken again, or may have
// been spoiled: everything must be drawn again. Takes the terminal again
// where a stop left it given back.
bool takespoiled();
// Whether takespoiled() would be true now.
bool spoilt();
// True once after the terminal changed its size.
bool takeresized();

// Writes bytes to the terminal. False when a suspension came before they
// were all written: the rest is dropped.
bool writeterminal(const std::string& bytes);

}  // namespace velmora
