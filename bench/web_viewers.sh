#!/usr/bin/env bash
# Many viewers of the browser view under a 100 Hz drive that moves every
# instrument, each case paired with a twin program with no viewer: the
# program's CPU with 1, 4 and 8 light viewers at one scale, 16 at two
# scales, 1 and 4 headless Chromium pages; every viewer's frames a second,
# the bytes to each, the window's frames a second. Prints a table for
# bench/README.md.
#
#   bench/web_viewers.sh [BUILD_DIR] [--rounds N] [--no-chromium]
#   BUILD_DIR defaults to build-bench (Release); another build dir must hold
#   tachyboard, outgauge-send and bench/frame_probe
#
# As root it runs in a network namespace of its own (loopback only), with its
# X sockets in a tmpfs of its own (bench/x11_namespace.sh); all it sends goes
# to 127.0.0.1, for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source bench/x11_namespace.sh "$@"

release_targets="tachyboard outgauge-send frame_probe"
source bench/release_build.sh
for tool in tachyboard outgauge-send bench/frame_probe; do
  [ -x "$build/$tool" ] || { echo "$build/$tool is not built" >&2; exit 1; }
done
exec /usr/bin/python3 -B bench/web_viewers.py "$build" "$@"
