#!/usr/bin/env bash
# Maximize under two window managers from Debian: openbox, which allows it
# only together with resizing, and xfwm4, which allows it without. By the
# window manager's action (what wmctrl asks) and by the frame's maximize
# button: the frame is kept, it fills the work area, the instruments stay in
# the top-left 480x320 with the background around them; restoring gives
# back 480x320 at 265,160; a key then covers the whole monitor, where the
# instruments that reach past 480x320 show whole.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v wmctrl >/dev/null || skip "wmctrl is not installed (tools/install-deps.sh)"

frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,; }
# outer WID: x y width height of the window with its frame.
outer() {
    local x y w h left right top bottom
    read -r x y w h < <(geometry "$1")
    read -r left right top bottom < <(frame_extents "$1")
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}
work_area() { xprop -root _NET_WORKAREA | sed -n 's/.*= *//p' | tr -d , | awk '{ print $1, $2, $3, $4 }'; }
allows() { xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS | grep -q "_NET_WM_ACTION_$1\\b"; }
maximized() { [[ $(xprop -id "$wid" _NET_WM_STATE) =~ MAXIMIZED_VERT.*MAXIMIZED_HORZ|MAXIMIZED_HORZ.*MAXIMIZED_VERT ]]; }
fills_work_area() { maximized && [[ "$(outer "$wid")" == "$(work_area)" ]]; }
at_home() {
    local x y w h left right top bottom
    read -r x y w h < <(geometry "$wid")
    read -r left right top bottom < <(frame_extents "$wid")
    [[ "$w $h $((x - left)) $((y - top))" == "480 320 265 160" ]]
}
full_screen() { [[ "$(geometry "$wid")" == "0 0 $SCREEN_W $SCREEN_H" ]]; }

# maximizes WM BUTTON_DX BUTTON_DY: the checks under WM, whose maximize
# button's middle lies BUTTON_DX left of the frame's right edge and
# BUTTON_DY below its top.
maximizes() {
    local wm=$1 dx=$2 dy=$3 x y w h top
    echo "-- $wm"
    start_display 1024 768 "$wm"
    start_app "$wm"
    wait_window wid "${APP_PIDS[$wm]}"
    wait_for 20 at_home || fail "$wm: bordered window at $(outer "$wid"), client $(geometry "$wid")"
    wait_for 20 allows MAXIMIZE_VERT || fail "$wm allows no maximize: $(xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS)"
    if allows RESIZE; then
        echo "$wm: maximize allowed, and resizing with it"
    else
        echo "$wm: maximize allowed, resizing by dragging not"
    fi
    [[ $wm != xfwm4 ]] || ! allows RESIZE || fail "xfwm4 lets the frame be dragged to another size"

    wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
    wait_for 20 fills_work_area || fail "$wm: after maximize the frame is at $(outer "$wid"), the work area $(work_area)"
    read -r _ _ top _ < <(frame_extents "$wid")
    ((top > 0)) || fail "$wm: the maximized window lost its title bar"
    read -r x y w h < <(geometry "$wid")
    echo "$wm: maximized by its action: client ${w}x$h at $x,$y, frame kept"
    settle "$wid" "$WORK/$wm-max.ppm" "${OPENING[@]}" "${PAST_THE_EDGE[@]}" px:$((w - 20)),$((h - 20))=000000~8 \
        px:$((w - 20)),20=000000~8 px:20,$((h - 20))=000000~8

    wmctrl -i -r "$wid" -b remove,maximized_vert,maximized_horz
    wait_for 20 at_home || fail "$wm: restored to $(outer "$wid"), client $(geometry "$wid")"
    echo "$wm: restored to 480x320 at 265,160"

    read -r x y w h < <(outer "$wid")
    xdotool mousemove --sync $((x + w - dx)) $((y + dy)) click 1
    wait_for 20 fills_work_area || fail "$wm: the maximize button left the frame at $(outer "$wid")"
    echo "$wm: maximized by its button"

    activate "$wid"
    xdotool key x
    wait_for 20 full_screen || fail "$wm: after a key the window is $(geometry "$wid"), not the whole screen"
    settle "$wid" "$WORK/$wm-full.ppm" "${OPENING[@]}" "${PAST_THE_EDGE[@]}" px:1000,740=000000~8
    echo "$wm: a key: the whole screen"
    close_app "$wm" "$wid"
}

maximizes openbox 27 10
maximizes xfwm4 39 15
echo PASS
