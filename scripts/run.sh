#!/usr/bin/env bash
# Installs what is missing, builds the program and its tools (velmora,
# velmora-letters, alphabet) and their manual pages, and runs the program
# with the arguments given, exactly as given (HELLO when there are none).
# The program runs in the current folder, so a relative VELMORA_FRAMES
# lands here; without a letters.dat here it reads the project's own.
#
# It builds in build/ as scripts/test.sh does, of the same build type and
# leaving the tests as they are, so that either script after the other
# builds nothing anew; and `cmake --install build` installs what it built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- HELLO
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target velmora velmora-letters alphabet velmora-docs
exec "$root/build/velmora" "$@"
