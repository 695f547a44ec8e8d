#!/usr/bin/env bash
# An X server with no window manager, as xinit leaves a dedicated screen: the
# window opens at 265,160; a key makes it cover the screen with the
# instruments read right at the top left and those that reach past 480x320
# whole; a datagram after it shows; further keys change nothing; Alt+F4,
# which no window manager takes here, ends it with 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display 1024 768 none
echo "display $DISPLAY, no window manager"

start_app bare
wait_window wid "${APP_PIDS[bare]}"
[[ "$(geometry "$wid")" == "265 160 480 320" ]] || fail "the window is at $(geometry "$wid"), not 480x320 at 265,160"

xdotool key x
full_screen() { [[ "$(geometry "$wid")" == "0 0 $SCREEN_W $SCREEN_H" ]]; }
wait_for 20 full_screen || fail "after a key the window is $(geometry "$wid"), not the whole screen"
echo "a key: $(geometry "$wid")"
settle "$wid" "$WORK/full.ppm" "${OPENING[@]}" "${PAST_THE_EDGE[@]}" px:1000,740=000000~8 px:1000,20=000000~8

send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
settle "$wid" "$WORK/d1.ppm" --base "$WORK/full.ppm" gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 \
    rpmdisp=4000. speeddisp=120.

xdotool key y space Return
sleep 0.5 # let a wrong change happen before looking
viewable "$wid" && full_screen || fail "further keys changed the window to $(geometry "$wid")"
[[ "$(window_of "${APP_PIDS[bare]}")" == "$wid" ]] || fail "further keys made another window"
echo "further keys: unchanged"

close_app bare "$wid"
echo "Alt+F4: ended with 0"
echo PASS
