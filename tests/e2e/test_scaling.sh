#!/usr/bin/env bash
# The real program on a scaled desktop: QT_SCALE_FACTOR 1.5 and 2,
# QT_SCREEN_SCALE_FACTORS 1.25 and an X resource Xft.dpi of 192 each give a
# client area of 480x320 times the factor at 265,160 times the factor, and
# the screenshot scaled back to 480x320 reads every instrument as the
# checks at factor 1 do. At factor 2 the dial face is drawn at that
# resolution, not scaled up, and full screen covers the whole monitor.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
# Room for the window at factor 2, frame included, at 530,320.
start_display 1920 1200

frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,; }
times() { awk -v a="$1" -v f="$2" 'BEGIN { printf "%d", a * f + 0.5 }'; }

# opens NAME FACTOR: the window of the running copy NAME is 480x320 and at
# 265,160, both times FACTOR, and shows the opening state; sets wid.
opens() {
    local name=$1 factor=$2 x y w h left right top bottom
    wait_window wid "${APP_PIDS[$name]}"
    read -r x y w h < <(geometry "$wid")
    [[ "$w $h" == "$(times 480 "$factor") $(times 320 "$factor")" ]] ||
        fail "$name: client area ${w}x$h at factor $factor"
    read -r left right top bottom < <(frame_extents "$wid")
    [[ "$((x - left)) $((y - top))" == "$(times 265 "$factor") $(times 160 "$factor")" ]] ||
        fail "$name: outer corner at $((x - left)),$((y - top)) at factor $factor"
    echo "$name: client ${w}x$h at $x,$y, outer corner at $((x - left)),$((y - top))"
    SHOT_SCALE=$factor settle "$wid" "$WORK/$name-open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00
}

# follows NAME FACTOR: the readings of a datagram, read off the scaled-back screenshot.
follows() {
    local name=$1 factor=$2
    send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
    SHOT_SCALE=$factor settle "$wid" "$WORK/$name-d1.ppm" --base "$WORK/$name-open.ppm" \
        gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 rpmdisp=4000. speeddisp=120.
    send once --gear R --rpm 7000 --speed 50.1 --turbo -0.5
    SHOT_SCALE=$factor settle "$wid" "$WORK/$name-d2.ppm" --base "$WORK/$name-open.ppm" \
        gear=- bar=0.875 rpm=7000 kmh=180 turbo=-0.5 rpmdisp=7000. speeddisp=180.
}

echo "-- QT_SCALE_FACTOR=1.5"
QT_SCALE_FACTOR=1.5 start_app f15
opens f15 1.5
follows f15 1.5
close_app f15 "$wid"

echo "-- QT_SCALE_FACTOR=2"
QT_SCALE_FACTOR=2 start_app f2
opens f2 2
# The ends of a tick on the face: one shaded pixel each, as drawn at this
# resolution; a face drawn at factor 1 and scaled up shows two.
python3 "$E2E_DIR/pixels.py" "$WORK/f2-open.ppm.native.ppm" --scale 2 tick=rpm tick=kmh ||
    fail "the dial face at factor 2 is not drawn at that resolution"
follows f2 2
echo "-- a key at factor 2: the whole monitor, the instruments in its top-left corner"
activate "$wid"
xdotool key x
is_fullscreen() { [[ "$(geometry "$wid")" == "0 0 $SCREEN_W $SCREEN_H" ]]; }
wait_for 10 is_fullscreen || fail "after a letter the window is $(geometry "$wid"), not the whole screen"
SHOT_SCALE=2 settle "$wid" "$WORK/f2-full.ppm" --base "$WORK/f2-open.ppm" \
    gear=- bar=0.875 rpm=7000 kmh=180 turbo=-0.5 rpmdisp=7000. speeddisp=180.
BEYOND=(px:1500,1000=000000~16 px:1900,20=000000~16 px:20,1180=000000~16)
beyond() { shot "$wid" "$WORK/f2-beyond.ppm" && python3 "$E2E_DIR/pixels.py" "$WORK/f2-beyond.ppm.native.ppm" "${BEYOND[@]}"; }
if ! SHOT_SCALE=2 wait_for 20 beyond; then
    python3 "$E2E_DIR/pixels.py" "$WORK/f2-beyond.ppm.native.ppm" "${BEYOND[@]}" || true
    fail "after 20 s the full-screen window is not background beyond its instruments"
fi
close_app f2 "$wid"

echo "-- QT_SCREEN_SCALE_FACTORS=1.25"
QT_SCREEN_SCALE_FACTORS=1.25 start_app s125
opens s125 1.25
follows s125 1.25
close_app s125 "$wid"

echo "-- the desktop's Xft.dpi 192 (a 200 % desktop)"
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t192\n'
start_app xft
opens xft 2
close_app xft "$wid"
xprop -root -remove RESOURCE_MANAGER
echo PASS
