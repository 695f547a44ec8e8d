#!/usr/bin/env bash
# Cross-builds the telemetry library and its tests for aarch64 (where long
# double is not the x87 format, so the exact speed quotient is the one used)
# and runs them under qemu-user. Build directory: build-aarch64/.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build-aarch64 -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DTACHY_TELEMETRY_ONLY=ON -DTACHY_BENCH=OFF \
  -DTACHY_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-aarch64 -j"$jobs"
ctest --test-dir build-aarch64 --output-on-failure -j"$jobs"
