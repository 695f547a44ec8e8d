#!/usr/bin/env bash
# --full-screen, as a kiosk with no keyboard starts the dashboard: on an X
# server with no window manager (xinit) and under openbox, the window covers
# the screen from its first showing, without a frame, the instruments at the
# top left; a datagram shows; a key changes nothing; Alt+F4 ends it with 0,
# taken by the program itself without a window manager and by openbox under
# it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

full_screen() { [[ "$(geometry "$wid")" == "0 0 $SCREEN_W $SCREEN_H" ]]; }

for wm in none openbox; do
    echo "-- window manager: $wm"
    start_display 800 600 "$wm"
    start_app "$wm" "$BIN" --full-screen
    wait_window wid "${APP_PIDS[$wm]}"
    full_screen || fail "$wm: the window opened at $(geometry "$wid"), not over the whole screen"
    echo "$wm: opened at $(geometry "$wid")"
    [[ $wm == none ]] || [[ -z "$(xprop -id "$wid" _NET_FRAME_EXTENTS | grep -E '= [1-9]|, [1-9]')" ]] ||
        fail "$wm: the window has a frame: $(xprop -id "$wid" _NET_FRAME_EXTENTS)"
    settle "$wid" "$WORK/$wm-open.ppm" "${OPENING[@]}" "${PAST_THE_EDGE[@]}" px:780,580=000000~8

    send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
    settle "$wid" "$WORK/$wm-d1.ppm" --base "$WORK/$wm-open.ppm" gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 \
        rpmdisp=4000. speeddisp=120.

    xdotool key x
    sleep 0.5 # let a wrong change happen before looking
    viewable "$wid" && full_screen || fail "$wm: a key changed the window to $(geometry "$wid")"

    close_app "$wm" "$wid"
    echo "$wm: Alt+F4 ended it with 0"
done
echo PASS
