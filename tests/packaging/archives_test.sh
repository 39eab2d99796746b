#!/usr/bin/env bash
# What the packages hold: the Debian package and the .tar.gz the same tree (under /usr and under
# a top folder), with a desktop entry and metadata that their validators accept and that name the
# program by the application id, and a manual page; the Windows .zip, where one is given, the
# stripped exe, the README and the licence, nothing of the tests.
#   archives_test.sh PACKAGE.deb ARCHIVE.tar.gz APP_ID VERSION [ARCHIVE.zip]
source "$(dirname "$0")/common.sh"
deb=$1 tgz=$2 app_id=$3 version=$4 zip=${5:-}
need_file "$deb"
need_file "$tgz"
[[ -z "$zip" ]] || need_file "$zip"

# The files of an unpacked tree, relative to its root, sorted.
files_below() {
    (cd "$1" && find . -type f | sed 's|^\./||' | sort)
}

mkdir -p "$work/deb" "$work/tgz"
dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb cannot unpack $deb"
tar -xzf "$tgz" -C "$work/tgz" || fail "tar cannot unpack $tgz"

deb_files=$(files_below "$work/deb/usr")
tgz_top=$(basename "$tgz" .tar.gz)
[[ "$(files_below "$work/tgz/$tgz_top")" == "$deb_files" ]] ||
    fail "the .tar.gz does not hold the Debian package's tree under $tgz_top/:
$(diff <(echo "$deb_files") <(files_below "$work/tgz/$tgz_top"))"
# The same build's program, not another architecture's.
cmp -s "$work/deb/usr/bin/hexstar" "$work/tgz/$tgz_top/bin/hexstar" ||
    fail "the .tar.gz's bin/hexstar is not the Debian package's /usr/bin/hexstar"

expected_files="bin/hexstar
share/applications/$app_id.desktop
share/doc/hexstar/README.md
share/doc/hexstar/changelog.gz
share/doc/hexstar/copyright
share/man/man1/hexstar.1.gz"
for size in 128 16 256 32 48 64; do
    expected_files+="
share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
expected_files+="
share/metainfo/$app_id.metainfo.xml"
[[ "$deb_files" == "$(sort <<<"$expected_files")" ]] ||
    fail "the Debian package's files differ from what is installed:
$(diff <(sort <<<"$expected_files") <(echo "$deb_files"))"
for size in 16 32 48 64 128 256; do
    png="$work/deb/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [[ "$(file -b "$png")" == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] ||
        fail "the $size-pixel icon is $(file -b "$png")"
done

desktop="$work/deb/usr/share/applications/$app_id.desktop"
metainfo="$work/deb/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
# Checked pedantically: every finding fails, but two that follow from what the project is.
# It has no homepage to name, which AppStream 1.0 (Debian 13) warns about; and the metadata
# names its developer with AppStream 1.0's element, which 0.16 (Debian 12) does not know yet.
report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)
problems=$(grep -E '^[EWIP]: ' <<<"$report" |
    grep -vE '^(W: [^ ]+ url-homepage-missing|I: [^ ]+ unknown-tag developer)$')
[[ -z "$problems" ]] || fail "appstreamcli finds fault with the metadata:
$report"
for line in "Icon=$app_id" "StartupWMClass=$app_id" "Exec=hexstar" "Terminal=false"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
for element in "<id>$app_id</id>" "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "<release version=\"$version\""; do
    grep -qF "$element" "$metainfo" || fail "the metadata lacks $element"
done

# The manual page as man shows it, without a complaint from groff.
man_page="$work/deb/usr/share/man/man1/hexstar.1.gz"
man_warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)
[[ -z "$man_warnings" ]] || fail "man complains about hexstar(1): $man_warnings"

if [[ -n "$zip" ]]; then
    mkdir -p "$work/zip"
    (cd "$work/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
    zip_top=$(basename "$zip" .zip)
    [[ "$(files_below "$work/zip")" == "$(printf '%s\n' "$zip_top/LICENSE.txt" "$zip_top/README.txt" "$zip_top/hexstar.exe")" ]] ||
        fail "the .zip holds: $(files_below "$work/zip" | tr '\n' ' ')"
fi
finish
