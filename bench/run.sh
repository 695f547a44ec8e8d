#!/usr/bin/env bash
# The benchmark suite in one command: installs what is missing, builds in
# build-bench/ (Release), measures every figure beside its ceiling on this
# machine, prints the table and writes it into bench/README.md.
#
#   bench/run.sh            the full run (about four and a half minutes after the build)
#   bench/run.sh --quick    shorter runs, README left alone
#   bench/run.sh --only drive idle ...   (lone: the lone-datagram figure alone)
#
# As root it runs in a network namespace of its own, so UDP port 4000 and the
# kernel's UDP counters belong to the suite alone; everything it sends goes to
# loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -z "${TACHY_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null \
   && unshare --net true 2>/dev/null; then
  tools/install-deps.sh
  exec unshare --net env TACHY_BENCH_NETNS=1 bash "$0" "$@"
fi
if [ -n "${TACHY_BENCH_NETNS:-}" ]; then
  ip link set lo up
else
  tools/install-deps.sh
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTACHY_TESTS=OFF >/dev/null
cmake --build build-bench -j2

readme=--readme
for a in "$@"; do [ "$a" = --quick ] || [ "$a" = --only ] && readme=; done
cd bench
exec python3 -B -m suite --build "$root/build-bench" $readme "$@"
