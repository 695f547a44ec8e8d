#!/usr/bin/env bash
# The browser view's figures, measured black-box from headless Chromium:
# frames a second drawn in the browser and the bandwidth while a 100 Hz drive
# plays, the program's CPU with one viewer and with none, and a gear change's
# datagram -> the browser canvas's pixels. Prints a table for bench/README.md.
#
#   bench/web.sh [BUILD_DIR] [--rounds N] [--viewport WIDTH HEIGHT RATIO]
#                [--delay MS] [--throttle RATE]
#   BUILD_DIR defaults to build-bench (Release); the viewport to 480 320 1
#   --delay MS: the browser reaches the program through bench/delay_proxy.py,
#   each direction delayed MS, as over Wi-Fi; --throttle RATE: Chromium's
#   CPU slowed RATE times, as a phone's
#
# As root it runs in a network namespace of its own (loopback only); all it
# sends goes to 127.0.0.1, for a bounded time. The twin program, in a
# namespace of its own, reaches the display only through its file socket in
# /tmp/.X11-unix, which every X server on the machine may take over: so the
# bench's X sockets are in a directory of its own (a tmpfs mounted there in
# a mount namespace of its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -z "${TACHY_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount --net true 2>/dev/null; then
  tools/install-deps.sh
  mkdir -p /tmp/.X11-unix
  exec unshare --mount --net env TACHY_BENCH_NETNS=1 bash "$0" "$@"
fi
if [ -n "${TACHY_BENCH_NETNS:-}" ]; then
  ip link set lo up
  mount -t tmpfs -o mode=1777,size=1m tachy-x11 /tmp/.X11-unix
else
  tools/install-deps.sh
fi

build=build-bench
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
if [ "$build" = build-bench ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTACHY_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target tachyboard outgauge-send
fi
exec /usr/bin/python3 -B bench/web_bench.py --build "$build" "$@"
