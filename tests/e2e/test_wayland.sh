#!/usr/bin/env bash
# The real program under a Wayland compositor that scales its output by 2
# (weston, headless): the window's client area is 960x640 pixels on the
# compositor's screenshot, it reads every instrument when scaled back to
# 480x320, and its dial face is drawn at that resolution.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
command -v weston >/dev/null && command -v weston-screenshooter >/dev/null || skip "weston is not installed"
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
    skip "Qt's wayland platform plugin (qt6-wayland) is not installed"

# A runtime directory of our own holds the compositor's socket.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
# --debug lets weston-screenshooter take the screen; the socket is ours alone.
weston --backend=headless-backend.so --use-pixman --width=1600 --height=1000 --scale=2 \
    --socket=tachy-wl --idle-time=0 --debug >"$WORK/weston.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 test -S "$XDG_RUNTIME_DIR/tachy-wl" || fail "weston did not start: $(cat "$WORK/weston.log")"
export WAYLAND_DISPLAY=tachy-wl

# Mesa's EGL driver, loaded by Qt's Wayland client, is unloaded before the
# leak check; only a full unwind names the library its one leak is in.
if [[ -n ${ASAN_OPTIONS:-} ]]; then export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"; fi
QT_QPA_PLATFORM=wayland start_app wl

# client IMAGE: the client area, the bounding box of the window's pure black
# background on a screenshot, in IMAGE.native.ppm and scaled back in IMAGE.
mkdir "$WORK/shots"
client() {
    local png box
    rm -f "$WORK"/shots/*.png
    (cd "$WORK/shots" && timeout 10 weston-screenshooter) >/dev/null 2>&1 || return 1
    png=$(ls "$WORK"/shots/*.png 2>/dev/null | head -n1)
    [[ -n $png ]] || return 1
    box=$(convert "$png" -fill white +opaque black -trim -format '%wx%h%X%Y' info: 2>/dev/null) || return 1
    [[ $box == 960x640+* ]] || return 1
    convert "$png" -crop "$box" +repage -depth 8 ppm:"$1.native.ppm"
    convert "$1.native.ppm" -resize '480x320!' -depth 8 ppm:"$1"
}
# view IMAGE CHECK...: until the client area is 960x640 and the checks hold, at most 30 s.
view() {
    local img=$1 deadline=$((SECONDS + 30)) out=; shift
    while :; do
        if client "$img" && out=$(python3 "$E2E_DIR/pixels.py" "$img" "$@" 2>&1); then
            echo "$out"
            return 0
        fi
        kill -0 "${APP_PIDS[wl]}" 2>/dev/null || fail "the program ended: $(cat "$WORK/wl.log")"
        if ((SECONDS >= deadline)); then
            echo "$out" >&2
            fail "after 30 s no 960x640 client area showing: $*"
        fi
        sleep 0.5
    done
}

echo "-- opening state at the compositor's scale 2"
view "$WORK/open.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00
python3 "$E2E_DIR/pixels.py" "$WORK/open.ppm.native.ppm" --scale 2 tick=rpm tick=kmh ||
    fail "the dial face at scale 2 is not drawn at that resolution"

echo "-- a datagram"
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
view "$WORK/d1.ppm" --base "$WORK/open.ppm" gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 rpmdisp=4000. speeddisp=120.

ends_with_zero "${APP_PIDS[wl]}" "$WORK/wl.log" 10
echo PASS
