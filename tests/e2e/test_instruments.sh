#!/usr/bin/env bash
# The real program fed by outgauge-send, judged from screenshots: the opening
# state, one datagram moving every instrument, a quiet-NaN turbo updating only
# the instruments before the turbo gauge, a 12-byte datagram changing only the
# gear, 8192 bytes applied and 8193 dropped; Delete and Tab leave the window
# alone, a letter makes it full screen with the readings kept; Alt+F4 ends it
# with exit code 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display 1024 768

start_app dash
wait_window wid "${APP_PIDS[dash]}"
activate "$wid"
read -r x y w h < <(geometry "$wid")
[[ "$w $h" == "480 320" ]] || fail "client area ${w}x$h"

echo "-- opening state"
settle "$wid" "$WORK/open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00
BASE=(--base "$WORK/open.ppm")

echo "-- every instrument: 3rd gear, 4000 rpm, 33.5 m/s = 120 km/h, turbo 0.5"
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
settle "$wid" "$WORK/d1.ppm" "${BASE[@]}" gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 rpmdisp=4000. speeddisp=120.

echo "-- quiet NaN turbo: gear, bar and the rpm and km/h needles move; the rest keeps the last datagram"
send once --gear 5 --rpm 6000 --speed 16.75 --turbo nan
settle "$wid" "$WORK/d2.ppm" "${BASE[@]}" gear=5 bar=0.75 rpm=6000 kmh=60 turbo=0.5 rpmdisp=4000. speeddisp=120.

echo "-- 12 bytes: only the gear is new, the rest of the buffer is the last datagram's"
send once --gear R --rpm 1000 --speed 10 --turbo -1 --length 12
settle "$wid" "$WORK/d3.ppm" "${BASE[@]}" gear=- bar=0.75 rpm=6000 kmh=60 turbo=0.5 rpmdisp=4000. speeddisp=120.

echo "-- 8192 bytes are applied"
send once --gear 1 --rpm 2000 --speed 8.5 --turbo -0.5 --length 8192
settle "$wid" "$WORK/d4.ppm" "${BASE[@]}" gear=1 bar=0.25 rpm=2000 kmh=30 turbo=-0.5 rpmdisp=2000. speeddisp=30.0

echo "-- 8193 bytes are dropped: a 12-byte datagram after it shows the 8192-byte one's readings"
send once --gear 6 --rpm 7000 --speed 50 --turbo 1 --length 8193
send once --gear 2 --length 12
settle "$wid" "$WORK/d5.ppm" "${BASE[@]}" gear=2 bar=0.25 rpm=2000 kmh=30 turbo=-0.5 rpmdisp=2000. speeddisp=30.0

echo "-- Delete and Tab change nothing"
activate "$wid"
xdotool key Delete Tab
sleep 0.5 # a wrong switch would have happened by now
[[ "$(geometry "$wid")" == "$x $y $w $h" ]] || fail "Delete/Tab changed the window to $(geometry "$wid")"

echo "-- a letter: borderless over the whole screen, instruments in the top-left corner, background elsewhere"
xdotool key x
is_fullscreen() { [[ "$(geometry "$wid")" == "0 0 $SCREEN_W $SCREEN_H" ]]; }
wait_for 10 is_fullscreen ||
    fail "after a letter the window is $(geometry "$wid"), not the whole screen"
settle "$wid" "$WORK/full.ppm" "${BASE[@]}" gear=2 bar=0.25 rpm=2000 kmh=30 turbo=-0.5 rpmdisp=2000. speeddisp=30.0 \
    px:700,500=000000~16 px:1000,20=000000~16 px:20,740=000000~16

echo "-- Alt+F4 ends the program with 0"
close_app dash "$wid"
echo PASS
