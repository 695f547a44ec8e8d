#!/usr/bin/env bash
# Cross-builds the whole program for 64-bit Arm Linux (a Raspberry Pi with a
# 64-bit system) into build-aarch64/: tachyboard, outgauge-send, the tests and
# the Debian package build-aarch64/tachyboard_<version>_arm64.deb.
#
#   tools/build-arm64.sh            configure, build, package
#   tools/build-arm64.sh --no-deb   configure and build only
#
# Needs Debian's arm64 Qt next to the host's (multiarch) and the cross
# compiler: tools/install-deps.sh installs them when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

package=1
case ${1:-} in
  "") ;;
  --no-deb) package=0 ;;
  *) echo "usage: $0 [--no-deb]" >&2; exit 2 ;;
esac

tools/install-deps.sh
jobs=$(nproc)
# GoogleTest is built from its sources for the target CPU; the benchmarks are
# left out, as their numbers under an emulator tell nothing.
cmake -S . -B build-aarch64 -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DTACHY_BENCH=OFF \
  -DTACHY_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-aarch64 -j"$jobs"

if ((package)); then
  (cd build-aarch64 && cpack -G DEB >/dev/null)
  ls build-aarch64/tachyboard_*_arm64.deb
fi
