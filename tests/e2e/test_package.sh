#!/usr/bin/env bash
# The users' kit: valid desktop entry and AppStream metainfo, `cmake --install`
# putting every file in its standard place, a .deb with the Qt runtime as its
# dependencies, installed on this machine and started once from /usr/bin.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
SRC=$(cd "$E2E_DIR/../.." && pwd)

if command -v appstreamcli >/dev/null; then
    # No domain of our own, so the id is the plain program name.
    appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
        "$SRC/packaging/tachyboard.metainfo.xml" || fail "metainfo does not validate"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$SRC/packaging/tachyboard.desktop" || fail "desktop entry does not validate"
fi

expected=(bin/tachyboard bin/outgauge-send share/applications/tachyboard.desktop
          share/metainfo/tachyboard.metainfo.xml)
for size in 16 32 48 64 128 256; do
    [[ -f $SRC/app/icons/tachyboard-$size.png ]] && expected+=("share/icons/hicolor/${size}x$size/apps/tachyboard.png")
done

echo "-- cmake --install"
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" || fail "cmake --install: $(cat "$WORK/install.log")"
for f in "${expected[@]}"; do [[ -s $WORK/prefix/$f ]] || fail "cmake --install did not put $f"; done
"$WORK/prefix/bin/outgauge-send" --help >/dev/null || fail "installed outgauge-send does not run"

echo "-- cpack"
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || fail "cpack: $(tail -20 "$WORK/cpack.log")"
debs=("$WORK"/pkg/tachyboard_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no .deb made: $(ls "$WORK/pkg")"
dpkg-deb -c "$deb" >"$WORK/contents"
for f in "${expected[@]}"; do grep -q " \./usr/$f\$" "$WORK/contents" || fail "the .deb lacks /usr/$f"; done
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6core6 qt6-qpa-plugins; do
    [[ $depends == *"$p"* ]] || fail "Depends lacks $p: $depends"
done
version=$(dpkg-deb -f "$deb" Version)
echo "$(basename "$deb"): version $version, depends on $depends"

if [[ $(id -u) != 0 ]]; then
    echo "not root: the installation is left out"
    echo PASS
    exit 0
fi

echo "-- install the .deb"
was_installed=$(dpkg-query -W -f='${Status}' tachyboard 2>/dev/null | grep -c "install ok installed" || true)
apt_opts=(-y -q -o DPkg::Lock::Timeout=120 --no-install-recommends)
remove_package() {
    # Leave the machine as it was: remove what this test installed.
    [[ $was_installed == 0 ]] && DEBIAN_FRONTEND=noninteractive apt-get remove "${apt_opts[@]}" tachyboard >/dev/null 2>&1 || true
}
trap 'remove_package; e2e_cleanup' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "$deb" >"$WORK/apt.log" 2>&1 ||
    fail "installing the .deb failed: $(tail -20 "$WORK/apt.log")"
[[ $(dpkg-query -W -f='${Version}' tachyboard) == "$version" ]] || fail "tachyboard $version is not installed"
for f in "${expected[@]}"; do [[ -s /usr/$f ]] || fail "/usr/$f not installed"; done

echo "-- start the installed program once"
start_display 1024 768
start_app installed /usr/bin/tachyboard
wait_window wid "${APP_PIDS[installed]}"
[[ "$(xdotool getwindowname "$wid")" == "$CAPTION" ]] || fail "caption '$(xdotool getwindowname "$wid")'"
close_app installed "$wid"
echo PASS
