#!/usr/bin/env bash
# The menu's action for a phone or tablet, started as a menu starts it: the
# installed desktop entry's command, standard output and error not a
# terminal. The addresses come in a window of their own beside the
# dashboard, whose place, size and focus stay as without it; a phone's
# camera finds the address in its QR code on the screen, that address serves
# the dashboard's page, and closing the address window leaves the dashboard
# running.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
for tool in zbarimg curl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh)"
done
ID=io.github.tachyboard.tachyboard
ACTION='Dashboard on a phone or tablet'
TITLE='On a phone or tablet' # the address window's, whole in openbox's title bar at its width

echo "-- the action in the installed desktop entry"
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" || fail "cmake --install: $(cat "$WORK/install.log")"
entry="$WORK/prefix/share/applications/$ID.desktop"
grep -qx 'Actions=phone;' "$entry" || fail "the desktop entry lists no action 'phone'"
action() { awk -v key="$1" '/^\[/ { group = $0 } group == "[Desktop Action phone]" && index($0, key "=") == 1 {
    print substr($0, length(key) + 2); exit }' "$entry"; }
[[ "$(action Name)" == "$ACTION" ]] || fail "the action is named '$(action Name)'"
# As a launcher does: words, without field codes such as %U.
command=()
set -f
for word in $(action Exec); do [[ $word == %? ]] || command+=("$word"); done
set +f
((${#command[@]})) || fail "the action has no Exec line"
echo "Exec=${command[*]}"
port=$("$BIN" --help | sed -n 's/^ *--web  .* on port \([0-9]*\),.*/\1/p')
[[ -n $port ]] || fail "--help names no default port: $("$BIN" --help)"
url="http://127.0.0.1:$port/"
if [[ -z ${TACHY_E2E_NETNS:-} ]]; then
    # Outside a namespace of its own the test binds loopback only, on a port
    # that is free: the default one may be in use on this machine.
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    command+=("127.0.0.1:$port")
    url="http://127.0.0.1:$port/"
fi

start_display 1024 768
PATH="$WORK/prefix/bin:$PATH" "${command[@]}" </dev/null >"$WORK/menu.out" 2>"$WORK/menu.err" &
APP_PIDS[menu]=$!
E2E_PIDS+=($!)
pid=${APP_PIDS[menu]}
wait_window dash "$pid"
wait_window addresses "$pid" "^$TITLE\$"

echo "-- the dashboard as without the address window: its place, its size, the focus"
# outer WID: the window with its frame, x y width height.
outer() {
    local x y w h left right top bottom
    read -r x y w h <<<"$(geometry "$1")"
    read -r left right top bottom <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)"
    echo $((x - ${left:-0})) $((y - ${top:-0})) $((w + ${left:-0} + ${right:-0})) $((h + ${top:-0} + ${bottom:-0}))
}
read -r _ _ dw dh <<<"$(geometry "$dash")"
read -r dx dy dow doh <<<"$(outer "$dash")"
read -r ax ay aw ah <<<"$(outer "$addresses")"
echo "dashboard: client ${dw}x$dh, outer ${dow}x$doh at $dx,$dy; address window: outer ${aw}x$ah at $ax,$ay"
[[ "$dw $dh" == "480 320" ]] || fail "the dashboard's client area is ${dw}x$dh"
[[ "$dx $dy" == "265 160" ]] || fail "the dashboard's outer corner is at $dx,$dy"
((ax >= dx + dow || ax + aw <= dx || ay >= dy + doh || ay + ah <= dy)) || fail "the address window covers the dashboard"
wait_for 10 sh -c "[ \"\$(xdotool getactivewindow)\" = $dash ]" || fail "the dashboard does not have the focus"

echo "-- the QR code on the screen: the address, at least 200 pixels across"
import -silent -window root "$WORK/screen.png" || fail "no screenshot of the screen"
zbarimg --quiet --raw "$WORK/screen.png" >"$WORK/codes" || fail "no QR code on the screen"
decoded=$(cat "$WORK/codes")
[[ $decoded == "$url" ]] || fail "the screen's codes read: $decoded, not $url"
grep -qx "  $url" "$WORK/menu.out" || fail "standard output lacks the address: $(cat "$WORK/menu.out")"
import -silent -window "$addresses" -depth 8 ppm:"$WORK/addresses.ppm" || fail "no screenshot of the address window"
zbarimg --quiet --raw "$WORK/addresses.ppm" >"$WORK/window-codes" || fail "no QR code in the address window"
[[ "$(cat "$WORK/window-codes")" == "$url" ]] || fail "the address window's code reads $(cat "$WORK/window-codes")"
# The code with its quiet zone is the window's one white square.
side=$(/usr/bin/python3 - "$WORK/addresses.ppm" <<'PY'
import sys
_, width, height, _, pixels = open(sys.argv[1], 'rb').read().split(maxsplit=4)
width, height = int(width), int(height)
white = [(i % width, i // width) for i in range(width * height) if pixels[3 * i:3 * i + 3] == b'\xff\xff\xff']
xs, ys = [x for x, _ in white], [y for _, y in white]
print(max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
PY
)
read -r qw qh <<<"$side"
echo "the code is ${qw}x$qh pixels with its quiet zone"
((qw == qh && qw >= 200)) || fail "the code with its quiet zone is ${qw}x$qh pixels, not a square of at least 200"

echo "-- the decoded address serves the dashboard's page"
page() { curl -fsS --max-time 10 "$decoded" -o "$WORK/page.html" && grep -q '<title>Tachyboard</title>' "$WORK/page.html" &&
    grep -Eq 'id="?dashboard' "$WORK/page.html"; }
page || fail "$decoded does not serve the dashboard's page"

echo "-- closing the address window leaves the dashboard running"
activate "$addresses"
xdotool key alt+F4
wait_for 10 sh -c "! xwininfo -id $addresses | grep -q IsViewable" || fail "the address window is still shown after Alt+F4"
kill -0 "$pid" 2>/dev/null || fail "the program ended with the address window: $(cat "$WORK/menu.err")"
viewable "$dash" || fail "the dashboard's window is gone with the address window"
send once --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
settle "$dash" "$WORK/after.ppm" gear=3 rpm=4000 kmh=120
page || fail "the page is no longer served after the address window closed"
close_app menu "$dash"
echo PASS
