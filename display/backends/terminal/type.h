// type.h: what kind of terminal this is, as far as its name and
// environment tell.
//
// A terminal that declares no escape sequences (TERM=dumb, or no TERM at
// all: an editor's shell buffer, a pipe logger) would print every sequence
// as garbage, so the terminal display is not for it.
//
// Inside tmux or GNU screen (TERM=tmux*, screen*, or TMUX or STY set, as
// they set them for what runs in them) an application program command
// (ESC _ ... ESC \, kitty's graphics) becomes the pane's title or the status
// line and stays there, and is not passed on to the terminal outside.
//
// Back-colour erase (an erase filling with the background colour set, not
// the terminal's own) is as the terminfo entry for TERM says: its boolean
// `bce`, read from the compiled entry where ncurses looks for it ($TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo). Without an entry it is taken as missing: xterm and
// the Linux console have it, GNU screen leaves it off. tmux has it though
// its entries lack it: inside tmux (and no GNU screen about) it is there.
#pragma once

namespace velmora {

// Why the terminal named by TERM cannot show the terminal display; null when it can.
const char* escapelessterminal();

// Whether the program runs inside tmux or GNU screen.
bool insidemultiplexer();

// Whether the terminal named by TERM has back-colour erase.
bool backcolourerase();

}  // namespace velmora
