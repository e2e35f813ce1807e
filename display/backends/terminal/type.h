// type.h: whether the terminal takes escape sequences at all.
//
// A terminal that declares none (TERM=dumb, or no TERM at all: an editor's
// shell buffer, a pipe logger) would print every sequence as garbage, so the
// terminal display is not for it.
#pragma once

namespace velmora {

// Why the terminal named by TERM cannot show the terminal display; null when it can.
const char* escapelessterminal();

}  // namespace velmora
