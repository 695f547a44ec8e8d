#!/usr/bin/env bash
# The browser view in WebKit, the engine of every browser on an iPhone or
# iPad (WebKitGTK's own browser, driven through WebKitWebDriver): it has
# neither WebCodecs' ImageDecoder nor Chromium's scheduling. At device pixel
# ratio 1 the page equals the window's screenshot pixel for pixel, after a
# datagram, and after a drive that moves every instrument while the viewport
# is resized every few hundred ms; at ratio 2 (GDK_SCALE) the picture is
# drawn at that resolution.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
need_browser webkit

PORT=8768
URL="http://127.0.0.1:$PORT/"

start_display 1280 800
"$BIN" --web "127.0.0.1:$PORT" >"$WORK/dash.log" 2>&1 &
APP_PIDS[dash]=$!
E2E_PIDS+=($!)
wait_window wid "${APP_PIDS[dash]}"
# To the screen's left edge: browser.py puts the browser's window at the
# right edge, clear of this one, whose screenshots it would otherwise cover.
xdotool windowmove "$wid" 0 0

# matches_window NAME CHECK...: once page and window both show the readings,
# the page's picture becomes the window's, pixel for pixel. After a resize
# the page shows its last picture stretched until one at the new scale
# comes, which the program may hold back a while (a burst of resizes).
matches_window() {
    local name=$1 differing; shift
    until_pixels bshot "$WORK/b-$name.ppm" --base "$WORK/b-open.ppm" "$@"
    settle "$wid" "$WORK/w-$name.ppm" --base "$WORK/b-open.ppm" "$@"
    same() {
        bshot "$WORK/b-$name.ppm"
        differing=$(compare -metric AE "$WORK/w-$name.ppm" "$WORK/b-$name.ppm" null: 2>&1 || true)
        [[ $differing == 0 ]]
    }
    wait_for 30 same || fail "$name: 30 s on, WebKit's picture differs from the window's in $differing pixels," \
        "within $(compare "$WORK/w-$name.ppm" "$WORK/b-$name.ppm" -compose src -highlight-color white \
            -lowlight-color black miff:- 2>/dev/null | convert - -trim -format %wx%h%O info:)"
    echo "$name: the window's picture, pixel for pixel"
}

echo "-- ratio 1: the opening state, a datagram, then a drive"
start_browser webkit
ask view 480 320 1
ask open "$URL"
ask js 'typeof window.ImageDecoder'
echo "ImageDecoder in this WebKit: $REPLY"
until_pixels bshot "$WORK/b-open.ppm" "${OPENING[@]}"
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
readings=(gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 rpmdisp=4000. speeddisp=120.)
matches_window after-a-datagram "${readings[@]}"

"$SEND" drive --rate 100 --duration 6 -q &
drive=$!
E2E_PIDS+=($drive)
views=("700 390" "480 700" "480 320" "600 400" "520 600" "560 373")
turns=0
while kill -0 "$drive" 2>/dev/null && ((turns < 12)); do
    ask view ${views[turns % ${#views[@]}]} 1
    turns=$((turns + 1))
    sleep "0.$((RANDOM % 3 + 1))"
done
ask view 480 320 1
wait "$drive" || fail "the drive failed"
echo "$turns resizes during the drive"
send once --gear 4 --rpm 7000 --speed 50.1 --turbo 1
readings=(gear=4 bar=0.875 rpm=7000 kmh=180 turbo=1 rpmdisp=7000. speeddisp=180.)
matches_window after-a-drive "${readings[@]}"
ask quit
wait "$BROWSER_PID" 2>/dev/null || true

echo "-- ratio 2: drawn at that resolution"
RATIO=2
GDK_SCALE=2 start_browser webkit
ask view 480 320 2
ask open "$URL"
canvas_width() { ask_quietly js 'document.getElementById("dashboard").width' && [[ $REPLY == 960 ]]; }
wait_for 20 canvas_width || fail "at ratio 2 the page did not ask for a picture at that ratio: width $REPLY"
until_pixels bshot "$WORK/b3.ppm" --base "$WORK/b-open.ppm" "${readings[@]}"
[[ "$(identify -format %wx%h "$WORK/b3.ppm.native.ppm")" == 960x640 ]] ||
    fail "the shot at ratio 2 is $(identify -format %wx%h "$WORK/b3.ppm.native.ppm"), not 960x640"
python3 "$E2E_DIR/pixels.py" "$WORK/b3.ppm.native.ppm" --scale 2 tick=rpm tick=kmh ||
    fail "the dial face at ratio 2 is not drawn at that resolution"

ask quit
ends_with_zero "${APP_PIDS[dash]}" "$WORK/dash.log" 10
echo PASS
