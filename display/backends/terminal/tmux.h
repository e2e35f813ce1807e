// tmux.h: whether the terminals tmux draws on show sixel.
//
// tmux built with sixel says so in its device attributes whatever the
// terminals outside can show, and draws a box of '+' in one that cannot.
// No escape sequence tells what tmux's clients have; tmux itself does, as
// each client's `client_termfeatures`. So tmux is asked:
//   tmux -N -S SOCKET list-clients -t PANE -F '#{client_termfeatures} ...'
// SOCKET is the first field of TMUX (as tmux itself reads it), taken only
// when it is a socket of this user's own; PANE is TMUX_PANE when it is a
// pane id (% and digits), so the clients are those of the session shown.
// tmux is run only from a folder only root may write (/usr/local/bin,
// /usr/bin, /bin; the program and every folder above it owned by root and
// written by no one else), with no environment of the caller's but a
// UTF-8 locale, its input empty, its errors dropped, and killed when it has
// not answered within a time bound; -N keeps it from starting a server.
// Sixel only when every client listed has the feature `sixel` and knows
// its cell's size in pixels (`client_cell_width`, `client_cell_height`;
// tmux draws the box where it does not); anything else (no tmux to ask, no
// answer, no client, a tmux without these formats) means no.
#pragma once

namespace velmora {

// How long tmux may take to answer.
constexpr int tmuxanswerms = 1000;

bool tmuxclientsshowsixel(int ms = tmuxanswerms);

}  // namespace velmora
