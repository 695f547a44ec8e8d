#!/usr/bin/env bash
# The bordered window under a Wayland compositor (weston), whose frame Qt
# draws: a drag on the frame's corner either leaves the client area at
# 480x320 or, where maximize wins over a fixed size, the list of differences
# in docs/design.md says so; the frame's maximize button fills the work
# area with the frame kept, the same button restores 480x320, a key then
# covers the whole screen, and Alt+F4, which weston leaves to the window,
# ends the program with 0; started with --full-screen it covers the screen
# at once. weston runs in a window of a bare Xvfb, whose pointer and keys
# xdotool drives.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v weston >/dev/null || skip "weston is not installed"
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
    skip "Qt's wayland platform plugin (qt6-wayland) is not installed"
compgen -G '/usr/lib/*/libweston-*/x11-backend.so' >/dev/null || skip "weston's X11 backend is not installed"

start_display 1024 768 none
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --use-pixman --width="$SCREEN_W" --height="$SCREEN_H" \
    --socket=tachy-wl --idle-time=0 >"$WORK/weston.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 test -S "$XDG_RUNTIME_DIR/tachy-wl" || fail "weston did not start: $(cat "$WORK/weston.log")"
export WAYLAND_DISPLAY=tachy-wl
if [[ -n ${ASAN_OPTIONS:-} ]]; then export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"; fi
QT_QPA_PLATFORM=wayland start_app wl

PANEL=32 # weston's panel along the top of the screen
# client [TOP]: x y width height of the window's black background on the
# screen from row TOP on, by default below the panel, where the pointer is
# kept out of the way; with TOP 0 it is kept over the background.
client() {
    local top=${1:-$PANEL}
    if ((top < PANEL)); then xdotool mousemove 900 600; else xdotool mousemove 600 10; fi
    import -silent -window root -depth 8 ppm:"$WORK/screen.ppm" 2>/dev/null || return 1
    python3 "$E2E_DIR/client_area.py" "$WORK/screen.ppm" "$top"
}
# until_client PATTERN WHAT [TOP]: waits up to 20 s for the client box to match.
until_client() {
    local deadline=$((SECONDS + 20))
    until [[ $(client "${3:-$PANEL}") =~ ^$1$ ]]; do
        kill -0 "${APP_PIDS[wl]}" 2>/dev/null || fail "the program ended: $(tail -3 "$WORK/wl.log")"
        ((SECONDS < deadline)) || fail "$2: the window's background is at $(client "${3:-$PANEL}")"
        sleep 0.3
    done
}

# settled_client: the client box once two looks half a second apart agree,
# so a resize still under way is not taken for none; at most 10 s.
settled_client() {
    local now last=
    now=$(client)
    for _ in {1..10}; do
        [[ $now == "$last" ]] && break
        last=$now
        sleep 0.5
        now=$(client)
    done
    echo "$now"
}

# Bordered: the rpm bar spans the top rows, so the background's box starts
# below it; 480 wide.
until_client '[0-9]+ [0-9]+ 480 [0-9]+' "bordered"
read -r x y w h < <(client)
bordered="$x $y $w $h"
right=$((x + w - 1)) bottom=$((y + h - 1))
echo "bordered: background at $bordered"

echo "-- a drag on the frame's bottom right corner"
xdotool mousemove $((right + 2)) $((bottom + 2)) sleep 0.3 mousedown 1 sleep 0.3 \
    mousemove $((right + 40)) $((bottom + 30)) sleep 0.3 mousemove $((right + 100)) $((bottom + 60)) sleep 0.3 mouseup 1
dragged=$(settled_client)
if [[ $dragged == "$bordered" ]]; then
    echo "the drag left the size"
else
    echo "the drag changed the size to $dragged: maximize wins here"
    grep -q 'and Wayland the frame can be dragged' "$E2E_DIR/../../docs/design.md" ||
        fail "the frame resizes under Wayland, and docs/design.md does not list it"
    # Back to 480x320 for the buttons' places.
    read -r x y w h < <(client)
    xdotool mousemove $((x + w + 1)) $((y + h + 1)) sleep 0.3 mousedown 1 sleep 0.3 \
        mousemove $((right + 20)) $((bottom + 20)) sleep 0.3 mousemove $((right + 2)) $((bottom + 2)) sleep 0.3 mouseup 1
    until_client "$bordered" "dragged back"
fi

echo "-- the frame's maximize button"
# Qt's frame: the buttons sit in the title bar above the client area's
# right end, maximize 36 pixels left of its edge.
read -r x y w h < <(client)
title_y=$((y - 15 - 17)) # the rpm bar's 15 rows, then half the title bar
xdotool mousemove $((x + w - 37)) "$title_y" sleep 0.3 click 1
# The whole screen below the panel, less the frame: 3 pixels at the sides
# and bottom, the title bar above.
until_client "3 [0-9]+ $((SCREEN_W - 6)) [0-9]+" "maximized"
read -r mx my mw mh < <(client)
((my > PANEL + 20 && my + mh == SCREEN_H - 3)) || fail "maximized, the background is at $mx $my $mw $mh"
echo "maximized: background at $mx $my $mw $mh, the frame kept"
xdotool mousemove $((mx + mw - 37)) $((my - 17)) sleep 0.3 click 1
until_client "[0-9]+ [0-9]+ 480 $h" "restored"
echo "restored: background at $(client)"

echo "-- a key"
read -r x y w h < <(client)
xdotool mousemove $((x + 240)) $((y + 200)) sleep 0.3 click 1 key x
until_client "0 0 $SCREEN_W $SCREEN_H" "after a key" 0
echo "a key: the whole screen"
# weston passes Alt+F4 on, so the window closes itself.
xdotool key alt+F4
pid=${APP_PIDS[wl]} code=0
wait_for 10 sh -c "! kill -0 $pid" || fail "still running 10 s after Alt+F4"
wait "$pid" || code=$?
[[ $code == 0 ]] || fail "exit code $code after Alt+F4: $(tail -5 "$WORK/wl.log")"
echo "Alt+F4: ended with 0"

echo "-- --full-screen: the whole screen from the start"
QT_QPA_PLATFORM=wayland start_app wl "$BIN" --full-screen
until_client "0 0 $SCREEN_W $SCREEN_H" "with --full-screen" 0
ends_with_zero "${APP_PIDS[wl]}" "$WORK/wl.log" 10
echo PASS
