#!/usr/bin/env bash
# The real program under a virtual X display with a window manager: caption,
# client size and place, Tab ignored, a character key covering the whole
# screen, Alt+F4 ending the program with exit code 0.
set -euo pipefail
BUILD_DIR=$(cd "${1:?usage: test_window.sh BUILD_DIR}" && pwd)
BIN="$BUILD_DIR/tachyboard"
CAPTION='Tachyboard 0.1B iPhone/Touch 4 960x480 -> 320x480  KORVATH'
SCREEN_W=1024 SCREEN_H=768

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        timeout 5 tail --pid="${pids[i]}" -f /dev/null 2>/dev/null || kill -9 "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls a command until it succeeds, for at most $1 seconds.
wait_for() {
    local limit=$1; shift
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# A private display: Xvfb picks a free number itself and writes it to the pipe.
exec {dfd}>"$work/display"
Xvfb -displayfd "$dfd" -screen 0 ${SCREEN_W}x${SCREEN_H}x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec {dfd}>&-
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
echo "display $DISPLAY"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

"$BIN" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

wid=
find_window() { wid=$(xdotool search --name 'KORVATH$' | head -n1); [[ -n $wid ]]; }
wait_for 30 find_window || fail "no window appeared"
wait_for 10 sh -c "xwininfo -id $wid | grep -q 'Map State: IsViewable'" || fail "window not shown"

geometry() { # client x y w h of the window
    xwininfo -id "$wid" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
frame_extents() { # left right top bottom, or nothing without a frame
    xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,
}

title=$(xdotool getwindowname "$wid")
[[ $title == "$CAPTION" ]] || fail "caption is '$title'"

read -r x y w h < <(geometry)
[[ "$w $h" == "480 320" ]] || fail "client area ${w}x$h, not 480x320"
read -r left right top bottom < <(frame_extents)
[[ $((x - left)) == 265 && $((y - top)) == 160 ]] || fail "outer corner at $((x - left)),$((y - top)), not 265,160"
echo "bordered: client $w x $h at $x,$y, frame $left/$right/$top/$bottom"

wait_for 10 sh -c "[ \"\$(xdotool getactivewindow)\" = $wid ]" || xdotool windowactivate "$wid"
wait_for 10 sh -c "[ \"\$(xdotool getactivewindow)\" = $wid ]" || fail "window not active"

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
echo PASS
