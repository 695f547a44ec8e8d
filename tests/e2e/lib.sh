# Helpers of the end-to-end tests: source it, then call e2e_init "$1".
# A private virtual display with a window manager, the real program, the
# demo sender, screenshots and waits that all end by a time limit. Every
# process started here is ended on exit.

# Port 4000 is the program's own, and other test runs on the machine use it
# too: a network namespace of our own gives every copy started here a private
# one (as root; elsewhere the machine's port is used). Clients here reach
# the test's X server by its abstract socket, private to the namespace, but
# the server also takes over the machine-wide file socket in /tmp/.X11-unix
# that programs in other namespaces rely on, and removes it when it ends: so
# where it can the test has that directory to itself too (a tmpfs in a
# mount namespace of its own).
if [[ -z ${TACHY_E2E_NETNS:-} ]]; then
    if unshare --mount --net true 2>/dev/null; then
        mkdir -p /tmp/.X11-unix
        TACHY_E2E_NETNS=mount exec unshare --mount --net bash "$0" "$@"
    elif unshare --net true 2>/dev/null; then
        TACHY_E2E_NETNS=1 exec unshare --net bash "$0" "$@"
    fi
fi
[[ ${TACHY_E2E_NETNS:-} == mount ]] && { mount -t tmpfs -o mode=1777,size=1m tachy-x11 /tmp/.X11-unix || true; }
ip link set lo up 2>/dev/null || true

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CAPTION='Tachyboard 0.1B iPhone/Touch 4 960x480 -> 320x480  KORVATH'

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

# e2e_init BUILD_DIR: sets BUILD_DIR, BIN, SEND and WORK, installs the cleanup.
e2e_init() {
    BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
    BIN="$BUILD_DIR/tachyboard"
    SEND="$BUILD_DIR/outgauge-send"
    [[ -x $BIN && -x $SEND ]] || fail "build $BIN and $SEND first"
    for tool in Xvfb openbox xdotool xwininfo xprop import convert python3; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh)"
    done
    WORK=$(mktemp -d)
    # The program's defaults, not the settings file of the user running the tests.
    export XDG_CONFIG_HOME="$WORK/config"
    mkdir -p "$XDG_CONFIG_HOME"
    E2E_PIDS=()
    trap e2e_cleanup EXIT
}

# Ends what was started, newest first: politely, then for good after 5 s.
e2e_cleanup() {
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${E2E_PIDS[i]}" 2>/dev/null || true
        timeout 5 tail --pid="${E2E_PIDS[i]}" -f /dev/null 2>/dev/null || kill -9 "${E2E_PIDS[i]}" 2>/dev/null || true
    done
    [[ -n ${E2E_KEEP:-} ]] && echo "kept $WORK" || rm -rf "$WORK"
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
    local limit=$1; shift
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# start_display [WIDTH HEIGHT [WM]]: Xvfb on a free display number (it picks
# one itself and tells it through a pipe), then the window manager WM:
# openbox (the default), xfwm4, or none for a bare X server as xinit leaves it.
start_display() {
    SCREEN_W=${1:-1024} SCREEN_H=${2:-768}
    local wm=${3:-openbox} dfd
    exec {dfd}>"$WORK/display"
    Xvfb -displayfd "$dfd" -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    exec {dfd}>&-
    wait_for 20 test -s "$WORK/display" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    export DISPLAY=":$(tr -dc 0-9 <"$WORK/display")"
    # The tests choose the scale themselves; the caller's desktop settings stay out.
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_AUTO_SCREEN_SCALE_FACTOR
    # The window managers' defaults, not the settings of the user running the
    # tests: the frame's buttons are where the tests look for them.
    mkdir -p "$WORK/config"
    case $wm in
    none) return 0 ;;
    openbox) XDG_CONFIG_HOME="$WORK/config" openbox --sm-disable >"$WORK/openbox.log" 2>&1 & E2E_PIDS+=($!) ;;
    xfwm4)
        # Its settings come from xfconfd over a session bus: a private one,
        # ended with the test, and no accessibility bus beside it.
        command -v xfwm4 >/dev/null && command -v dbus-daemon >/dev/null || skip "xfwm4 is not installed (tools/install-deps.sh)"
        XDG_CONFIG_HOME="$WORK/config" dbus-daemon --session --nofork --address="unix:path=$WORK/bus" >"$WORK/dbus.log" 2>&1 &
        E2E_PIDS+=($!)
        wait_for 20 test -S "$WORK/bus" || fail "no session bus for xfwm4: $(cat "$WORK/dbus.log")"
        XDG_CONFIG_HOME="$WORK/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus" NO_AT_BRIDGE=1 \
            xfwm4 --compositor=off >"$WORK/xfwm4.log" 2>&1 &
        E2E_PIDS+=($!)
        ;;
    *) fail "unknown window manager $wm" ;;
    esac
    wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "$wm did not start: $(cat "$WORK/$wm.log" 2>/dev/null)"
}

