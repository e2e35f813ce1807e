// wayland.h: the window as a Wayland client of its own (wayland.cpp), which
// the window module uses whenever a Wayland compositor answers; SDL's X
// window otherwise.
#pragma once

#include <string>

#include "display/backend.h"

namespace velmora {

// Opens the window on the compositor that WAYLAND_DISPLAY names, or on the
// default socket ($XDG_RUNTIME_DIR/wayland-0) when it is unset (set empty, it
// names none). False when no compositor can be used: *why then says why, or
// is left empty when none was named and the default socket is not there.
bool openwaylandwindow(bool fullscreen, std::string* why);
void showwaylandwindow(const screen& s);
int waylandkey(const screen& s);
void closewaylandwindow();

}  // namespace velmora
