#!/usr/bin/env bash
# Installs what is missing, builds, and shows the word given (HELLO if none).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target velmora
exec ./build/velmora "${1:-HELLO}"
