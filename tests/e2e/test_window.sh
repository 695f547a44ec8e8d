#!/usr/bin/env bash
# The real program under a virtual X display with a window manager: caption,
# client size and place, Tab ignored, a character key covering the whole
# screen, Alt+F4 ending the program with exit code 0.
set -euo pipefail
# Shared set-up: own network namespace, private display with openbox, cleanup.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display 1024 768
echo "display $DISPLAY"

# Without any display: one line on stderr and exit code 1, not Qt's abort.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$BIN" >"$WORK/nodisplay.out" 2>"$WORK/nodisplay.err" || code=$?
[[ $code == 1 && $(wc -l <"$WORK/nodisplay.err") == 1 ]] || fail "without a display: exit $code, stderr: $(cat "$WORK/nodisplay.err")"

# At factor 1 (scaled desktops: test_scaling.sh).
"$BIN" >"$WORK/app.log" 2>&1 &
app=$!
E2E_PIDS+=($app)

# The visible window of a process whose name matches.
window_of() { # pid name-regex
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        [[ "$(xdotool getwindowname "$w" 2>/dev/null)" =~ $2 ]] && { echo "$w"; return 0; }
    done
    return 1
}
geometry() { # client x y w h of the window
    xwininfo -id "$wid" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
frame_extents() { # left right top bottom, or nothing without a frame
    xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,
}

wid=
find_window() { wid=$(window_of "$app" 'KORVATH$'); }
wait_for 30 find_window || fail "no window appeared"
wait_for 10 sh -c "xwininfo -id $wid | grep -q 'Map State: IsViewable'" || fail "window not shown"

title=$(xdotool getwindowname "$wid")
[[ $title == "$CAPTION" ]] || fail "caption is '$title'"

read -r x y w h < <(geometry)
[[ "$w $h" == "480 320" ]] || fail "client area ${w}x$h, not 480x320"
read -r left right top bottom < <(frame_extents)
[[ $((x - left)) == 265 && $((y - top)) == 160 ]] || fail "outer corner at $((x - left)),$((y - top)), not 265,160"
echo "bordered: client $w x $h at $x,$y, frame $left/$right/$top/$bottom"

# A second copy finds port 4000 taken: the error box, titled with the
# application title, comes before its window; after OK the window opens and
# closing it still ends with 0.
"$BIN" >"$WORK/second.log" 2>&1 &
second=$!
E2E_PIDS+=($second)
box=
find_box() { box=$(window_of "$second" '^tachyboard$'); }
wait_for 30 find_box || fail "the second copy shows no error box"
! window_of "$second" 'KORVATH$' >/dev/null || fail "the second copy's window is visible before the box is confirmed"
timeout 10 xdotool windowactivate --sync "$box" || fail "cannot activate the error box"
xdotool key Return
w2=
find_second() { w2=$(window_of "$second" 'KORVATH$'); }
wait_for 20 find_second || fail "no window after the error box was confirmed"
timeout 10 xdotool windowactivate --sync "$w2" || fail "cannot activate the second window"
xdotool key alt+F4
wait_for 10 sh -c "! kill -0 $second" || fail "the second copy still runs after Alt+F4"
code=0
wait "$second" || code=$?
[[ $code == 0 ]] || fail "the second copy ended with $code"
echo "taken port: box first, then the window; exit 0"

timeout 10 xdotool windowactivate --sync "$wid" || fail "window not active"

# Tab and the arrows type nothing: the window stays as it is.
xdotool key Tab Left F5
sleep 0.5 # let a wrong switch happen before looking
read -r x2 y2 w2 h2 < <(geometry)
[[ "$x2 $y2 $w2 $h2" == "$x $y $w $h" ]] || fail "Tab/Left/F5 changed the window to $x2 $y2 $w2 $h2"

# A letter covers the whole screen without a frame.
xdotool key a
fullscreen() { [[ "$(geometry)" == "0 0 $SCREEN_W $SCREEN_H" ]]; }
wait_for 10 fullscreen || fail "after a letter the window is $(geometry), not the whole screen"
read -r left right top bottom < <(frame_extents)
[[ -z $left || "$left$right$top$bottom" == 0000 ]] || fail "frame still there: $left $right $top $bottom"
echo "full screen: $(geometry)"

# Alt+F4 closes it; the program ends with 0.
start=$(date +%s%N)
xdotool key alt+F4
wait_for 10 sh -c "! kill -0 $app" || fail "still running 10 s after Alt+F4"
end=$(date +%s%N)
code=0
wait "$app" || code=$?
[[ $code == 0 ]] || fail "exit code $code after Alt+F4"
echo "Alt+F4: ended with 0 after $(( (end - start) / 1000000 )) ms"

# The end of the session (a SIGTERM) ends the program cleanly too.
"$BIN" >"$WORK/third.log" 2>&1 &
third=$!
E2E_PIDS+=($third)
find_third() { window_of "$third" 'KORVATH$'; }
wait_for 30 find_third || fail "no window for the session-end check"
kill -TERM "$third"
wait_for 10 sh -c "! kill -0 $third" || fail "still running 10 s after SIGTERM"
code=0
wait "$third" || code=$?
[[ $code == 0 ]] || fail "exit code $code after SIGTERM"
echo "session end: exit 0"
echo PASS
