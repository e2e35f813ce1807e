// waylandkeys.h: what a key pressed on the Wayland keyboard gives, read by
// xkbcommon from the keymap and state the compositor sends.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <deque>

namespace velmora {

enum class keypress { typed, togglefullscreen };

// The key codes that pressing `key` gives in `state`, appended to *keys (none
// for a modifier alone), as the X window gives them: characters as the layout
// types them in UTF-8 bytes, Enter 13, Escape 27, Backspace 8, Tab 9, Ctrl+A ..
// Ctrl+Z 1 .. 26, the keys without a character as extendedkey(scan).
// Alt+Enter gives no key: togglefullscreen.
keypress presskey(xkb_state* state, xkb_keycode_t key, std::deque<int>* keys);

}  // namespace velmora
