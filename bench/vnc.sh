#!/usr/bin/env bash
# The browser view beside the plain window shared by x11vnc through websockify
# to noVNC, in one run: the program's CPU, the X server's and the VNC chain's,
# and the bytes a second to one headless Chromium viewer at 480x320 (ratio 1)
# and 844x390 (ratio 3), all under the same 100 Hz drive. Prints a table for
# bench/README.md.
#
#   bench/vnc.sh [BUILD_DIR] [--rounds N] [--shots DIR]
#   BUILD_DIR defaults to build-bench (Release); --shots DIR keeps a
#   screenshot of each side at ratio 3
#
# As root it runs in a network namespace of its own (loopback only), with its
# X sockets in a tmpfs of its own (bench/x11_namespace.sh); all it sends goes to
# 127.0.0.1, for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source bench/x11_namespace.sh "$@"
for tool in x11vnc websockify; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/install-deps.sh)" >&2; exit 1; }
done
[ -f /usr/share/novnc/vnc_lite.html ] || { echo "noVNC is not installed (tools/install-deps.sh)" >&2; exit 1; }

release_targets="tachyboard outgauge-send"
source bench/release_build.sh
exec /usr/bin/python3 -B bench/vnc_bench.py --build "$build" "$@"
