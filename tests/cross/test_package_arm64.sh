#!/usr/bin/env bash
# The arm64 package of a cross build: made by cpack, for arm64, with every file
# in its place, Depends taken from the arm64 libraries the programs link, and
# the dashboard from it starting under qemu-user (offscreen), receiving a
# datagram sent by the package's own outgauge-send and ending with 0 on SIGTERM.
# Usage: test_package_arm64.sh BUILD_DIR
set -euo pipefail
# The network namespace (port 4000 of our own) and the helpers with time limits.
source "$(dirname "$0")/../e2e/lib.sh"

BUILD_DIR=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
command -v qemu-aarch64 >/dev/null || skip "qemu-aarch64 is not installed (tools/install-deps.sh)"
[[ -n ${TACHY_E2E_NETNS:-} ]] || skip "no network namespace of its own (run as root)"
WORK=$(mktemp -d)
E2E_PIDS=()
trap e2e_cleanup EXIT

echo "-- cpack"
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || fail "cpack: $(tail -20 "$WORK/cpack.log")"
debs=("$WORK"/pkg/tachyboard_*_arm64.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no tachyboard_*_arm64.deb made: $(ls "$WORK/pkg")"
[[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
[[ $(dpkg-deb -f "$deb" Package) == tachyboard ]] || fail "package $(dpkg-deb -f "$deb" Package)"

ID=io.github.tachyboard.tachyboard
expected=(bin/tachyboard bin/outgauge-send share/applications/$ID.desktop share/metainfo/$ID.metainfo.xml)
for size in 16 32 48 64 128 256; do
    [[ -f $SRC/app/icons/tachyboard-$size.png ]] && expected+=("share/icons/hicolor/${size}x$size/apps/$ID.png")
done
root=$WORK/root
dpkg-deb -x "$deb" "$root"
for f in "${expected[@]}"; do [[ -s $root/usr/$f ]] || fail "the .deb lacks /usr/$f"; done
for prog in tachyboard outgauge-send; do
    readelf -h "$root/usr/bin/$prog" | grep -q 'Machine:.*AArch64' || fail "/usr/bin/$prog is not an AArch64 program"
done

# Every library the dashboard links must be in Depends under the name of the
# arm64 package that holds it here; the platform plugin is loaded at run time.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends != *-cross* ]] || fail "Depends names the cross compiler's libraries: $depends"
needed=$(readelf -d "$root/usr/bin/tachyboard" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || fail "no libraries needed by tachyboard?"
for lib in $needed; do
    pkg=$(dpkg -S "/lib/aarch64-linux-gnu/$lib" "/usr/lib/aarch64-linux-gnu/$lib" 2>/dev/null | head -n1 | cut -d: -f1) ||
        true
    [[ -n $pkg ]] || fail "no arm64 package here holds $lib"
    [[ ", $depends," == *", $pkg "* || ", $depends," == *", $pkg,"* ]] || fail "Depends lacks $pkg (for $lib): $depends"
done
[[ $depends == *qt6-qpa-plugins* ]] || fail "Depends lacks qt6-qpa-plugins: $depends"
echo "$(basename "$deb"): depends on $depends"
# apt, with the archive's arm64 packages, could install it (simulated: nothing changes).
apt-get install -s -q --no-install-recommends "$deb" >"$WORK/apt.log" 2>&1 ||
    fail "apt cannot install the .deb: $(tail -5 "$WORK/apt.log")"

echo "-- start the packaged dashboard under qemu-user"
QT_QPA_PLATFORM=offscreen qemu-aarch64 "$root/usr/bin/tachyboard" >"$WORK/app.log" 2>&1 &
pid=$!
E2E_PIDS+=("$pid")
# Offscreen, nothing can be seen from outside, but the kernel's counters of
# this private namespace can: Udp InDatagrams in /proc/net/snmp counts the
# datagrams that programs have read (only the dashboard receives here), and
# port 4000 (0FA0 in /proc/net/udp) shows what waits there unread.
# rx_queue_4000: the bytes waiting on port 4000; fails while nothing is bound there.
rx_queue_4000() {
    local q
    q=$(awk '$2 ~ /:0FA0$/ {split($5, q, ":"); print q[2]; exit}' /proc/net/udp)
    [[ -n $q ]] && echo $((16#$q))
}
in_datagrams() { awk '/^Udp: [0-9]/ {print $2}' /proc/net/snmp; }
wait_for 60 rx_queue_4000 || fail "the dashboard did not bind port 4000 within 60 s: $(tail -5 "$WORK/app.log")"
kill -0 "$pid" || fail "the dashboard ended: $(tail -5 "$WORK/app.log")"

before=$(in_datagrams)
timeout 30 qemu-aarch64 "$root/usr/bin/outgauge-send" once --gear 3 --speed 120km/h --rpm 5400 -q ||
    fail "the packaged outgauge-send failed"
wait_for 30 test "$(in_datagrams)" -gt "$before" || fail "the dashboard read no datagram within 30 s"
wait_for 30 test "$(rx_queue_4000)" -eq 0 || fail "a datagram waits unread on port 4000"
kill -0 "$pid" || fail "the dashboard ended after the datagram: $(tail -5 "$WORK/app.log")"

ends_with_zero "$pid" "$WORK/app.log" 30
echo PASS
