# shellcheck shell=bash
# Sourced by the benchmarks that take a build directory.
# release_build DIR TARGET...: builds the targets in Release when DIR is the
# benchmarks' own build-bench; any other DIR is taken as it was built.
release_build() {
  local dir=$1
  shift
  [ "$dir" = "build-bench" ] || return 0
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTACHY_TESTS=OFF >/dev/null
  cmake --build build-bench -j2 --target "$@"
}
