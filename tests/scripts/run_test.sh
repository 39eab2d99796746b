#!/usr/bin/env bash
# scripts/run as a newcomer meets it, on a copy of the source tree: quiet while the build
# succeeds (the run then prints only what hexstar itself says with no display), and the
# compiler's own errors when main.cpp does not compile. The packages are all installed here, so
# scripts/setup's line naming the ones it installs does not appear.
#   run_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

copy_tree() {
    mkdir -p "$work/$1"
    tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
        tar -C "$work/$1" -xf -
}

# A good tree, no display: the build says nothing, hexstar says why it has no window.
copy_tree good
output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/good/scripts/run" 2>&1 </dev/null)
status=$?
expected="No display is available: neither DISPLAY nor WAYLAND_DISPLAY is set.
Drawing operation was attempted when there was no current window."
[[ $status -eq 0 ]] || fail "a good build: status $status, expected 0"
[[ "$output" == "$expected" ]] || fail "a good build printed more than hexstar's own words:
$output"

# A tree whose main.cpp does not compile: the compiler's error is shown, and the script fails.
copy_tree broken
printf 'int main()\n{\n    return no_such_name_in_hexstar;\n}\n' >"$work/broken/main.cpp"
output=$("$work/broken/scripts/run" 2>&1 </dev/null)
status=$?
[[ $status -ne 0 ]] || fail "a broken build: status 0"
grep -q "no_such_name_in_hexstar" <<<"$output" && grep -q "error" <<<"$output" ||
    fail "a broken build did not show the compiler's error:
$output"

[[ $failures -eq 0 ]] && echo "scripts/run: quiet good build, shown build errors: passed"
exit $((failures > 0))
