#!/usr/bin/env bash
# Fuzzes every fuzzer of a TACHY_FUZZ build for a bounded time, side by side.
# Usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]
# New inputs go to BUILD_DIR/fuzz/<name>/corpus, never into the seeds; a crash
# leaves its input in BUILD_DIR/fuzz/<name>/ and fails the run.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-45}
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$here/../sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

pids=()
names=()
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  work="$build/fuzz/$name"
  mkdir -p "$work/corpus"
  extra=()
  [ -d "$here/regressions/$name" ] && extra+=("$here/regressions/$name")
  [ -d "$here/seeds_${name#fuzz_}" ] && extra+=("$here/seeds_${name#fuzz_}")
  "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -max_len=9000 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$here/seeds" "${extra[@]}" >"$work/log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

if [ ${#pids[@]} -eq 0 ]; then
  echo "fuzz: no fuzzer built in $build/tests/fuzz" >&2
  exit 1
fi

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "$build/fuzz/$name/log" | awk '{print $2}') inputs in ${seconds}s, no finding"
  else
    failed=1
    echo "fuzz $name: FAILED, see $build/fuzz/$name/log"
    tail -n 60 "$build/fuzz/$name/log"
  fi
done
exit $failed