# start_app NAME [BINARY [ARGUMENTS...]]: starts the dashboard; its pid goes
# into APP_PIDS[NAME].
declare -A APP_PIDS
start_app() {
    local name=$1 bin=${2:-$BIN}
    "$bin" "${@:3}" >"$WORK/$name.log" 2>&1 &
    APP_PIDS[$name]=$!
    E2E_PIDS+=($!)
}

# window_of PID [NAME_REGEX]: the first window of that process whose name matches.
window_of() {
    { xdotool search --all --pid "$1" --name "${2:-KORVATH\$}" 2>/dev/null || true; } | head -n1
}
# wait_window VAR PID [NAME_REGEX]: waits up to 30 s for the window to be shown.
wait_window() {
    local _var=$1 _pid=$2 _re=${3:-KORVATH\$} _w=
    local _deadline=$((SECONDS + 30))
    while ((SECONDS < _deadline)); do
        _w=$(window_of "$_pid" "$_re")
        if [[ -n $_w ]] && viewable "$_w"; then
            printf -v "$_var" '%s' "$_w"
            return 0
        fi
        kill -0 "$_pid" 2>/dev/null || fail "process $_pid ended before its window '$_re' appeared"
        sleep 0.1
    done
    fail "no window '$_re' of process $_pid within 30 s"
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# geometry WID: client area x y width height on the screen.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}

# activate WID: gives it the keyboard focus. Without a window manager
# nobody else does: the program takes it itself.
activate() {
    local wid=$1
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || return 0
    [[ "$(xdotool getactivewindow 2>/dev/null)" == "$wid" ]] && return 0
    xdotool windowactivate "$wid" 2>/dev/null || true
    wait_for 10 sh -c "[ \"\$(xdotool getactivewindow)\" = $wid ]" || fail "window $wid does not take the focus"
}

# close_app NAME WID: Alt+F4 on the window; the program must end with 0.
close_app() {
    local name=$1 wid=$2 pid=${APP_PIDS[$1]} code=0
    activate "$wid"
    xdotool key alt+F4
    wait_for 10 sh -c "! kill -0 $pid" || fail "$name still running 10 s after Alt+F4"
    wait "$pid" || code=$?
    [[ $code == 0 ]] || fail "$name ended with $code after Alt+F4: $(cat "$WORK/$name.log")"
}

# send ARGS...: one outgauge-send run to 127.0.0.1:4000.
send() { "$SEND" "$@" -q || fail "outgauge-send $* failed"; }

# shot WID FILE: a screenshot of the window's client area, as PPM. With
# SHOT_SCALE set to the window's scale factor, the screenshot as taken is
# kept in FILE.native.ppm, and FILE holds its top-left 480x320 device-
# independent pixels scaled back to 480x320.
shot() {
    if [[ -z ${SHOT_SCALE:-} ]]; then
        import -silent -window "$1" -depth 8 ppm:"$2" || fail "no screenshot of $1"
        return
    fi
    import -silent -window "$1" -depth 8 ppm:"$2.native.ppm" || fail "no screenshot of $1"
    local size
    size=$(awk -v f="$SHOT_SCALE" 'BEGIN { printf "%dx%d", 480 * f + 0.5, 320 * f + 0.5 }')
    convert "$2.native.ppm" -crop "$size+0+0" +repage -resize '480x320!' -depth 8 ppm:"$2" ||
        fail "cannot scale the screenshot of $1"
}

# until_pixels CAPTURE IMAGE CHECK...: runs CAPTURE IMAGE until the pixel
# checks of pixels.py hold on IMAGE, at most 20 s, since the window repaints
# at its own pace after a datagram.
until_pixels() {
    local capture=$1 img=$2 deadline=$((SECONDS + 20)) out; shift 2
    while :; do
        $capture "$img"
        if out=$(python3 "$E2E_DIR/pixels.py" "$img" "$@" 2>&1); then
            echo "$out"
            return 0
        fi
        if ((SECONDS >= deadline)); then
            echo "$out" >&2
            fail "after 20 s, $(basename "$img") still shows otherwise: $*"
        fi
        sleep 0.2
    done
}

# The readings of a window just opened, as pixels.py checks them.
OPENING=(rpm=0 kmh=0 turbo=0 gear=A rpmdisp=0.000 speeddisp=0.00)
# The instruments that reach past 480x320, where the window is larger: the
# bar's right frame in column 480 (its rounded corners' dark grey) and the
# turbo dial's lowest row in row 320.
PAST_THE_EDGE=(px:480,1=181818~8 px:480,14=202020~8 px:236,320=4b4b4b~12)

# settle WID IMAGE CHECK...: screenshots of the window until the checks hold.
settle() {
    local wid=$1; shift
    until_pixels "shot $wid" "$@"
}

# ends_with_zero PID LOG SECONDS: SIGTERM ends the program within SECONDS
# with exit status 0.
ends_with_zero() {
    local pid=$1 log=$2 limit=$3 code=0
    kill -TERM "$pid"
    wait_for "$limit" sh -c "! kill -0 $pid" || fail "still running $limit s after SIGTERM"
    wait "$pid" || code=$?
    [[ $code == 0 ]] || fail "exit code $code after SIGTERM: $(tail -5 "$log")"
}

# need_browser [webkit]: skips the test where headless Chromium (or WebKitGTK)
# cannot be driven.
need_browser() {
    local tool tools=(chromium chromedriver compare)
    [[ ${1:-} == webkit ]] && tools=(WebKitWebDriver compare)
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install-deps.sh)"
    done
    /usr/bin/python3 -c 'import selenium' 2>/dev/null || skip "python3-selenium is not installed (tools/install-deps.sh)"
}

