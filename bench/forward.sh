#!/usr/bin/env bash
# Forwarding beside socat's UDP relay, on loopback: builds in build-bench/ as
# bench/run.sh does and prints a table for bench/README.md. As root it runs
# in a network namespace of its own, so the ports and the kernel's UDP
# counters are its alone.
#   bench/forward.sh [--quick]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source bench/loopback_namespace.sh "$@"
command -v socat >/dev/null || { echo "socat is not installed (tools/install-deps.sh)" >&2; exit 1; }
build=${TACHY_BENCH_BUILD:-build-bench}
if [ -z "${TACHY_BENCH_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTACHY_TESTS=OFF >/dev/null
  cmake --build "$build" -j2
fi
cd bench
exec python3 -B forward.py --build "$root/$build" "$@"
