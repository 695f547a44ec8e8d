#!/usr/bin/env bash
# The browser view on a slow phone that is turned and zoomed during a drive:
# headless Chromium with its CPU slowed 6x, its viewport switched every few
# hundred ms between a phone upright and sideways at ratio 3, a tablet at 2
# and the window's size at 1, while the program plays a 100 Hz drive, whose
# last seconds are at ratio 1. Once the drive has stopped, the page shows
# exactly the window's pixels: no frame drawn out of order, no stale pixels
# beside the new ones; turned once more and back, it takes each scale
# without a datagram. All along the page held at most seven frames'
# credit, and told scale changes not more often than every 250 ms.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
need_browser

PORT=8767
URL="http://127.0.0.1:$PORT/"

start_display 1024 768
"$BIN" --web "127.0.0.1:$PORT" >"$WORK/dash.log" 2>&1 &
APP_PIDS[dash]=$!
E2E_PIDS+=($!)
wait_window wid "${APP_PIDS[dash]}"

start_browser

echo "-- the page at ratio 1, then its CPU slowed 6x"
ask count
ask view 480 320 1
ask open "$URL"
until_pixels bshot "$WORK/b-open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00 >/dev/null
ask throttle 6

echo "-- a drive, the device turned and zoomed every few hundred ms, then held at ratio 1"
"$SEND" drive --rate 100 --duration 12 -q &
drive=$!
E2E_PIDS+=($drive)
views=("390 844 3 mobile" "844 390 3 mobile" "1024 768 2 mobile" "844 390 3 mobile" "390 844 3 mobile"
       "480 320 1" "844 390 3 mobile" "768 1024 2 mobile")
turns=0 turning_until=$((SECONDS + 8))
while ((SECONDS < turning_until)) && kill -0 "$drive" 2>/dev/null; do
    ask view ${views[turns % ${#views[@]}]}
    turns=$((turns + 1))
    sleep "0.$((RANDOM % 4 + 2))"
done
# The last seconds of the drive at ratio 1: a whole picture, and the
# changes after it, on the slowed browser.
ask view 480 320 1
wait "$drive" || fail "the drive failed"
echo "$turns turns during the drive"

echo "-- the drive has stopped: the page is the window, pixel for pixel"
same() {
    shot "$wid" "$WORK/w.ppm"
    bshot "$WORK/b.ppm"
    differing=$(compare -metric AE "$WORK/w.ppm" "$WORK/b.ppm" null: 2>&1 || true)
    [[ $differing == 0 ]]
}
wait_for 60 same || fail "60 s after the drive the page differs from the window in $differing pixels"
canvas_width() { ask_quietly js 'document.getElementById("dashboard").width' && [[ $REPLY == "$1" ]]; }
canvas_width 480 || fail "the canvas is $REPLY pixels wide at ratio 1"

echo "-- turned once more, and back: the page takes each new scale without a datagram"
ask view 844 390 3 mobile
wait_for 30 canvas_width 1740 || fail "sideways at ratio 3 the canvas stays $REPLY pixels wide"
ask view 480 320 1
wait_for 30 same || fail "back at ratio 1 the page differs from the window in $differing pixels"

echo "-- what the page sent meanwhile"
ask js 'JSON.stringify(window.counted)'
echo "$REPLY"
counted() { python3 -c 'import json, sys; print(json.loads(json.loads(sys.argv[1]))[sys.argv[2]])' "$REPLY" "$1"; }
(($(counted frames) > 20)) || fail "the page drew only $(counted frames) frames"
# The page's window is seven at most; the program closes a page past eight.
(($(counted mostOutstanding) <= 7)) || fail "the page held $(counted mostOutstanding) frames' credit at once"
# "scale" messages come at most every 250 ms: timers fire late, never early
# (None: there was one).
python3 -c 'import sys; sys.exit(not (sys.argv[1] == "None" or float(sys.argv[1]) >= 240))' "$(counted shortestScaleGap)" ||
    fail "two scale messages $(counted shortestScaleGap) ms apart"

ask quit
ends_with_zero "${APP_PIDS[dash]}" "$WORK/dash.log" 10
echo PASS
