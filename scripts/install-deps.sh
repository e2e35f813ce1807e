#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) that are missing for
# building and running VELMORA ("run"), also for making its Debian packages
# ("package"), or also for its tests ("test", which make the packages too),
# the web page ("web", scripts/web.sh), or the tests in a root of another
# Debian release ("root", scripts/test-in-root.sh). Needs root or sudo, and
# only when something is missing.
set -euo pipefail

build=(g++ cmake ninja-build pkg-config zlib1g-dev libsdl2-dev libfontconfig-dev libfreetype-dev)
build+=(libgif-dev)  # the movie's GIF (VELMORA_MOVIE); the tests read it back with giflib too
build+=(libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev)  # the native Wayland window
build+=(libdecor-0-plugin-1-cairo)  # its frame, where the compositor draws none (GNOME, weston)
tests=(libgtest-dev libbenchmark-dev libvterm-dev xvfb xdotool x11-utils imagemagick
       xterm kitty fonts-dejavu-core libgl1-mesa-dri clang libclang-rt-dev valgrind
       dpkg-dev lintian groff-base man-db)
# The web page: built by emscripten (on nodejs), its PNGs packed by node-pako,
# tested in headless Chromium and Firefox ESR by clients in Python.
web=(cmake ninja-build emscripten nodejs node-pako)
tests+=("${web[@]}" chromium firefox-esr python3 python3-pil)  # the web page and its browser tests; PIL reads the GIF movies

# The package target: dpkg-shlibdeps (dpkg-dev), which needs file, names the
# libraries the packages depend on.
packaging=(file dpkg-dev)
tests+=("${packaging[@]}")  # the package tests
tests+=(tmux screen)  # terminal multiplexer tests
tests+=(foot konsole sakura)  # more terminal emulators: foot (on sway), konsole (kitty's graphics), sakura (VTE)
tests+=(emacs-nox)  # Emacs's M-x term, a terminal without an alternate screen
tests+=(openbox)  # a window manager for the window tests: the frame, full screen
tests+=(fluxbox)  # one that tells the frame only once the window is shown, with a toolbar
tests+=(sway wtype grim weston)  # the Wayland window on headless compositors
tests+=(mutter kwin-wayland dbus-daemon libglib2.0-dev)  # and on GNOME's and KDE's, each on a bus of its own (GIO)
tests+=(fonts-cantarell fonts-urw-base35)  # the letter tool tests' own fonts, beside fonts-dejavu-core
tests+=(fonts-dejavu-extra fonts-lmodern fonts-urw-base35 fonts-dancingscript fonts-linuxlibertine fonts-ebgaramond fonts-freefont-ttf fonts-texgyre fonts-cantarell fonts-cabin)  # faces the letter quality test measures
tests+=(fonts-lato fonts-roboto-unhinted fonts-comfortaa)  # and whose letters are apt to read as others (with URW Gothic, URW Bookman)

# Packages some releases lack (Debian 13 has no mlterm): installed where the
# release has them; the tests that need one skip themselves, saying why.
where_there=(mlterm)

want=("${build[@]}")
[ "${1:-run}" = test ] && want+=("${tests[@]}" "${where_there[@]}")
[ "${1:-run}" = package ] && want+=("${packaging[@]}")
[ "${1:-run}" = web ] && want=("${web[@]}")
[ "${1:-run}" = root ] && want=(mmdebstrap git iproute2 util-linux)
# Some packages serve more than one list; each is asked for once.
mapfile -t want < <(printf '%s\n' "${want[@]}" | awk '!seen[$0]++')

# (Each reads its command's whole output: grep -q would end first, and the
# command's broken pipe would count as a failure under pipefail.)
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = 'install ok installed' ]; }
# The package lists (once there are any) know no candidate to install.
lacking() {
  compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || return 1
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | sed -n 's/^  Candidate: //p')
  [ -z "$candidate" ] || [ "$candidate" = '(none)' ]
}
optional() { local p; for p in "${where_there[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }
# What is missing, less what the package lists already say this release
# lacks (asked again after they are brought up to date).
missing_now() {
  missing=()
  for p in "${want[@]}"; do
    installed "$p" || { optional "$p" && lacking "$p"; } || missing+=("$p")
  done
}
missing_now
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "installing needs root: run this again as root" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
missing_now
for p in "${want[@]}"; do
  optional "$p" && ! installed "$p" && lacking "$p" && echo "not in this release: $p (the tests that need it skip themselves)"
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
