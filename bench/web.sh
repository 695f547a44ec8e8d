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
# As root it runs in a network namespace of its own (loopback only), with its
# X sockets in a tmpfs of its own (bench/x11_namespace.sh); all it sends goes
# to 127.0.0.1, for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source bench/x11_namespace.sh "$@"

release_targets="tachyboard outgauge-send"
source bench/release_build.sh
exec /usr/bin/python3 -B bench/web_bench.py --build "$build" "$@"
