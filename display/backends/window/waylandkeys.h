// waylandkeys.h: what a key pressed on the Wayland keyboard gives, read by
// xkbcommon from the keymap and state the compositor sends.
#pragma once

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <deque>

namespace velmora {

enum class keypress { typed, togglefullscreen };

// The key codes that pressing `key` gives in `state`, appended to *keys (none
// for a modifier alone), as the X window gives them: characters as the layout
// types them in UTF-8 bytes, Enter 13, Escape 27, Backspace 8, Tab 9, Ctrl+A ..
// Ctrl+Z 1 .. 26, the keys without a character as extendedkey(scan).
// Alt+Enter and F11 give no key: togglefullscreen. With a `compose` state (null:
// none), a dead key or a compose sequence gives the character it makes at
// its end, and nothing before.
keypress presskey(xkb_state* state, xkb_compose_state* compose, xkb_keycode_t key, std::deque<int>* keys);

// The compose sequences of the user's locale (LC_ALL, LC_CTYPE, LANG), or
// null when it has none.
xkb_compose_table* composetable(xkb_context* context);

}  // namespace velmora
