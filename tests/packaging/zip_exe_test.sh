#!/usr/bin/env bash
# hexstar.exe as the Windows .zip delivers it: stripped, with its manifest, icon and version
# information (its description the program's name), importing only DLLs that come with Windows;
# beside it the README and the licence as Windows text (CRLF line ends); unpacked, it runs under
# Wine, shows its window "Windows BGI" and ends with status 0 after its hold.
#   zip_exe_test.sh ARCHIVE.zip VERSION OBJDUMP STRINGS WINE_RUN
source "$(dirname "$0")/common.sh"
zip=$1 version=$2 objdump=$3 strings=$4 wine_run=$5
need_file "$zip"
(cd "$work" && cmake -E tar xf "$zip") || { echo "cannot unpack $zip" >&2; exit 1; }
exe="$work/$(basename "$zip" .zip)/hexstar.exe"
need_file "$exe"

headers=$("$objdump" -p "$exe") || { echo "$objdump cannot read $exe" >&2; exit 1; }
"$objdump" -h "$exe" | grep -q '\.debug_' && fail "hexstar.exe carries debug information"

# Imports: only Windows' own DLLs (the GCC runtime is linked in).
system_dlls="kernel32.dll user32.dll gdi32.dll msvcrt.dll ucrtbase.dll advapi32.dll"
while read -r dll; do
    [[ " $system_dlls " == *" ${dll,,} "* ]] || fail "hexstar.exe imports $dll"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")

# Resources by type (the top level of the resource directory): icon images (3), the icon group
# (14) with id 1, which the window class loads, version information (16) and the manifest (24).
resource_types=$(awk '/^The \.rsrc Resource Directory/ { in_rsrc = 1 }
    in_rsrc && /^[0-9a-f]+   Entry: ID:/ { print $4 }' <<<"$headers")
for type in 0x000003 0x00000e 0x000010 0x000018; do
    grep -qx "${type}," <<<"$resource_types" || fail "hexstar.exe has no resource of type $type"
done
icon_group_ids=$(awk '/^The \.rsrc Resource Directory/ { in_rsrc = 1 }
    in_rsrc && /^[0-9a-f]+   Entry: ID:/ { group = ($4 == "0x00000e,") }
    in_rsrc && group && /^[0-9a-f]+     Entry: ID:/ { print $4 }' <<<"$headers")
[[ "$icon_group_ids" == "0x000001," ]] || fail "the icon group's ids: $icon_group_ids"

text=$("$strings" -a "$exe")
wide_text=$("$strings" -a -el "$exe")
grep -qF 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$text" ||
    fail "the manifest does not ask for common controls 6"
grep -qF 'level="asInvoker"' <<<"$text" || fail "the manifest does not run as invoker"
# Aware of each monitor's DPI (PerMonitorV2 from Windows 10 1703), with the older setting for
# Windows 8.1 and 7: the window draws its picture at the scale itself.
grep -qF '>PerMonitorV2, PerMonitor</dpiAwareness>' <<<"$text" ||
    fail "the manifest does not declare per-monitor DPI awareness (PerMonitorV2)"
grep -qF '>true/pm</dpiAware>' <<<"$text" || fail "the manifest has no dpiAware fallback for Windows 8.1 and 7"
[[ $(grep -c 'supportedOS Id=' <<<"$text") -eq 4 ]] ||
    fail "the manifest does not list Windows 7, 8, 8.1 and 10/11"
for key in FileVersion ProductVersion; do
    grep -A1 -xF "$key" <<<"$wide_text" | tail -n 1 | grep -qxF "$version" ||
        fail "the version information's $key is not $version"
done
# What Windows shows as the program's name, in Task Manager among others.
description=$(grep -A1 -xF FileDescription <<<"$wide_text" | tail -n 1)
[[ "$description" == hexstar ]] ||
    fail "the version information's FileDescription is \"$description\", not \"hexstar\""

# Text that Notepad shows as lines: every line ends in CR LF, the last one too.
for text_file in README.txt LICENSE.txt; do
    path="$(dirname "$exe")/$text_file"
    need_file "$path"
    lines=$(wc -l <"$path")
    crlf_lines=$(grep -c $'\r$' "$path")
    [[ $lines -gt 0 && $crlf_lines -eq $lines && "$(tail -c 2 "$path" | od -An -tx1)" == " 0d 0a" ]] ||
        fail "$text_file has $crlf_lines CRLF line ends in $lines lines"
done

start_xvfb
"$wine_run" "$exe" >"$work/out.log" 2>&1 &
program=$!
cleanup_steps+=("\"$wine_run\" --stop")
# The first run in a Wine prefix sets the prefix up first, which takes a while.
if window=$(wait_for_window_title "Windows BGI" 180); then
    # Wine hands the window class's icon to X as _NET_WM_ICON, 32 x 32 first. The star's icon
    # has a transparent rounded corner and an opaque black plate in the middle of its top row,
    # where the system's default application icon has neither.
    read -r -a icon < <(xprop -id "$window" -notype 32c _NET_WM_ICON | tr -d ',' | cut -d= -f2)
    if [[ "${icon[0]:-}" != 32 || "${icon[1]:-}" != 32 ]]; then
        fail "the window has no 32 x 32 icon: ${icon[*]:0:4}"
    elif ((icon[2] >> 24 >= 0x80 || icon[2 + 16] != 0xff000000)); then
        fail "the window's icon is not the program's: its top row is ${icon[*]:2:32}"
    fi
else
    fail "no window titled \"Windows BGI\" appeared"
fi
wait_for_exit "$program" 60
[[ "$status" == 0 ]] || fail "hexstar.exe under Wine ended with status $status"
[[ ! -s "$work/out.log" ]] || fail "hexstar.exe printed: $(cat "$work/out.log")"
finish
