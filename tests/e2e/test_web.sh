#!/usr/bin/env bash
# The browser view (--web) in headless Chromium beside the desktop window:
# the command line's answers and a web port that cannot be bound; the page
# reads every instrument after datagrams and matches the window's own
# screenshot pixel for pixel at device pixel ratio 1, however the browser
# decodes PNG; at ratio 2 it is drawn
# at that resolution, not enlarged; upright it is letterboxed; a viewer that never reads holds up
# neither the browser nor the window; when the program stops the page says
# it is waiting, and it reconnects by itself when the program is back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
need_browser

PORT=8765
URL="http://127.0.0.1:$PORT/"
READINGS_1=(gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 rpmdisp=4000. speeddisp=120.)

echo "-- command line"
"$BIN" --help | grep -q -- '--web \[ADDRESS:\]PORT' || fail "--help does not describe --web"
"$BIN" --version | grep -qx 'tachyboard [0-9.]*' || fail "--version: $("$BIN" --version)"
code=0; "$BIN" --web 99999 2>"$WORK/bad.err" >/dev/null || code=$?
[[ $code == 2 ]] && grep -q '^usage: tachyboard' "$WORK/bad.err" || fail "a bad port: exit $code, $(cat "$WORK/bad.err")"

start_display 1024 768

echo "-- a web port that is taken: exit 1 with the reason, no window"
/usr/bin/python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 8766)); s.listen(); print("held", flush=True); time.sleep(120)' >"$WORK/holder.log" &
E2E_PIDS+=($!)
wait_for 10 grep -q held "$WORK/holder.log" || fail "cannot hold port 8766"
code=0; timeout 60 "$BIN" --web 127.0.0.1:8766 >/dev/null 2>"$WORK/taken.err" || code=$?
[[ $code == 1 ]] && grep -q 'cannot serve the dashboard on 127.0.0.1:8766' "$WORK/taken.err" ||
    fail "a taken web port: exit $code, $(cat "$WORK/taken.err")"

start_web() {
    "$BIN" --web "127.0.0.1:$PORT" >"$WORK/$1.log" 2>&1 &
    APP_PIDS[$1]=$!
    E2E_PIDS+=($!)
}

start_browser

echo "-- the program serves the page and says where"
start_web dash
wait_window wid "${APP_PIDS[dash]}"
grep -q "  $URL\$" "$WORK/dash.log" || fail "the address is not printed: $(cat "$WORK/dash.log")"
grep -q '█' "$WORK/dash.log" || fail "no QR code printed"

echo "-- ratio 1: the opening state, then a datagram, read off the browser"
ask view 480 320 1
ask open "$URL"
until_pixels bshot "$WORK/b-open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
until_pixels bshot "$WORK/b1.ppm" --base "$WORK/b-open.ppm" "${READINGS_1[@]}"
settle "$wid" "$WORK/w1.ppm" --base "$WORK/b-open.ppm" "${READINGS_1[@]}"
differing=$(compare -metric AE "$WORK/w1.ppm" "$WORK/b1.ppm" null: 2>&1 || true)
[[ $differing == 0 ]] || fail "the browser's picture differs from the window's in $differing pixels"
echo "the browser's picture is the window's, pixel for pixel"
# Browsers without WebCodecs' ImageDecoder, or without createImageBitmap too.
for missing in ImageDecoder "ImageDecoder createImageBitmap"; do
    ask hide "$missing"
    ask open "$URL"
    ask js "typeof window.${missing##* }"
    [[ $REPLY == '"undefined"' ]] || fail "$missing is still there"
    until_pixels bshot "$WORK/b1-old.ppm" --base "$WORK/b-open.ppm" "${READINGS_1[@]}" >/dev/null
    differing=$(compare -metric AE "$WORK/w1.ppm" "$WORK/b1-old.ppm" null: 2>&1 || true)
    [[ $differing == 0 ]] || fail "without $missing the picture differs from the window's in $differing pixels"
    echo "without $missing: the window's picture, pixel for pixel"
done
ask hide none

echo "-- ratio 2: drawn at that resolution"
RATIO=2
ask view 480 320 2
send once --gear 5 --rpm 6000 --speed 16.75 --turbo -0.5
# The emulated ratio reaches the page with its next frame; until the picture
# at the new ratio comes, the old one is shown stretched.
canvas_width() { ask_quietly js 'document.getElementById("dashboard").width' && [[ $REPLY == "$1" ]]; }
wait_for 20 canvas_width 960 || fail "at ratio 2 the page did not ask for a picture at that ratio: width $REPLY"
until_pixels bshot "$WORK/b2.ppm" --base "$WORK/b-open.ppm" gear=5 bar=0.75 rpm=6000 kmh=60 turbo=-0.5 rpmdisp=6000. speeddisp=60.0
[[ "$(identify -format %wx%h "$WORK/b2.ppm.native.ppm")" == 960x640 ]] || fail "the shot at ratio 2 is not 960x640"
python3 "$E2E_DIR/pixels.py" "$WORK/b2.ppm.native.ppm" --scale 2 tick=rpm tick=kmh ||
    fail "the dial face at ratio 2 is not drawn at that resolution"

echo "-- upright: the width of the screen, letterboxed above and below"
ask view 320 480 1
box() { ask_quietly js 'JSON.stringify((r => [r.left, r.top, r.width, r.height])(document.getElementById("dashboard").getBoundingClientRect()))' && [[ $REPLY == '"[1,134,318,212]"' ]]; }
wait_for 20 box || fail "upright, the picture lies at $REPLY (left, top, width, height)"
ask view 480 320 2

echo "-- a viewer that never reads, beside the browser and the window"
/usr/bin/python3 "$E2E_DIR/browser.py" stall 127.0.0.1 "$PORT" >"$WORK/stall.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 10 grep -q stalled "$WORK/stall.log" || fail "the stalled viewer did not connect"
send drive --duration 2 --rate 100
for step in "1 2000 8.5 -0.5 1 0.25 30 2000. 30.0" "4 7000 50.1 1 4 0.875 180 7000. 180."; do
    read -r gear rpm speed turbo shown bar kmh rpmdisp speeddisp <<<"$step"
    send once --gear "$gear" --rpm "$rpm" --speed "$speed" --turbo "$turbo"
    checks=(gear="$shown" bar="$bar" rpm="$rpm" kmh="$kmh" turbo="$turbo" rpmdisp="$rpmdisp" speeddisp="$speeddisp")
    until_pixels bshot "$WORK/bs$gear.ppm" --base "$WORK/b-open.ppm" "${checks[@]}"
    settle "$wid" "$WORK/ws$gear.ppm" --base "$WORK/b-open.ppm" "${checks[@]}"
done

echo "-- the program stops: the page waits, and reconnects when it is back"
ends_with_zero "${APP_PIDS[dash]}" "$WORK/dash.log" 10
waiting() { ask_quietly js 'document.getElementById("status").hidden === false && document.getElementById("dashboard").hidden' && [[ $REPLY == true ]]; }
wait_for 20 waiting || fail "the page does not show that it is waiting"
ask js 'document.getElementById("status").textContent'
[[ $REPLY == '"waiting for the dashboard"' ]] || fail "the page says $REPLY"
until_pixels bshot "$WORK/b-waiting.ppm" px:240,80=000000~8 px:100,120=000000~8
start_web dash2
wait_window wid "${APP_PIDS[dash2]}"
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
until_pixels bshot "$WORK/b-back.ppm" --base "$WORK/b-open.ppm" "${READINGS_1[@]}"

ask quit
ends_with_zero "${APP_PIDS[dash2]}" "$WORK/dash2.log" 10
echo PASS
