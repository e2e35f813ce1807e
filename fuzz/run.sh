#!/usr/bin/env bash
# Runs both fuzz targets side by side for SECONDS (60 if not given) from the
# seed corpora, in a build folder configured with -DVELMORA_FUZZ=ON:
#   fuzz/run.sh BUILD [SECONDS]
# New inputs go to a scratch folder; an input that fails is kept there and
# named on the way out. Fails when either target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-60}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz-XXXXXX")
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

pids=()
for target in letters keys; do
  mkdir -p "$scratch/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$scratch/$target-" "$scratch/$target" "fuzz/corpus/$target" \
    >"$scratch/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in 0 1; do
  target=$([ "$i" = 0 ] && echo letters || echo keys)
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$scratch/$target.log" | tail -1)s, no failure"
  else
    failed=1
    echo "fuzz $target FAILED; the log and the failing input are in $scratch:"
    tail -n 40 "$scratch/$target.log"
    ls "$scratch" | grep -- "^$target-" || true
  fi
done
[ "$failed" = 0 ] && rm -rf "$scratch"
exit "$failed"
