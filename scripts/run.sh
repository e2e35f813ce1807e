#!/usr/bin/env bash
# Installs what is missing, builds, and shows the word given (HELLO if none).
# The program runs in the current folder, so a relative VELMORA_FRAMES lands
# here; without a letters.dat here it reads the project's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" --target velmora
exec "$root/build/velmora" "${1:-HELLO}"
