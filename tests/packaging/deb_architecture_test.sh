#!/usr/bin/env bash
# A Debian package is for the architecture it is named for: its Architecture field, the machine,
# ABI and loader of the program it holds, and its dependencies, which are that architecture's C
# runtime as dpkg-shlibdeps found it there (the C++ runtime is linked in) and the window systems'
# libraries the program loads; with "lintian", lintian finds no error and no warning in it.
#   deb_architecture_test.sh PACKAGE.deb ARCHITECTURE CMAKE PACKAGER_SCRIPT [lintian]
source "$(dirname "$0")/common.sh"
deb=$1 architecture=$2 cmake=$3 packager_script=$4 lintian=${5:-}
need_file "$deb"

# Each architecture: the ELF class, machine and flags readelf names, and the loader.
case "$architecture" in
    amd64) expected="ELF64|Advanced Micro Devices X86-64|0x0|/lib64/ld-linux-x86-64.so.2" ;;
    arm64) expected="ELF64|AArch64|0x0|/lib/ld-linux-aarch64.so.1" ;;
    armhf) expected="ELF32|ARM|0x5000400, Version5 EABI, hard-float ABI|/lib/ld-linux-armhf.so.3" ;;
    i386) expected="ELF32|Intel 80386|0x0|/lib/ld-linux.so.2" ;;
    *) echo "no expectations for architecture $architecture" >&2; exit 2 ;;
esac

field=$(dpkg-deb -f "$deb" Architecture)
[[ "$field" == "$architecture" ]] || fail "the package's Architecture is \"$field\""

dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb cannot unpack $deb"
program=$work/deb/usr/bin/hexstar
header=$(readelf -h "$program")
header_field() {
    sed -n "s/^ *$1: *//p" <<<"$header"
}
interpreter=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
actual="$(header_field Class)|$(header_field Machine)|$(header_field Flags)|$interpreter"
[[ "$actual" == "$expected" ]] ||
    fail "the program is for class|machine|flags|loader \"$actual\", not \"$expected\""

# The shared libraries the program links: the C runtime's, never the C++ runtime's.
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]$/\1/p' | sort)
unexpected=$(grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux.*\.so\.[0-9]' <<<"$needed")
[[ -z "$unexpected" ]] || fail "the program links $(tr '\n' ' ' <<<"$unexpected")"

# The dependencies, with versions where they are given: the C runtime at the version
# dpkg-shlibdeps read from that architecture's symbols (a host's lib32 or libc6-i386 package
# would be a dependency of another architecture), and the loaded libraries as the package names
# them.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort)
expected_depends=$(sort <<<"libc6 (>= VERSION)
libwayland-client0 (>= 1.20)
libxcb-shm0
libxcb1 (>= 1.13)")
[[ "$(sed -E 's/^libc6 \(>= [0-9][0-9.]*\)$/libc6 (>= VERSION)/' <<<"$depends")" == \
    "$expected_depends" ]] || fail "the package depends on: $(tr '\n' ';' <<<"$depends")"

[[ "$lintian" != lintian ]] || check_lintian "$deb" "$cmake" "$packager_script"
finish
