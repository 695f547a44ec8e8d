# shellcheck shell=bash
# Sourced, with no arguments of its own, by a benchmark that takes a build
# directory first: takes it off the benchmark's arguments into $build (one
# that is no option; build-bench when none), and when it is the benchmarks'
# own build-bench builds $release_targets there in Release. Any other
# directory is taken as it was built.
build="build-bench"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
if [ "$build" = "build-bench" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTACHY_TESTS=OFF >/dev/null
  read -ra targets <<<"${release_targets:?the targets to build}"
  cmake --build build-bench -j2 --target "${targets[@]}"
fi
