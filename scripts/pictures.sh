#!/usr/bin/env bash
# Makes the README's pictures with the program itself: frames of HELLO being
# turned, written by the headless back end, and the alphabet sheet.
# Run after a build (./scripts/run.sh or ./scripts/test.sh); BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Zoom in five times, turn about y three times and about x twice, deepen, turn about z.
printf 'iiiiibbbcc99999zq' | VELMORA_DISPLAY=headless VELMORA_FRAMES="$out" "$build/velmora" HELLO >/dev/null
cp "$out/frame-00000.png" docs/prompt.png
cp "$out/frame-00005.png" docs/hello-1.png
cp "$out/frame-00008.png" docs/hello-2.png
cp "$out/frame-00010.png" docs/hello-3.png
cp "$out/frame-00016.png" docs/hello-4.png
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
