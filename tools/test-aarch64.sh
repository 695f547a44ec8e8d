#!/usr/bin/env bash
# Cross-builds the whole program for aarch64 (tools/build-arm64.sh) and runs
# under qemu-user every test that needs no X server, offscreen: telemetry
# (where long double is not the x87 format, so the exact speed quotient is the
# one used), dashboard, app and tools, and the test of the arm64 package.
# Build directory: build-aarch64/.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build-arm64.sh
ctest --test-dir build-aarch64 --output-on-failure -j"$(nproc)"
