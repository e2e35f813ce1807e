#!/usr/bin/env bash
# Installs what is missing (Debian 12: emscripten, and the nodejs it runs
# on), then builds the web page into build-web/web/: index.html, velmora.js
# and velmora.wasm, everything the page needs. Serve that folder, e.g.
#   python3 -m http.server -d build-web/web
# Offline: the system libraries come with Debian's emscripten, prebuilt.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh web
# Emscripten's JavaScript passes need Debian's node modules (node-acorn),
# which a nodejs from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "$(nproc)"
ls -l build-web/web
