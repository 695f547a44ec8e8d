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

# The whole program cross-built for aarch64 (a Raspberry Pi's) and its tests
# that need no X server run under qemu-user, offscreen; then its .deb.
tools/test-aarch64.sh

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# clang build that also holds the fuzzers; then each fuzzer runs for a while.
# Leaks are suppressed only where they are Qt's or its libraries' own.
cmake -S . -B build-asan -G Ninja -DTACHY_SANITIZE=address,undefined -DTACHY_FUZZ=ON -DTACHY_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
tests/fuzz/run.sh build-asan "${TACHY_FUZZ_SECONDS:-45}"

# The main build, whose summary ends the run.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