# start_browser [webkit]: headless Chromium (or WebKitGTK in a window of the
# display), driven through browser.py. ask COMMAND... sets REPLY and fails the
# test on an error; ask_quietly returns 1 instead.
start_browser() {
    local ready
    coproc BROWSER { exec /usr/bin/python3 "$E2E_DIR/browser.py" "$@" 2>"$WORK/browser.log"; }
    E2E_PIDS+=("$BROWSER_PID")
    read -r -t 90 ready <&"${BROWSER[0]}" || fail "the browser did not start: $(tail -5 "$WORK/browser.log")"
    [[ $ready == "ok ready" ]] || fail "browser: $ready"
}
ask_quietly() {
    local reply
    echo "$*" >&"${BROWSER[1]}"
    read -r -t 60 reply <&"${BROWSER[0]}" || { REPLY="no answer"; return 1; }
    [[ $reply == ok* ]] || { REPLY=$reply; return 1; }
    REPLY=${reply#ok}
    REPLY=${REPLY# }
}
ask() { ask_quietly "$@" || fail "browser, $1: $REPLY $(tail -3 "$WORK/browser.log")"; }

# bshot FILE: the browser's viewport as PPM; with RATIO set to a device pixel
# ratio other than 1 the shot as taken is kept in FILE.native.ppm and FILE is
# scaled back to 480x320.
bshot() {
    ask shot "$1.png"
    if [[ ${RATIO:-1} == 1 ]]; then
        convert "$1.png" -depth 8 ppm:"$1"
    else
        convert "$1.png" -depth 8 ppm:"$1.native.ppm"
        convert "$1.png" -resize '480x320!' -depth 8 ppm:"$1"
    fi
}
