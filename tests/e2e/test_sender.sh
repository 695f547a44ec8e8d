#!/usr/bin/env bash
# outgauge-send as a user runs it: Ctrl+C (SIGINT) and SIGTERM end an endless
# drive with 0 and a complete capture file, which replays; bad arguments give 2,
# an unknown host 1 with the resolver's message. Sends only to 127.0.0.1 on a
# port nobody listens on.
set -euo pipefail
BUILD_DIR=$(cd "${1:?usage: test_sender.sh BUILD_DIR}" && pwd)
SEND="$BUILD_DIR/outgauge-send"
PORT=9 # discard: nothing listens, which is fine for a sender
work=$(mktemp -d)
sender=
cleanup() { [[ -n $sender ]] && kill -9 "$sender" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for sig in INT TERM; do
    "$SEND" drive --port $PORT --record "$work/$sig.txt" 2>"$work/$sig.err" &
    sender=$!
    deadline=$((SECONDS + 20))
    until [[ $(grep -vc '^#' "$work/$sig.txt" 2>/dev/null) -ge 20 ]]; do # the capture is flushed every second
        ((SECONDS < deadline)) || fail "no capture written within 20 s"
        sleep 0.1
    done
    kill -s "$sig" "$sender"
    timeout 5 tail --pid="$sender" -f /dev/null || fail "still running 5 s after SIG$sig"
    code=0
    wait "$sender" || code=$?
    sender=
    [[ $code == 0 ]] || fail "SIG$sig: exit code $code"
    grep -q "(stopped)" "$work/$sig.err" || fail "SIG$sig: no closing line: $(cat "$work/$sig.err")"
    # Every line complete: milliseconds and 96 bytes in hex.
    if grep -v '^#' "$work/$sig.txt" | grep -Evq '^[0-9]+ [0-9a-f]{192}$'; then fail "SIG$sig: a broken capture line"; fi
    echo "SIG$sig: exit 0, $(grep -vc '^#' "$work/$sig.txt") datagrams captured"
done

# The capture replays; cut to its first half second to keep it short.
awk '/^#/ || $1 < 500' "$work/INT.txt" >"$work/short.txt"
"$SEND" replay "$work/short.txt" --port $PORT -q || fail "replay failed"

expect() { # expect CODE MESSAGE ARGS...
    local want=$1 message=$2 code=0; shift 2
    "$SEND" "$@" >"$work/out" 2>&1 || code=$?
    [[ $code == "$want" ]] || fail "outgauge-send $*: exit $code, not $want"
    grep -q -- "$message" "$work/out" || fail "outgauge-send $*: no '$message' in: $(cat "$work/out")"
}
expect 2 "unknown command" fly
expect 2 "1 to 1000" drive --rate 0
expect 2 "gear must be" once --gear 9999
expect 1 "cannot resolve host 'no-such-host.invalid'" once --host no-such-host.invalid
expect 1 "needs --broadcast" once --host 127.255.255.255 --port $PORT
printf '0 00\nbad line\n' >"$work/bad.txt"
expect 1 "line 2" replay "$work/bad.txt" --port $PORT
expect 0 "Usage: outgauge-send" --help
echo PASS
