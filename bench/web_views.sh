#!/usr/bin/env bash
# Whether the web build draws every view as the native build does: the same
# views (the key sequences of the golden and model tests, and many random
# ones) drawn by bench/web_views.cpp built natively and by emscripten (run by
# node), one hash a picture, compared. Prints how many pictures differ.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export EM_CACHE=$PWD/build-web/emcache EM_FROZEN_CACHE=
out=build-web/views
mkdir -p "$out" "$EM_CACHE"
sources=(driver/viewloop.cpp geometry/rotate.cpp geometry/project.cpp shapes/file.cpp shapes/letters.cpp
         shapes/text.cpp shapes/fastdraw.cpp display/graphics.cpp display/canvas.cpp display/font.cpp
         display/backends.cpp display/settings.cpp display/programfolder.cpp
         display/backends/headless/headless.cpp display/backends/terminal/text.cpp
         display/backends/terminal/type.cpp display/backends/terminal/forms.cpp display/frames.cpp
         display/movie.cpp display/moviegif.cpp display/moviesvg.cpp bench/web_views.cpp)
flags=(-std=c++20 -O2 -I. -ffp-contract=off -fno-fast-math -DVELMORA_INSTALLED_MODULES=\"\"
       -DVELMORA_SHARED_LETTERS=\"\" -DVELMORA_BUILD_FOLDER=\"\" -DVELMORA_BUILD_LETTERS=\"\")
# The movie's GIF by giflib natively, by the page's own writer in the page.
# Natively the display modules' loader too, which the page has not.
g++ "${flags[@]}" -msse2 -mfpmath=sse "${sources[@]}" display/png.cpp display/modulefile.cpp display/trustedfile.cpp \
  display/moduleload.cpp display/readwithin.cpp -lz -lgif -o "$out/native"
em++ "${flags[@]}" -include display/backends/web/compat.h -DVELMORA_HAVE_WEB -Idisplay/backends/web/giflib \
  "${sources[@]}" display/backends/web/web.cpp display/backends/web/nopng.cpp display/backends/web/libc.cpp \
  display/backends/web/gifwriter.cpp \
  --js-library display/backends/web/web.js -sASYNCIFY -sASYNCIFY_IMPORTS=[velmora_web_key] -sENVIRONMENT=node \
  -sNODERAWFS -o "$out/web.js"
# The views: the golden and model tests' key sequences, then random ones.
python3 - "$out/views.txt" <<'PY'
import random, sys
views = [("HELLO", "q"), ("HELLO", "iiiii"), ("HELLO", "iiiiizzcccbbb9999q"), ("HI", "z" * 32),
         ("HELLO", "1" * 400 + "2" * 400 + "4" * 300 + "3" * 300), ("HELLO", "zzcvb1234o9i0nr"),
         ("HELLO", "iiizcb9q"), ("Hello, world", "zzccbbii9x0nv1234r"), ("HELLO", "o"),
         ("HELLO", "zcb9q"), ("A A", "q"), ("HELLO", "iiiiibbbcc99999zq"), ("FONTS", "iiiiinncc9q")]
rng = random.Random(20)
words = ["HELLO", "VELMORA", "Hello, world", "THE QUICK BROWN FOX", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "WAVE"]
for _ in range(3000):
    views.append((rng.choice(words), "".join(rng.choice("zxcvbnio12349000iii") for _ in range(rng.randint(5, 60)))))
with open(sys.argv[1], "w") as f:
    for text, keys in views:
        f.write(text + "\t" + keys + "\n")
PY
(cd "$out" && cp ../../letters.dat . && ./native < views.txt > native.txt && node --no-experimental-fetch web.js < views.txt > web.txt)
pictures=$(wc -l < "$out/native.txt")
differ=$(paste "$out/native.txt" "$out/web.txt" | awk '$1 != $2' | wc -l)
echo "views: $pictures pictures, $differ differ between the native and the web build"
[ "$differ" -eq 0 ] && [ "$pictures" -eq "$(wc -l < "$out/web.txt")" ]
