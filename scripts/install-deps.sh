#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building and running
# VELMORA ("run"), or also for its tests ("test"). Needs root or sudo, and only
# when something is missing.
set -euo pipefail

build=(g++ cmake ninja-build pkg-config zlib1g-dev libsdl2-dev libfontconfig-dev libfreetype-dev)
tests=(libgtest-dev libbenchmark-dev libvterm-dev xvfb xdotool x11-utils imagemagick
       xterm mlterm kitty fonts-dejavu-core libgl1-mesa-dri clang libclang-rt-14-dev valgrind
       dpkg-dev lintian groff-base man-db)
tests+=(fonts-dejavu-extra fonts-lmodern fonts-urw-base35 fonts-dancingscript fonts-linuxlibertine fonts-ebgaramond fonts-freefont-ttf fonts-texgyre fonts-cantarell fonts-cabin)  # faces the letter quality test measures

want=("${build[@]}")
[ "${1:-run}" = test ] && want+=("${tests[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
