#!/usr/bin/env bash
# The Debian package as Debian's checks and a user meet it: lintian finds no error and no
# warning in it; it installs with apt-get, the installed program opens its window under the
# desktop entry's class with the icon, ends with status 0 after its hold, and removing the package
# leaves none of its files. Installing needs root (CI runs as root on a machine of its own); the
# lintian check runs for anyone.
#   deb_test.sh PACKAGE.deb APP_ID CMAKE PACKAGER_SCRIPT
source "$(dirname "$0")/common.sh"
deb=$(realpath "$1")
app_id=$2 cmake=$3 packager_script=$4
need_file "$deb"

check_lintian "$deb" "$cmake" "$packager_script"

if [[ $(id -u) -ne 0 ]]; then
    [[ $failures -eq 0 ]] || finish
    echo "SKIPPED: installing the package needs root; run as root on a machine you can change"
    exit 77
fi

quiet_apt() {
    DEBIAN_FRONTEND=noninteractive apt-get "$@" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; echo "apt-get $* failed" >&2; exit 1; }
}

quiet_apt install -y --no-install-recommends "$deb"
cleanup_steps+=("DEBIAN_FRONTEND=noninteractive apt-get purge -y hexstar >/dev/null 2>&1")
dpkg-query -W -f='${Status}' hexstar | grep -q "install ok installed" ||
    fail "hexstar is not installed after apt-get install"
installed_files=$(dpkg-query -L hexstar | while read -r path; do [[ -f "$path" ]] && echo "$path"; done)
for path in /usr/bin/hexstar "/usr/share/applications/$app_id.desktop" \
    "/usr/share/metainfo/$app_id.metainfo.xml" "/usr/share/icons/hicolor/48x48/apps/$app_id.png" \
    /usr/share/man/man1/hexstar.1.gz /usr/share/doc/hexstar/copyright; do
    grep -qxF "$path" <<<"$installed_files" || fail "the package did not install $path"
done
grep -qxF "StartupWMClass=$app_id" "/usr/share/applications/$app_id.desktop" ||
    fail "the desktop entry's StartupWMClass is not $app_id"

# The installed program, as the desktop entry starts it (Exec=hexstar, found on PATH).
start_xvfb
PATH=/usr/bin:/bin hexstar >"$work/out.log" 2>&1 &
program=$!
if window=$(wait_for_window_class "$app_id" 30); then
    icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON 2>/dev/null | head -c 200)
    [[ "$icon" == "_NET_WM_ICON = 48, 48,"* ]] || fail "the window has no 48 x 48 icon: $icon"
    title=$(xprop -id "$window" -notype WM_NAME)
    [[ "$title" == 'WM_NAME = "Windows BGI"' ]] || fail "the window's title: $title"
else
    fail "no window with WM_CLASS \"$app_id\" appeared"
fi
wait_for_exit "$program" 30
[[ "$status" == 0 ]] || fail "/usr/bin/hexstar ended with status $status"
[[ ! -s "$work/out.log" ]] || fail "/usr/bin/hexstar printed: $(cat "$work/out.log")"

# Removed (and purged), the package leaves none of its files behind.
quiet_apt purge -y hexstar
dpkg-query -W -f='${Status}' hexstar 2>/dev/null | grep -q "installed" &&
    fail "hexstar is still installed after apt-get purge"
while read -r path; do
    [[ -e "$path" ]] && fail "$path is left after removing the package"
done <<<"$installed_files"
finish
