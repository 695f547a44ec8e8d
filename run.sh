#!/usr/bin/env bash
# Builds the dashboard and the demo sender, nothing else, and starts the
# dashboard. `./run.sh demo` also plays a demo drive to it with
# outgauge-send, until the dashboard is closed. The tests and benchmarks are
# built by ./test.sh, in the same build directory with the same settings.
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  "" | demo) ;;
  *) echo "usage: $0 [demo]" >&2; exit 2 ;;
esac
tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target tachyboard outgauge-send
[ "${1:-}" = demo ] || exec build/tachyboard

build/tachyboard &
dashboard=$!
build/outgauge-send drive --quiet &
sender=$!
trap 'kill "$sender" "$dashboard" 2>/dev/null || true' INT TERM
status=0
wait "$dashboard" || status=$?
kill "$sender" 2>/dev/null || true
wait "$sender" 2>/dev/null || true
exit "$status"
