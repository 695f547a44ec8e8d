#!/usr/bin/env bash
# The dashboard served over VNC the documented way (Qt's vnc platform with
# depth=16), judged in the framebuffer of a real RFB viewer (rfb.py): the
# window at 265,160 on the 480x320 screen, a key pressed in the viewer turning
# it full screen with the instruments filling the screen in their colours,
# datagrams followed live, and Alt+F4 in the viewer ending it with 0. Then the same picture in two viewers from Debian
# that ask for their own pixel format: vncsnapshot (red in the low byte, as
# noVNC asks) and TigerVNC's viewer under Xvfb. At Qt's default depth the
# server sends its own 32-bit pixels whatever order the viewer asked for:
# vncsnapshot then shows red and blue swapped, as the README says. Run only
# where the server can be reached through loopback alone.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# The server listens on every interface and asks no password: run it only in
# a network namespace of our own, where loopback is the only interface.
others=$(ip -o link show 2>/dev/null | awk -F': ' '$2 != "lo" { print $2 }')
[[ -z $others ]] || skip "interfaces besides loopback ($others): the VNC server would be reachable from them"
compgen -G '/usr/lib/*/qt6/plugins/platforms/libqvnc.so' >/dev/null || skip "Qt's vnc platform plugin is not installed"
for tool in vncsnapshot xtigervncviewer; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh)"
done
start_display 800 600

# serve NAME OPTIONS: the dashboard as a VNC server on a free port, with
# QT_QPA_PLATFORM=vnc:size=480x320:port=PORT OPTIONS; the port goes into PORT.
serve() {
    PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    QT_QPA_PLATFORM="vnc:size=480x320:port=$PORT$2" start_app "$1"
    wait_for 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/$PORT" || fail "no VNC server on port $PORT within 30 s: $(cat "$WORK/$1.log")"
    echo "server $1 on 127.0.0.1:$PORT"
}

# snapshot PORT IMAGE: the screen as vncsnapshot gets it, as PPM. Without
# -nocursor it would take the cursor shape Qt sends first for the screen.
snapshot() {
    timeout 20 vncsnapshot -quiet -nocursor "127.0.0.1::$1" "$WORK/snapshot.jpg" >"$WORK/vncsnapshot.log" 2>&1 ||
        fail "vncsnapshot failed: $(cat "$WORK/vncsnapshot.log")"
    convert "$WORK/snapshot.jpg" -depth 8 ppm:"$2" || fail "cannot convert vncsnapshot's picture"
}

serve vnc :depth=16
port=$PORT

FB=$WORK/framebuffer.ppm
mkfifo "$WORK/viewer"
exec {viewer}<>"$WORK/viewer" # held open, so the viewer never sees the end of its commands
python3 "$E2E_DIR/rfb.py" 127.0.0.1 "$port" "$FB" --commands "$WORK/viewer" --seconds 120 >"$WORK/rfb.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 test -s "$FB" || fail "the viewer got no framebuffer: $(cat "$WORK/rfb.log")"
cat "$WORK/rfb.log"

# view IMAGE CHECK...: the viewer's framebuffer as of now, until the pixel
# checks of pixels.py hold, at most 20 s.
view() { until_pixels "cp $FB" "$@"; }

echo "-- opening: the window at 265,160, the rest of the screen black"
# The rpm dial's face below its centre, and the bar's left end.
view "$WORK/open.ppm" px:353,302=f0f8ff~8 px:100,100=000000~8 px:20,300=000000~8

echo "-- a key in the viewer: the instruments fill the screen, in their colours"
echo "key 0x78" >&"$viewer" # x
# Dial face, window background, a lit segment's yellow core and an unlit
# segment of the gear cell's A; the needles' orange and the digits' green
# are judged by the readings.
view "$WORK/full.ppm" rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00 \
    px:88,142=f0f8ff~8 px:200,30=000000~8 px:470,310=000000~8 px:234,116=ffff00~8 px:233,141=003800~8

echo "-- datagrams, followed live"
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
view "$WORK/d1.ppm" --base "$WORK/full.ppm" gear=3 bar=0.5 rpm=4000 kmh=120 turbo=0.5 rpmdisp=4000. speeddisp=120.
send once --gear 5 --rpm 6000 --speed 16.75 --turbo -0.5
view "$WORK/d2.ppm" --base "$WORK/full.ppm" gear=5 bar=0.75 rpm=6000 kmh=60 turbo=-0.5 rpmdisp=6000. speeddisp=60.0
send once --gear R --rpm 1000 --speed 2 --turbo -1
view "$WORK/d3.ppm" --base "$WORK/full.ppm" gear=- bar=0.125 rpm=1000 kmh=7 turbo=-1 rpmdisp=1000. speeddisp=7.00

# The last datagram's picture: the faces' white-blue and the bar's blue; red
# and blue swapped would turn the needles blue, which their check rejects.
shown=(gear=- rpm=1000 kmh=7 turbo=-1 rpmdisp=1000. speeddisp=7.00 px:120,100=f0f8ff~12 px:400,100=f0f8ff~12
    px:30,8=308cc6~16)

echo "-- vncsnapshot, asking for red in the low byte, shows the same colours"
until_pixels "snapshot $port" "$WORK/vncsnapshot.ppm" "${shown[@]}"

echo "-- TigerVNC's viewer shows the same colours"
xtigervncviewer "127.0.0.1::$port" >"$WORK/tigervnc.log" 2>&1 &
E2E_PIDS+=($!)
wait_window tiger $! 'TigerVNC'
read -r _ _ w h < <(geometry "$tiger")
[[ $w == 480 && $h == 320 ]] || fail "TigerVNC's window is ${w}x$h, not the screen's 480x320"
settle "$tiger" "$WORK/tigervnc.ppm" "${shown[@]}"

echo "-- Alt+F4 in the viewer: no window manager takes it here, the program closes and ends with 0"
echo "key 0xffe9 0xffc1" >&"$viewer"
pid=${APP_PIDS[vnc]} code=0
wait_for 10 sh -c "! kill -0 $pid" || fail "still running 10 s after Alt+F4"
wait "$pid" || code=$?
[[ $code == 0 ]] || fail "exit code $code after Alt+F4: $(tail -5 "$WORK/vnc.log")"

echo "-- at Qt's default depth, vncsnapshot gets red and blue swapped; TigerVNC's viewer does not"
serve swapped ""
# The rpm dial's face below its centre: f0f8ff with red and blue swapped.
until_pixels "snapshot $PORT" "$WORK/swapped.ppm" px:353,302=fff8f0~12
xtigervncviewer "127.0.0.1::$PORT" >"$WORK/tigervnc2.log" 2>&1 &
E2E_PIDS+=($!)
wait_window tiger $! 'TigerVNC'
settle "$tiger" "$WORK/tigervnc2.ppm" px:353,302=f0f8ff~8
ends_with_zero "${APP_PIDS[swapped]}" "$WORK/swapped.log" 10
echo PASS
