#!/usr/bin/env bash
# Makes the README's pictures with the program itself: HELLO being turned, as
# one animated GIF written by the headless back end (VELMORA_MOVIE), its
# prompt frame, and the alphabet sheet.
# Run after a build (./scripts/run.sh or ./scripts/test.sh); BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Zoom in five times, turn about y all the way round (31 steps of 0.2) and
# about x twice, deepen, turn about z: a tenth of a second each key, the last
# picture 2 s.
printf 'iiiii%scc99999zzzq' "$(printf 'b%.0s' {1..31})" |
  VELMORA_DISPLAY=headless VELMORA_FRAMES="$out" VELMORA_MOVIE=docs/hello.gif "$build/velmora" HELLO >/dev/null
cp "$out/frame-00000.png" docs/prompt.png
"$build/alphabet" letters.dat docs/alphabet.png

# The web page's icon: V zoomed, turned about y and x, and deepened, the
# frame's SVG as the program writes it, seen through a square around the letter.
mkdir -p "$out/icon"
printf 'iiiiiiiiiiiiiiinncc9999' | VELMORA_DISPLAY=headless VELMORA_FRAMES="$out/icon" "$build/velmora" V >/dev/null
sed '1s|.*|<svg xmlns="http://www.w3.org/2000/svg" width="180" height="180" viewBox="244 152 180 180">|' \
  "$out/icon/frame-00023.svg" >display/backends/web/icon.svg

# Letters from two installed typefaces, made by velmora-letters: the alphabet
# sheet, and the word FONTS zoomed, turned about y and x, and deepened.
bin=$(cd "$build" && pwd)
for face in "DejaVu Sans:bold=sans-bold" "DejaVu Serif=serif"; do
  name=${face%%=*} tag=${face##*=}
  mkdir -p "$out/$tag"
  "$bin/velmora-letters" "$name" -o "$out/$tag/letters.dat"
  "$build/alphabet" "$out/$tag/letters.dat" "docs/letters-$tag.png"
  (cd "$out/$tag" && printf 'iiiiinncc9q' | VELMORA_DISPLAY=headless VELMORA_FRAMES=frames "$bin/velmora" FONTS >/dev/null)
  cp "$out/$tag/frames/frame-00010.png" "docs/fonts-$tag.png"
done
