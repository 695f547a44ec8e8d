# Sourced by a benchmark with a display of its own, with its arguments: as
# root it runs the benchmark again in a network namespace holding only
# loopback and a mount namespace whose /tmp/.X11-unix is a tmpfs of its own
# (a program in another namespace reaches the display only through that file
# socket, which every X server on the machine may take over). Installs what
# is missing first.
if [ -z "${TACHY_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --mount --net true 2>/dev/null; then
  tools/install-deps.sh
  mkdir -p /tmp/.X11-unix
  exec unshare --mount --net env TACHY_BENCH_NETNS=1 bash "$0" "$@"
fi
if [ -n "${TACHY_BENCH_NETNS:-}" ]; then
  ip link set lo up
  mount -t tmpfs -o mode=1777,size=1m tachy-x11 /tmp/.X11-unix
else
  tools/install-deps.sh
fi
