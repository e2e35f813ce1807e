#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite (the
# installed tree moved elsewhere included), the Debian package checked by
# lintian, one session under valgrind, and everything again under the
# sanitizers. `--quick` leaves out the sanitizer stage (its build, the fuzz
# targets and the suite again).
set -euo pipefail
quick=false
case ${1-} in
  --quick) quick=true ;;
  '') ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
jobs=$(nproc)

# A build that prints a compiler warning fails: the code builds without one
# on each release's compilers.
build() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/velmora-build-XXXXXX")
  cmake --build "$@" 2>&1 | tee "$log"
  if grep -q 'warning:' "$log"; then
    rm -f "$log"
    echo "the build printed compiler warnings (above); it must print none" >&2
    exit 1
  fi
  rm -f "$log"
}

# Testing on, whatever an earlier ./scripts/run.sh left in the cache; a run
# in which no test was found is a failure, not a pass. A test that fails is
# run once more, and its first failure stays in the log: the window and
# terminal tests drive real X servers, compositors and terminal emulators,
# programs of their own whose timing a loaded machine stretches (a fault of
# ours fails again).
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2 --no-tests=error

# The Debian packages (velmora, and velmora-window for the window): built,
# each checked by lintian (any error fails), and their contents listed.
rm -f build/velmora_*.deb build/velmora-*_*.deb
cmake --build build --target package
for deb in build/velmora_*.deb build/velmora-*_*.deb; do
  lintian --fail-on error "$deb"
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
done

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

# The web page: built by emscripten (scripts/web.sh), then driven in headless
# Chromium and Firefox ESR with real keys, every frame against the native
# build's.
./scripts/web.sh
# Debian's own Python, which has the modules install-deps.sh installs (PIL
# reads the saved GIF), whatever other python3 comes first on the PATH.
/usr/bin/python3 tests/web/page_test.py
if $quick; then echo "quick: the sanitizer stage left out"; exit 0; fi

# Sanitizers: everything again, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails its test. The fuzz
# targets build in the same folder, and each runs for 60 seconds first.
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DBUILD_TESTING=ON -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON
build build-sanitize -j "$jobs"
./fuzz/run.sh build-sanitize 60  # it names the leak suppressions itself
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp"
# A test that fails is run once more here too, as the slower build stretches
# those timings further; a sanitizer report repeats.
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --repeat until-pass:2 --no-tests=error
