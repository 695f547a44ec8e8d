# Sourced by a benchmark that sends, with its arguments: as root it runs the
# benchmark again in a network namespace of its own holding only loopback, so
# its ports and the kernel's UDP counters are its alone.
if [ -z "${TACHY_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net env TACHY_BENCH_NETNS=1 bash "$0" "$@"
fi
if [ -n "${TACHY_BENCH_NETNS:-}" ]; then
  ip link set lo up
fi
