#!/usr/bin/env bash
# Passing the telemetry on, with the real programs: the dashboard on --port
# 4100 forwards to three recorders (outgauge-send record) and to a port
# nobody listens on. Every datagram (0 to 9000 bytes, NaN readings) reaches
# each recorder byte for byte and in order, as a fourth recorder fed directly
# has it, while the window shows the last one it can read; the closed
# destination is said once and its losses at the end. A recording replays
# with its datagrams and times. Loops and bad destinations or ports are
# refused with 2; the settings file sets the port and a destination, and its
# bad line is said on standard error and in the error box. A port another
# program holds gets the error box, as port 4000 does.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display 1024 768
TITLE=$(basename "$BIN")

udp_bound() { ss -Hlun "sport = :$1" | grep -q .; }
# record NAME PORT: a recorder in the background, ready when it returns.
declare -A RECORDERS
record() {
    "$SEND" record "$WORK/$1.txt" --port "$2" -q 2>"$WORK/$1.err" &
    RECORDERS[$1]=$!
    E2E_PIDS+=($!)
    wait_for 10 udp_bound "$2" || fail "recorder $1 not listening on $2: $(cat "$WORK/$1.err")"
}
# stop_recorder NAME: Ctrl+C; it ends with 0 and leaves a complete file.
stop_recorder() {
    local pid=${RECORDERS[$1]} code=0
    kill -INT "$pid"
    wait_for 10 sh -c "! kill -0 $pid" || fail "recorder $1 still running 10 s after SIGINT"
    wait "$pid" || code=$?
    [[ $code == 0 ]] || fail "recorder $1 ended with $code: $(cat "$WORK/$1.err")"
}
# start_past_box NAME ARGS...: the dashboard, logging to NAME.log, with the
# error box it opens with confirmed; sets wid to its window.
start_past_box() {
    local name=$1; shift
    "$BIN" "$@" >"$WORK/$name.log" 2>&1 &
    APP_PIDS[$name]=$!
    E2E_PIDS+=($!)
    wait_window box "${APP_PIDS[$name]}" "^$TITLE\$"
    activate "$box"
    xdotool key Return
    wait_window wid "${APP_PIDS[$name]}"
}
payloads() { grep -v '^#' "$1" | awk '{ print $2 }'; }

echo "-- bad destinations and ports: 2 with a reason, before any window"
expect_refused() { # expect_refused MESSAGE ARGS...
    local message=$1 code=0; shift
    timeout 20 "$BIN" "$@" >"$WORK/refused.log" 2>&1 || code=$?
    [[ $code == 2 ]] || fail "tachyboard $*: exit $code, not 2: $(cat "$WORK/refused.log")"
    grep -q -- "$message" "$WORK/refused.log" || fail "tachyboard $*: no '$message' in: $(cat "$WORK/refused.log")"
}
expect_refused "own port 4100" --port 4100 --forward 127.0.0.1:4100
expect_refused "own port 4000" --forward localhost:4000
expect_refused "own port 4000" --forward 127.255.255.255:4000
expect_refused "cannot resolve host 'no-such-host.invalid'" --forward no-such-host.invalid:4001
expect_refused "is not HOST:PORT" --forward 127.0.0.1
expect_refused "from 1 to 65535" --forward 127.0.0.1:65536
expect_refused "from 1 to 65535" --port 0
expect_refused "from 1 to 65535" --port 70000
nine=(); for i in 1 2 3 4 5 6 7 8 9; do nine+=(--forward "127.0.0.1:500$i"); done
expect_refused "at most 8 destinations" "${nine[@]}"
"$BIN" --help | grep -q -- "--forward HOST:PORT" || fail "--help does not name --forward"
"$BIN" --help | grep -q -- "--port PORT" || fail "--help does not name --port"

echo "-- three recorders, a closed port and the dashboard on 4100"
for i in 1 2 3; do record "r$i" "500$i"; done
record direct 5004
"$BIN" --port 4100 --forward 127.0.0.1:5001 --forward 127.0.0.1:5009 --forward localhost:5002 \
    --forward 127.0.0.1:5003 >"$WORK/dash.log" 2>&1 &
APP_PIDS[dash]=$!
E2E_PIDS+=($!)
wait_window wid "${APP_PIDS[dash]}"
udp_bound 4100 || fail "the dashboard does not listen on 4100"
! udp_bound 4000 || fail "the dashboard listens on 4000 too"
settle "$wid" "$WORK/open.ppm" "${OPENING[@]}"

both() { # both ARGS...: one datagram to the dashboard and the same to the direct recorder
    "$SEND" once --port 4100 "$@" -q || fail "outgauge-send once $* failed"
    "$SEND" once --port 5004 "$@" -q || fail "outgauge-send once $* failed"
}
both --gear 3 --rpm 4000 --speed 33.5 --turbo 0.5
both --length 0
both --gear R --length 12
both --gear 5 --rpm 6000 --speed 16.75 --turbo nan --length 92
both --gear 4 --rpm nan --speed 1 --turbo snan
both --gear 1 --rpm 2000 --speed 8.5 --turbo -0.5 --length 8192
both --gear 6 --rpm 7000 --speed 50 --turbo 1 --length 9000
settle "$wid" "$WORK/last.ppm" --base "$WORK/open.ppm" gear=1 bar=0.25 rpm=2000 kmh=30 turbo=-0.5 rpmdisp=2000. speeddisp=30.0

