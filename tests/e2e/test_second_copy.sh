#!/usr/bin/env bash
# Port 4000 already taken, here by a first copy of the program: the second copy
# shows the error box, titled with the application title, before its window;
# after Return its window opens and never changes, while the first copy keeps
# receiving. Both end with exit code 0 on Alt+F4. A third copy ended by
# SIGTERM under its box ends with 0 too, without opening its window.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display 1280 1024
TITLE=$(basename "$BIN") # the application title of an executable without a dot

start_app first
wait_window first_wid "${APP_PIDS[first]}"
settle "$first_wid" "$WORK/first-open.ppm" rpm=0 gear=A

echo "-- the second copy: the error box first"
start_app second
wait_window box "${APP_PIDS[second]}" "^$TITLE\$"
echo "error box $box: '$(xdotool getwindowname "$box")'"
xprop -id "$box" _NET_WM_WINDOW_TYPE | grep -q DIALOG || fail "the box is no dialog: $(xprop -id "$box" _NET_WM_WINDOW_TYPE)"
second_wid=$(window_of "${APP_PIDS[second]}")
if [[ -n $second_wid ]] && viewable "$second_wid"; then fail "the window is shown before the box is confirmed"; fi
# Its text, "Could not bind socket. Address and port are already in use.", is
# not readable through X; the unit tests read it. The picture is kept for a look.
shot "$box" "$WORK/box.ppm"

activate "$box"
xdotool key Return
wait_for 10 sh -c "! xwininfo -id $box 2>/dev/null | grep -q IsViewable" || fail "the box stays after Return"
wait_window second_wid "${APP_PIDS[second]}"
read -r x y w h < <(geometry "$second_wid")
[[ "$w $h" == "480 320" ]] || fail "second window's client area is ${w}x$h"
# Both open at 265,160; the second goes aside so that neither hides the other.
xdotool windowmove "$second_wid" 760 600
moved() { read -r x y w h < <(geometry "$second_wid"); ((x >= 760 && y >= 600)); }
wait_for 10 moved || fail "the second window did not move aside: $(geometry "$second_wid")"
settle "$second_wid" "$WORK/second-open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00

echo "-- a third copy, ended by SIGTERM under its box"
start_app third
wait_window third_box "${APP_PIDS[third]}" "^$TITLE\$"
kill -TERM "${APP_PIDS[third]}"
wait_for 10 sh -c "! kill -0 ${APP_PIDS[third]}" || fail "SIGTERM under the start-up box does not end the program"
code=0; wait "${APP_PIDS[third]}" || code=$?
[[ $code == 0 ]] || fail "ended by SIGTERM under its box with $code"

echo "-- the first copy receives, the second does not"
send once --gear 4 --rpm 5000 --speed 25 --turbo 0.25
settle "$first_wid" "$WORK/first-1.ppm" gear=4 rpm=5000 kmh=89 turbo=0.25 rpmdisp=5000. speeddisp=89.0
settle "$second_wid" "$WORK/second-1.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00

echo "-- the second copy closes with 0; the first keeps receiving"
close_app second "$second_wid"
send once --gear 2 --rpm 3000 --speed 10 --turbo -0.25
settle "$first_wid" "$WORK/first-2.ppm" gear=2 rpm=3000 kmh=35 turbo=-0.25 rpmdisp=3000. speeddisp=35.0
close_app first "$first_wid"
echo PASS
