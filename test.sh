#!/usr/bin/env bash
# Builds everything and runs every test; ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

jobs=$(nproc)

# Telemetry under ThreadSanitizer: no Qt there, so no report is excused.
cmake -S . -B build-tsan -G Ninja -DTACHY_TELEMETRY_ONLY=ON -DTACHY_SANITIZE=thread \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure -j"$jobs"

# Telemetry cross-built for aarch64 and run under qemu-user: the exact speed
# quotient is the one in use there.
tools/test-aarch64.sh

# The main build, whose summary ends the run.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
