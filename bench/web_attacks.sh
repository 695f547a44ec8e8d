#!/usr/bin/env bash
# What hostile and careless viewers cost the program (bench/web_attacks.py):
# memory, the GUI thread's answer to GET / and the window's latency under
# each. As root it runs in a network namespace of its own (loopback only);
# all it sends goes to 127.0.0.1, for a bounded time.
#
#   bench/web_attacks.sh [BUILD_DIR]   (default build-bench, Release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source bench/loopback_namespace.sh "$@"
release_targets="tachyboard"
source bench/release_build.sh
exec /usr/bin/python3 -B bench/web_attacks.py "$build"
