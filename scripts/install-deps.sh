#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building and running
# VELMORA ("run"), also for making its Debian packages ("package"), or also
# for its tests ("test", which make the packages too), or the web page ("web",
# scripts/web.sh). Needs root or sudo, and only when something is missing.
set -euo pipefail

build=(g++ cmake ninja-build pkg-config zlib1g-dev libsdl2-dev libfontconfig-dev libfreetype-dev)
build+=(libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev)  # the native Wayland window
build+=(libdecor-0-plugin-1-cairo)  # its frame, where the compositor draws none (GNOME, weston)
tests=(libgtest-dev libbenchmark-dev libvterm-dev xvfb xdotool x11-utils imagemagick
       xterm mlterm kitty fonts-dejavu-core libgl1-mesa-dri clang libclang-rt-14-dev valgrind
       dpkg-dev lintian groff-base man-db)
# The web page: built by emscripten (on nodejs), tested in headless Chromium
# by a client in Python.
web=(cmake ninja-build emscripten nodejs)
tests+=("${web[@]}" chromium python3)  # the web page and its browser test

# The package target: dpkg-shlibdeps (dpkg-dev), which needs file, names the
# libraries the packages depend on.
packaging=(file dpkg-dev)
tests+=("${packaging[@]}")  # the package tests
tests+=(tmux screen)  # terminal multiplexer tests
tests+=(openbox)  # a window manager for the window tests: the frame, full screen
tests+=(fluxbox)  # one that tells the frame only once the window is shown, with a toolbar
tests+=(sway wtype grim weston)  # the Wayland window on headless compositors
tests+=(mutter kwin-wayland dbus-daemon libglib2.0-dev)  # and on GNOME's and KDE's, each on a bus of its own (GIO)
tests+=(fonts-cantarell fonts-urw-base35)  # the letter tool tests' own fonts, beside fonts-dejavu-core
tests+=(fonts-dejavu-extra fonts-lmodern fonts-urw-base35 fonts-dancingscript fonts-linuxlibertine fonts-ebgaramond fonts-freefont-ttf fonts-texgyre fonts-cantarell fonts-cabin)  # faces the letter quality test measures

want=("${build[@]}")
[ "${1:-run}" = test ] && want+=("${tests[@]}")
[ "${1:-run}" = package ] && want+=("${packaging[@]}")
[ "${1:-run}" = web ] && want=("${web[@]}")
# Some packages serve more than one list; each is asked for once.
mapfile -t want < <(printf '%s\n' "${want[@]}" | awk '!seen[$0]++')

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "installing needs root: run this again as root" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
