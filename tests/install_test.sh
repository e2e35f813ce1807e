#!/usr/bin/env bash
# The installed tree, moved whole: installs the build to a scratch prefix,
# moves that prefix elsewhere and runs the moved program from an empty folder.
# It must draw with the letters it comes with, exactly as the build's program
# draws; take a letters.dat in the current folder instead when there is one;
# report a broken one; and find its window module (on an Xvfb of its own) and
# its terminal module.
#
# usage: tests/install_test.sh BUILD-FOLDER [CMAKE]
set -euo pipefail
build=$(cd "$1" && pwd)
cmake=${2:-cmake}
source=$(cd "$(dirname "$0")/.." && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install-XXXXXX")
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
mv "$scratch/prefix" "$scratch/moved"
program=$scratch/moved/bin/velmora
[ -x "$program" ] || { echo "FAIL: no program in the installed tree"; exit 1; }

# HELLO turned a little, headless, run in folder $2 by program $1; its
# messages go to $2/said and its status to $2/status.
keys=zbc9iq
hello() {
  local status=0
  (cd "$2" && printf '%s' "$keys" | VELMORA_DISPLAY=headless VELMORA_FRAMES=frames "$1" HELLO \
    >said 2>&1) || status=$?
  echo "$status" >"$2/status"
}
samefolders() { diff -r "$1" "$2" >/dev/null; }
newfolder() { mkdir "$scratch/$1" && echo "$scratch/$1"; }

# A second set of letters: every letter one triangle.
triangles=$scratch/triangles.dat
{ echo '#26'; for _ in $(seq 26); do echo '#3 #0 #-50 #40 #50 #-40 #50'; done; } >"$triangles"

# Frames of the build's program with the project's letters and with the
# triangles, each in the current folder: what the installed program must draw.
reference=$(newfolder reference)
cp "$source/letters.dat" "$reference/"
hello "$build/velmora" "$reference"
[ "$(cat "$reference/status")" = 0 ] || fail "the build's program ended with $(cat "$reference/status")"
referencetriangles=$(newfolder reference-triangles)
cp "$triangles" "$referencetriangles/letters.dat"
hello "$build/velmora" "$referencetriangles"
samefolders "$reference/frames" "$referencetriangles/frames" && fail "the triangles draw as the letters do"

# No letters.dat here: the supplied letters, the same frames to the byte.
empty=$(newfolder empty)
hello "$program" "$empty"
[ "$(cat "$empty/status")" = 0 ] || fail "from an empty folder: status $(cat "$empty/status"): $(cat "$empty/said")"
[ -e "$empty/letters.dat" ] && fail "a letters.dat appeared in the current folder"
samefolders "$reference/frames" "$empty/frames" || fail "from an empty folder the frames differ from the build's"
cmp -s "$reference/said" "$empty/said" || fail "from an empty folder the program said: $(cat "$empty/said")"

# A letters.dat here is read instead.
here=$(newfolder here)
cp "$triangles" "$here/letters.dat"
hello "$program" "$here"
samefolders "$referencetriangles/frames" "$here/frames" || fail "the letters.dat in the current folder was not read"

# A broken one here is the end, whatever the supplied letters.
broken=$(newfolder broken)
printf '#1\n#0\n' >"$broken/letters.dat"
hello "$program" "$broken"
[ "$(cat "$broken/status")" = 20 ] || fail "a broken letters.dat gave status $(cat "$broken/status")"
[ "$(cat "$broken/said")" = "Gutted! Can't load letters.dat!" ] || fail "a broken letters.dat: $(cat "$broken/said")"

# The letters read are those of the moved tree itself.
cp "$triangles" "$scratch/moved/share/velmora/letters.dat"
fromtree=$(newfolder fromtree)
hello "$program" "$fromtree"
samefolders "$referencetriangles/frames" "$fromtree/frames" || fail "the supplied letters are not the moved tree's"

# The terminal module is loaded from the moved tree (and then finds no
# terminal here); taken out of it, the terminal is not installed. (The
# loader names a module by the descriptor it is loaded from, not its path.)
if [ -e "$build/velmora-terminal.so" ]; then
  terminal() { (cd "$empty" && VELMORA_DISPLAY=terminal "$program" HELLO </dev/null 2>&1 || true); }
  module=$(find "$scratch/moved" -name velmora-terminal.so)
  terminal | grep -q "needs standard input and output on a terminal" ||
    fail "the terminal module was not loaded from the moved tree: $(terminal)"
  mv "$module" "$scratch/aside.so"
  terminal | grep -q "the terminal display is not installed" ||
    fail "without its module the terminal was not said to be missing: $(terminal)"
  mv "$scratch/aside.so" "$module"
fi

# The window module, on an X server of its own: the window opens, "q" ends it.
if [ -e "$build/velmora-window.so" ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  export DISPLAY=:$(cat "$scratch/display")
  window=$(newfolder window)
  (cd "$window" && VELMORA_DISPLAY=window timeout 60 "$program" HELLO >said 2>&1; echo $? >status) &
  running=$!
  id=$(timeout 30 xdotool search --sync --name '^VELMORA$' | head -1) || true
  if [ -n "$id" ]; then
    # The window may be gone before the last key's release reaches it.
    xdotool key --window "$id" z q 2>/dev/null || true
  else
    fail "no window appeared"
  fi
  wait "$running"
  [ "$(cat "$window/status")" = 0 ] || fail "the window ended with $(cat "$window/status"): $(cat "$window/said")"
else
  echo "the window part is skipped: no window module, Xvfb or xdotool"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the moved tree works: letters supplied, letters here, broken letters, modules"
