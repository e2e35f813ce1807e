#!/usr/bin/env bash
# scripts/run.sh hands the program exactly the arguments it was given (HELLO
# when there are none). Run on a copy of the script, beside stand-ins for
# the install step and the program, with a cmake that does nothing: nothing
# is installed or built.
#
# usage: tests/runscript_test.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-runscript-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/tree/scripts" "$scratch/tree/build" "$scratch/bin"
cp "$source/scripts/run.sh" "$scratch/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
# The stand-in program writes its arguments one a line, each between < >.
printf '#!/bin/sh\nfor a in "$@"; do printf "<%%s>\\n" "$a"; done\n' >"$scratch/tree/build/velmora"
chmod +x "$scratch/tree/scripts/"*.sh "$scratch/bin/cmake" "$scratch/tree/build/velmora"

failures=0
# expect WANTED ARGUMENTS...: the program must be given WANTED (lines of <argument>).
expect() {
  local wanted=$1 got
  shift
  got=$(PATH="$scratch/bin:$PATH" "$scratch/tree/scripts/run.sh" "$@") || { echo "FAIL: run.sh $* ended with $?"; failures=$((failures + 1)); return; }
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: run.sh given $# arguments passed:"; echo "$got"; echo "instead of:"; echo "$wanted"
    failures=$((failures + 1))
  fi
}
expect '<HELLO>'
expect '<ONE>' ONE
expect $'<ONE>\n<TWO>' ONE TWO
expect '<>' ''
expect $'<a b>\n<>\n<-x>' 'a b' '' -x
expect '<*>' '*'

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "run.sh passes its arguments as given"