echo "-- then a drive of one second, to replay"
"$SEND" drive --port 4100 --rate 100 --duration 1 -q || fail "drive failed"
count() { grep -vc '^#' "$WORK/$1.txt" || true; }
wait_for 10 sh -c "[ \$(grep -vc '^#' '$WORK/r3.txt') -ge 107 ]" || fail "r3 has $(count r3) of 107 datagrams"
for r in r1 r2 r3 direct; do stop_recorder "$r"; done
payloads "$WORK/direct.txt" >"$WORK/direct.hex"
[[ $(wc -l <"$WORK/direct.hex") == 7 ]] || fail "the direct recorder has $(wc -l <"$WORK/direct.hex") datagrams, not 7"
awk '{ print length($0) / 2 }' "$WORK/direct.hex" | tr '\n' ' ' | grep -qx '96 0 12 92 96 8192 9000 ' ||
    fail "direct sizes: $(awk '{ print length($0) / 2 }' "$WORK/direct.hex" | tr '\n' ' ')"
for r in r1 r2 r3; do
    [[ $(count "$r") == 107 ]] || fail "$r has $(count "$r") datagrams, not 107"
    payloads "$WORK/$r.txt" >"$WORK/$r.hex"
    head -7 "$WORK/$r.hex" | cmp -s - "$WORK/direct.hex" || fail "$r's datagrams differ from those sent"
    cmp -s "$WORK/$r.hex" "$WORK/r1.hex" || fail "$r differs from r1"
done
echo "each recorder: 107 datagrams, byte for byte and in order"

echo "-- the closed destination: said once, its losses at the end"
[[ $(grep -c 'forwarding to 127.0.0.1:5009 fails' "$WORK/dash.log") == 1 ]] ||
    fail "the closed destination is not said once: $(cat "$WORK/dash.log")"
! grep -q '500[123]' "$WORK/dash.log" || fail "a working destination is said: $(cat "$WORK/dash.log")"
close_app dash "$wid"
grep -Eq 'forwarding to 127.0.0.1:5009: [0-9]+ of 107 datagrams lost' "$WORK/dash.log" ||
    fail "no count of the losses at the end: $(cat "$WORK/dash.log")"
cat "$WORK/dash.log"

echo "-- the recording replays: the same datagrams at the same times"
record again 5005
"$SEND" replay "$WORK/r1.txt" --port 5005 -q || fail "replay failed"
wait_for 10 sh -c "[ \$(grep -vc '^#' '$WORK/again.txt') -ge 107 ]" || fail "the replay's recording has $(count again) of 107"
stop_recorder again
payloads "$WORK/again.txt" | cmp -s - "$WORK/r1.hex" || fail "the replay's datagrams differ"
# Times are judged loosely: a busy machine delays a read now and then.
python3 - "$WORK/r1.txt" "$WORK/again.txt" <<'PY' || fail "the replay's times differ"
import sys
times = [[int(l.split()[0]) for l in open(f) if l.strip() and not l.startswith('#')] for f in sys.argv[1:]]
worst = max(abs(a - b) for a, b in zip(*times))
print(f"replay times: worst difference {worst} ms over {len(times[0])} datagrams")
sys.exit(worst > 100)
PY

echo "-- the settings file: port and destination apply, a bad line is said"
printf '# menu start\nport = 4200\nforward = 127.0.0.1:5006\ncolour = red\n' >"$XDG_CONFIG_HOME/tachyboard.conf"
cp "$XDG_CONFIG_HOME/tachyboard.conf" "$WORK/settings.orig"
record fromsettings 5006
# Standard error is no terminal here, so the error box says it too.
start_past_box settings
grep -q "settings file $XDG_CONFIG_HOME/tachyboard.conf: colour: no such setting" "$WORK/settings.log" ||
    fail "the bad line is not said: $(cat "$WORK/settings.log")"
wait_for 10 udp_bound 4200 || fail "the settings file's port 4200 is not used"
"$SEND" once --port 4200 --gear 2 -q
wait_for 10 sh -c "[ \$(grep -vc '^#' '$WORK/fromsettings.txt') -ge 1 ]" || fail "the settings file's destination gets nothing"
close_app settings "$wid"
stop_recorder fromsettings
cmp -s "$XDG_CONFIG_HOME/tachyboard.conf" "$WORK/settings.orig" || fail "the settings file was rewritten"
rm "$XDG_CONFIG_HOME/tachyboard.conf"

echo "-- a --port another program holds: the error box, then the window, as on 4000"
record holder 5008
start_past_box taken --port 5008
close_app taken "$wid"
stop_recorder holder
echo PASS
