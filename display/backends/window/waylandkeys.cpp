// waylandkeys.cpp: a key pressed on the Wayland keyboard as the program's
// key codes.
//
// The character comes from xkbcommon as the layout types it, Control applied
// as X applies it; a character below space (or DEL) is no character, as on
// X, and the key is then looked at by its symbol: Enter, Escape, Backspace
// and Tab by their codes, Ctrl with a letter as its control code, the keys
// that type nothing by their PC scan codes. The keypad's keys give digits
// with Num Lock on (characters) and their moving symbols without. Dead
// keys and compose sequences make their character as the locale's compose
// table says, when their last key is pressed.
#include "display/backends/window/waylandkeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>

#include "display/backend.h"

namespace velmora {
namespace {

bool active(xkb_state* state, const char* modifier) {
    return xkb_state_mod_name_is_active(state, modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The code of a key that types no character, or -1 for none.
int symbolkey(xkb_keysym_t sym, bool ctrl, bool alt) {
    switch (sym) {
        case XKB_KEY_Return: case XKB_KEY_KP_Enter: return 13;
        case XKB_KEY_Escape: return 27;
        case XKB_KEY_BackSpace: return 8;
        case XKB_KEY_Tab: case XKB_KEY_ISO_Left_Tab: case XKB_KEY_KP_Tab: return 9;
        case XKB_KEY_Up: case XKB_KEY_KP_Up: return extendedkey(scanup);
        case XKB_KEY_Down: case XKB_KEY_KP_Down: return extendedkey(scandown);
        case XKB_KEY_Left: case XKB_KEY_KP_Left: return extendedkey(scanleft);
        case XKB_KEY_Right: case XKB_KEY_KP_Right: return extendedkey(scanright);
        case XKB_KEY_Home: case XKB_KEY_KP_Home: return extendedkey(scanhome);
        case XKB_KEY_End: case XKB_KEY_KP_End: return extendedkey(scanend);
        case XKB_KEY_Prior: case XKB_KEY_KP_Prior: return extendedkey(scanpageup);
        case XKB_KEY_Next: case XKB_KEY_KP_Next: return extendedkey(scanpagedown);
        case XKB_KEY_Insert: case XKB_KEY_KP_Insert: return extendedkey(scaninsert);
        case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return extendedkey(scandelete);
        case XKB_KEY_F12: return extendedkey(scanf12);
        default: break;
    }
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F10) return extendedkey(scanf1 + static_cast<int>(sym - XKB_KEY_F1));
    const xkb_keysym_t lower = xkb_keysym_to_lower(sym);
    if (ctrl && !alt && lower >= XKB_KEY_a && lower <= XKB_KEY_z) return static_cast<int>(lower - XKB_KEY_a) + 1;
    return -1;
}

// A character's bytes as keys; false for none, or one below space or DEL.
bool typetext(const char* text, int length, int room, std::deque<int>* keys) {
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (length <= 0 || length >= room || first < ' ' || first == 127) return false;
    for (int i = 0; i < length; i++) keys->push_back(static_cast<unsigned char>(text[i]));
    return true;
}

}  // namespace

keypress presskey(xkb_state* state, xkb_compose_state* compose, xkb_keycode_t key, std::deque<int>* keys) {
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
    const bool ctrl = active(state, XKB_MOD_NAME_CTRL), alt = active(state, XKB_MOD_NAME_ALT);
    if (sym == XKB_KEY_F11 || (alt && (sym == XKB_KEY_Return || sym == XKB_KEY_KP_Enter)))
        return keypress::togglefullscreen;
    char text[64];
    if (compose && xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose)) {
            case XKB_COMPOSE_COMPOSING: return keypress::typed;
            case XKB_COMPOSE_COMPOSED: {
                const int length = xkb_compose_state_get_utf8(compose, text, sizeof text);
                typetext(text, length, sizeof text, keys);
                xkb_compose_state_reset(compose);
                return keypress::typed;
            }
            case XKB_COMPOSE_CANCELLED:  // a key that ends no sequence: the sequence is dropped
                xkb_compose_state_reset(compose);
                return keypress::typed;
            case XKB_COMPOSE_NOTHING: break;
        }
    }
    if (typetext(text, xkb_state_key_get_utf8(state, key, text, sizeof text), sizeof text, keys))
        return keypress::typed;
    const int code = symbolkey(sym, ctrl, alt);
    if (code >= 0) keys->push_back(code);
    return keypress::typed;
}

xkb_compose_table* composetable(xkb_context* context) {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(name);
        if (locale && *locale) break;
    }
    if (!locale || !*locale) locale = "C";
    return xkb_compose_table_new_from_locale(context, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
}

}  // namespace velmora
