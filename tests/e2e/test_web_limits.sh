#!/usr/bin/env bash
# The browser view's limits, against the real program serving on [::1]: a
# page opened over IPv6; a viewport dragged across a few hundred widths
# holds the program's memory within a bound and gives it back once the
# viewer leaves; while hostile clients (pings never read, floods of
# requests, viewers that come and go) hammer the web port, the window still
# shows a datagram and a browser still gets the page.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
need_browser
ip -6 addr show dev lo 2>/dev/null | grep -q 'inet6 ::1/' || skip "no IPv6 loopback here"

PORT=8767
URL="http://[::1]:$PORT/"
rss_mb() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$1/status"; }

start_display 1024 768
"$BIN" --web "[::1]:$PORT" >"$WORK/dash.log" 2>&1 &
APP_PIDS[dash]=$!
E2E_PIDS+=($!)
wait_window wid "${APP_PIDS[dash]}"

start_browser
bshot() {
    ask shot "$1.png"
    convert "$1.png" -crop 480x320+0+0 +repage -depth 8 ppm:"$1"
}

echo "-- the page over [::1]"
ask view 480 320 1
ask open "$URL"
until_pixels bshot "$WORK/b-open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
until_pixels bshot "$WORK/b1.ppm" --base "$WORK/b-open.ppm" gear=3 rpm=4000 kmh=120

echo "-- a viewport dragged across 300 widths"
before=$(rss_mb "${APP_PIDS[dash]}")
most=$before
for ((i = 0; i < 300; i++)); do
    width=$((480 + (i % 150) * 16))
    ((i < 150)) || width=$((480 + (299 - i) * 16))
    ask view "$width" $((width * 2 / 3)) 1
    # Headless, a resize reaches the page when it next renders.
    ask js 'window.innerWidth'
    now=$(rss_mb "${APP_PIDS[dash]}")
    ((now > most)) && most=$now
done
sleep 3
ask view 480 320 1
ask open about:blank
sleep 8
after=$(rss_mb "${APP_PIDS[dash]}")
echo "resident memory: $before MB before, at most $most MB while dragged, $after MB once the viewer left"
# Unbounded, some 600 MB more, and kept; a picture at scale 6 with its copy
# is 66 MB, the instruments' pixmaps at six ratios some tens.
# AddressSanitizer's quarantine holds freed memory: there resident memory
# says nothing of what the program keeps.
if [[ ${TACHY_SANITIZE:-} != *address* ]]; then
    ((most - before < 350)) || fail "dragging took $((most - before)) MB"
    ((after - before < 150)) || fail "the viewer left $((after - before)) MB behind"
fi

echo "-- hostile clients beside the window and a browser"
/usr/bin/python3 "$E2E_DIR/hostile_viewer.py" pings ::1 "$PORT" >"$WORK/pings.log" 2>&1 &
E2E_PIDS+=($!)
/usr/bin/python3 "$E2E_DIR/hostile_viewer.py" flood ::1 "$PORT" >"$WORK/flood.log" 2>&1 &
E2E_PIDS+=($!)
/usr/bin/python3 "$E2E_DIR/hostile_viewer.py" churn ::1 "$PORT" 15 >"$WORK/churn.log" 2>&1 &
E2E_PIDS+=($!)
sleep 2
send once --gear 5 --rpm 6000 --speed 16.75 --turbo -0.5
settle "$wid" "$WORK/w5.ppm" --base "$WORK/b-open.ppm" gear=5 rpm=6000 kmh=60
ask open "$URL"
until_pixels bshot "$WORK/b5.ppm" --base "$WORK/b-open.ppm" gear=5 rpm=6000 kmh=60
wait_for 40 grep -q closed "$WORK/pings.log" || fail "the viewer sending pings was not closed: $(cat "$WORK/pings.log")"
wait_for 40 grep -q closed "$WORK/flood.log" || fail "the flooding viewer was not closed: $(cat "$WORK/flood.log")"
wait_for 40 grep -q came "$WORK/churn.log" || fail "the coming and going did not end"
cat "$WORK/pings.log" "$WORK/flood.log" "$WORK/churn.log"
peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/${APP_PIDS[dash]}/status")
echo "resident memory at its peak: $peak MB"
[[ ${TACHY_SANITIZE:-} == *address* ]] || ((peak - before < 600)) || fail "the hostile clients took $((peak - before)) MB"
send once --gear 2 --rpm 3000 --speed 10 --turbo 0
settle "$wid" "$WORK/w2.ppm" --base "$WORK/b-open.ppm" gear=2 rpm=3000
until_pixels bshot "$WORK/b2.ppm" --base "$WORK/b-open.ppm" gear=2 rpm=3000

ask quit
ends_with_zero "${APP_PIDS[dash]}" "$WORK/dash.log" 10
echo PASS
