#!/usr/bin/env bash
# Viewers that send frames without end, or hold their turn, against the real
# program: those sending empty pongs or endless empty fragments are closed
# while the window goes on showing each gear change; sixteen viewers at
# sixteen large scales give back their memory once they leave. Memory is
# judged generously: it must not grow without bound, nor stay.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

PORT=8768
rss_mb() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$1/status"; }
# AddressSanitizer's quarantine holds freed memory: there resident memory
# says nothing of what the program keeps.
judged() { [[ ${TACHY_SANITIZE:-} != *address* ]]; }

start_display 1024 768
"$BIN" --web "127.0.0.1:$PORT" >"$WORK/dash.log" 2>&1 &
APP_PIDS[dash]=$!
E2E_PIDS+=($!)
dash=${APP_PIDS[dash]}
wait_window wid "$dash"
settle "$wid" "$WORK/w-open.ppm" "${OPENING[@]}"

# attack NAME ARGS...: runs hostile_viewer.py with ARGS while the window is
# sent gear changes; sets BEFORE and PEAK (MB) and leaves its words in
# $WORK/NAME.log.
attack() {
    local name=$1 client peak_file="$WORK/$1.rss"; shift
    BEFORE=$(rss_mb "$dash")
    /usr/bin/python3 "$E2E_DIR/hostile_viewer.py" "$@" >"$WORK/$name.log" 2>&1 &
    client=$!
    E2E_PIDS+=($client)
    (while kill -0 "$client" 2>/dev/null; do rss_mb "$dash"; sleep 0.1; done) >"$peak_file" &
    sleep 1
    for gear in 3 5 2; do
        send once --gear "$gear" --rpm 3000 --speed 10
        settle "$wid" "$WORK/w-$name-$gear.ppm" gear="$gear"
    done
    wait_for 60 bash -c "! kill -0 $client" || fail "$name: the client did not end: $(cat "$WORK/$name.log")"
    PEAK=$(sort -n "$peak_file" | tail -n1)
    PEAK=${PEAK:-$BEFORE}
    echo "$name: $(cat "$WORK/$name.log"); resident memory $BEFORE MB before, at most $PEAK MB"
}

echo "-- 8 viewers: one frame each at scale 1, then empty pongs back to back, never reading"
attack pongs pongs 127.0.0.1 "$PORT" 8
grep -q '^8 of 8 viewers closed' "$WORK/pongs.log" || fail "viewers sending pongs were not all closed"
# Unbounded, Qt reads all that comes and some 130 MB more stay.
! judged || ((PEAK - BEFORE < 100)) || fail "pongs took $((PEAK - BEFORE)) MB"

echo "-- 8 viewers: one frame each, then one message of endless empty fragments"
attack fragments fragments 127.0.0.1 "$PORT" 8
grep -q '^8 of 8 viewers closed' "$WORK/fragments.log" || fail "viewers sending fragments were not all closed"
! judged || ((PEAK - BEFORE < 100)) || fail "fragments took $((PEAK - BEFORE)) MB"

echo "-- 16 viewers at 16 scales near 6 for 5 s, then all leave"
sleep 6
attack sixteen sixteen 127.0.0.1 "$PORT" 5
sleep 8
after=$(rss_mb "$dash")
echo "resident memory $after MB once they left"
# Kept, the instruments' pixmaps at five large ratios and the pictures were
# some 100 MB.
! judged || ((after - BEFORE < 50)) || fail "the viewers left $((after - BEFORE)) MB behind"

send once --gear 4 --rpm 5000 --speed 20
settle "$wid" "$WORK/w-end.ppm" gear=4
ends_with_zero "$dash" "$WORK/dash.log" 10
echo PASS
