#!/usr/bin/env bash
# The users' kit: valid desktop entry and AppStream metainfo, `cmake --install`
# putting every file in its standard place, a .deb with the Qt runtime as its
# dependencies, installed on this machine and started once from /usr/bin.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
SRC=$(cd "$E2E_DIR/../.." && pwd)

ID=io.github.tachyboard.tachyboard

# Both validators pass with nothing overridden, warnings and pedantic notes included.
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net --pedantic "$SRC/packaging/$ID.metainfo.xml" 2>&1) ||
        fail "metainfo does not validate: $out"
    [[ $out != *[IWEP]:* ]] || fail "the metainfo validates with remarks: $out"
fi
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$SRC/packaging/$ID.desktop" 2>&1) || fail "desktop entry does not validate: $out"
    [[ -z $out ]] || fail "the desktop entry validates with remarks: $out"
fi
# One id throughout: component, desktop entry, icon, the program's desktop file name.
grep -qx "  <id>$ID</id>" "$SRC/packaging/$ID.metainfo.xml" || fail "the metainfo's id is not $ID"
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$SRC/packaging/$ID.metainfo.xml" ||
    fail "the metainfo does not launch $ID.desktop"
grep -qx "Icon=$ID" "$SRC/packaging/$ID.desktop" || fail "the desktop entry's icon is not $ID"
grep -qx "Exec=tachyboard" "$SRC/packaging/$ID.desktop" || fail "the desktop entry does not run tachyboard"
grep -q "setDesktopFileName(QStringLiteral(\"$ID\"))" "$SRC/app/Application.cpp" ||
    fail "the program names another desktop file"

expected=(bin/tachyboard bin/outgauge-send share/applications/$ID.desktop share/metainfo/$ID.metainfo.xml)
for size in 16 32 48 64 128 256; do
    [[ -f $SRC/app/icons/tachyboard-$size.png ]] && expected+=("share/icons/hicolor/${size}x$size/apps/$ID.png")
done

echo "-- cmake --install"
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" || fail "cmake --install: $(cat "$WORK/install.log")"
for f in "${expected[@]}"; do [[ -s $WORK/prefix/$f ]] || fail "cmake --install did not put $f"; done
"$WORK/prefix/bin/outgauge-send" --help >/dev/null || fail "installed outgauge-send does not run"
if command -v appstreamcli >/dev/null; then
    # The installed tree as software centres read it: the metainfo finds its desktop entry and icons.
    out=$(appstreamcli validate-tree --no-net --pedantic "$WORK/prefix" 2>&1) || fail "the installed tree does not validate: $out"
    [[ $out != *[IWEP]:* ]] || fail "the installed tree validates with remarks: $out"
fi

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
