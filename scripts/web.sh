#!/usr/bin/env bash
# Installs what is missing (Debian 12: emscripten, and the nodejs it runs
# on), then builds the web page into build-web/web/: index.html, velmora.js
# and velmora.wasm, everything the page needs. Serve that folder, e.g.
#   python3 -m http.server -d build-web/web
# Offline: no emscripten ports, nothing downloaded. Emscripten's system
# libraries are built from its own sources into build-web/emcache on the
# first build (about 50 s on 2 cores), only those the page links, so the
# build does not depend on any cache outside the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh web
# Emscripten's JavaScript passes need Debian's node modules (node-acorn),
# which a nodejs from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
export EM_CACHE=$PWD/build-web/emcache EM_FROZEN_CACHE=
mkdir -p "$EM_CACHE"
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "$(nproc)"
ls -l build-web/web
