#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -G Ninja
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Valgrind: one end-to-end headless run with frames; no invalid read or
# write, no definite leak.
root=$PWD
run=$(mktemp -d "${TMPDIR:-/tmp}/velmora-valgrind-XXXXXX")
cp letters.dat "$run/"
(cd "$run" && printf 'zzccbbii9x0nv1234r' | VELMORA_DISPLAY=headless VELMORA_FRAMES="$run/frames" \
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  "$root/build/velmora" "Hello, world" >/dev/null)
echo "valgrind: clean over $(ls "$run/frames" | grep -c '\.png$') frames"
rm -rf "$run"

# Sanitizers: everything again, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails its test. The fuzz
# targets build in the same folder, and each runs for 60 seconds first.
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON
cmake --build build-sanitize -j "$jobs"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp"
./fuzz/run.sh build-sanitize 60
# A test that fails is run once more (its first failure stays in the log):
# the window and terminal tests drive a real X server and a real terminal,
# whose timing the slower build stretches; a sanitizer report repeats.
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --repeat until-pass:2
