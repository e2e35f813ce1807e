#!/usr/bin/env bash
# Installs what is missing (Debian 12 or 13: emscripten, the nodejs it runs
# on, and node-pako), then builds the web page into build-web/web/:
# velmora.js and velmora.wasm beside the page's own files (index.html,
# page.css, page.js, save.js, movie.js, sw.js, the manifest and icon) and
# pako's deflate, everything the page needs. Serve
# that folder, e.g.
#   python3 -m http.server -d build-web/web
# Offline: no emscripten ports, nothing downloaded.
#
# Emscripten's system libraries live in the build's own cache,
# build-web/emcache. The ten the page links come prebuilt with Debian's
# emscripten and are copied there; any other the build asks for is built
# there from emscripten's sources on first use. (Built from source, the ten
# take about 3 minutes on 2 cores; the page comes out byte for byte the
# same either way.)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh web
# Emscripten's JavaScript passes need Debian's node modules (node-acorn),
# which a nodejs from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
prebuilt=$(env -u EM_CACHE em-config CACHE 2>/dev/null || true)/sysroot/lib/wasm32-emscripten
export EM_CACHE=$PWD/build-web/emcache EM_FROZEN_CACHE=
libs=$EM_CACHE/sysroot/lib/wasm32-emscripten
mkdir -p "$libs"
for lib in libc.a libc++-noexcept.a libc++abi-noexcept.a libcompiler_rt.a libdlmalloc.a \
           libGL.a libal.a libhtml5.a libsockets.a libstubs.a; do
  [ -e "$libs/$lib" ] || [ ! -e "$prebuilt/$lib" ] || cp "$prebuilt/$lib" "$libs/"
done
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "$(nproc)"
ls -l build-web/web
