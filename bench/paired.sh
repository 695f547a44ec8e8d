#!/usr/bin/env bash
# Two dashboards under the same drive at the same time, each with a display
# and a network namespace of its own, so both meet the machine in the same
# state: on a shared machine that moves by half from one minute to the next,
# a pair tells a 10% difference that alternating rounds cannot.
#
#   bench/paired.sh [-n ROUNDS] 'A' 'B'
#
# A and B are command lines, environment assignments first, for example
#   bench/paired.sh -n 6 build-bench/tachyboard 'QT_XCB_NO_MITSHM=1 build-bench/tachyboard'
# Each round prints the CPU ticks (10 ms) of each dashboard and its X server
# over a 10 s, 100 Hz drive, and the frames a second; the last line gives
# B's CPU as a fraction of A's (program and X server together). Runs as root
# (unshare); what it sends stays on each namespace's loopback. Build first
# (bench/run.sh --only repaint builds everything it needs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"  # command lines may name programs relative to the project
bin=${TACHY_BENCH_BUILD:-$root/build-bench}
rounds=6
if [ "${1:-}" = -n ]; then rounds=$2; shift 2; fi
[ $# -eq 2 ] || { sed -n '2,17p' "$0"; exit 2; }

# One side: inside its own network namespace, prints "PROGRAM_TICKS X_TICKS FPS".
side() {
    local out=$1 cmd=$2
    unshare --net bash -s "$bin" "$cmd" > "$out" 2>/dev/null <<'EOF'
set -eu
bin=$1; cmd=$2
ip link set lo up
tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
exec 5>"$tmp/display"
Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$tmp/display")
openbox --sm-disable >/dev/null 2>&1 &
sleep 1
env $cmd >/dev/null 2>&1 &
pid=$!
read -r _ wid _ < <("$bin/bench/xwin" find "$pid" 15000)
sleep 1
"$bin/bench/frame_probe" --window "$wid" --listen 4001 --forward 4000 --timeout-s 40 > "$tmp/probe" &
probe=$!
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
p0=$(ticks $pid); x0=$(ticks $xvfb)
"$bin/outgauge-send" drive --host 127.0.0.1 --port 4001 --rate 100 --duration 10 --quiet
p1=$(ticks $pid); x1=$(ticks $xvfb)
sleep 1
kill $probe 2>/dev/null || true  # it may have ended with the drive
wait $probe 2>/dev/null || true
fps=$(grep -o '"fps": [0-9.]*' "$tmp/probe" | awk '{print $2}')
echo "$((p1 - p0)) $((x1 - x0)) ${fps:-?}"
EOF
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for i in $(seq "$rounds"); do
    # Which side starts first swaps every round.
    if (( i % 2 )); then side "$dir/a" "$1" & a=$!; side "$dir/b" "$2" & b=$!
    else side "$dir/b" "$2" & b=$!; side "$dir/a" "$1" & a=$!; fi
    wait $a $b
    read -r pa xa fa < "$dir/a"; read -r pb xb fb < "$dir/b"
    echo "round $i  A: program $pa, X $xa, $fa frames/s   B: program $pb, X $xb, $fb frames/s"
    echo "$pa $xa $pb $xb" >> "$dir/all"
done
awk '{print ($3 + $4) / ($1 + $2), $1 + $2, $3 + $4}' "$dir/all" | sort -n |
    awk '{r[NR] = $1; a += $2; b += $3}
         END {m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
              printf "B / A, program + X server: %.2f over all rounds, median of rounds %.2f\n", b / a, m}'
