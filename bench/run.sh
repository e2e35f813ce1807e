#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them: every figure beside its
# target, the redraw and the process first, then what the terminal writes a
# key, then what a movie costs (VELMORA_MOVIE), then the letter tool over a face. Extra arguments go to the first two,
# e.g. --benchmark_filter=HELLO.
# BENCH_BUILD names the build folder (build-bench if unset).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test
build=${BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELMORA_BENCH=ON >/dev/null
cmake --build "$build" --target velmora velmora_bench velmora_termbench velmora_moviebench
status=0
"$build/bench/velmora_bench" "$@" || status=$?
"$build/bench/velmora_termbench" "$@" || status=$?
"$build/bench/velmora_moviebench" || status=$?
# The web page in headless Chromium, when it is built (scripts/web.sh).
if [ -f build-web/web/index.html ]; then
  python3 bench/web_bench.py build-web/web || status=$?
fi
# The letter tool's, where it is built (it needs fontconfig and FreeType).
if cmake --build "$build" --target velmora_lettersbench 2>/dev/null; then
  "$build/bench/velmora_lettersbench" || status=$?
fi
exit $status
