#!/usr/bin/env bash
# The scripts' arguments, on a copy of the source tree: a word a script does not take is refused
# before it installs, builds or runs anything (its usage line on standard error, status 2);
# --help shows the same line on standard output; and the presets scripts/test takes are exactly
# the test presets of CMakePresets.json.
#   arguments_test.sh SOURCE_DIR CTEST
set -uo pipefail
source_dir=$1 ctest=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

mkdir -p "$work/tree"
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$work/tree" -xf -

# Each script's usage line, as its --help prints it on standard output.
declare -A usage
for script in setup run package test; do
    usage[$script]=$(cd "$work/tree" && timeout 120 "scripts/$script" --help 2>"$work/err" </dev/null)
    status=$?
    [[ $status -eq 0 ]] || fail "scripts/$script --help: status $status, expected 0"
    [[ "${usage[$script]}" == "usage: scripts/$script"* && "${usage[$script]}" != *$'\n'* ]] ||
        fail "scripts/$script --help did not print one usage line: ${usage[$script]}"
    [[ ! -s "$work/err" ]] || fail "scripts/$script --help wrote to standard error: $(cat "$work/err")"
done

# A script and its arguments, as the shell would split them. A preset among them does not save a
# wrong one; an option of setup is no preset; a configure preset without tests is no test preset.
refused=(
    "setup --bogus"
    "setup --package --tests"
    "setup tests"
    "setup ''"
    "run --tests"
    "run build"
    "package --package"
    "package nosucharch"
    "package arm64 nosucharch"
    "package 'arm64 i386'"
    "package ''"
    "test nosuchpreset"
    "test ci nosuchpreset"
    "test --tests"
    "test app"
    "test 'ci asan'"
    "test ''"
)
words=()
for case in "${refused[@]}"; do
    eval "words=($case)"
    script=${words[0]}
    # Bounds a script that wrongly goes on to build: the refusal itself is immediate.
    (cd "$work/tree" && timeout 120 "scripts/$script" "${words[@]:1}" >"$work/out" 2>"$work/err" \
        </dev/null)
    status=$?
    [[ $status -eq 2 ]] || fail "scripts/$case: status $status, expected 2"
    [[ "$(cat "$work/err")" == "${usage[$script]}" ]] ||
        fail "scripts/$case: standard error is not the usage line: $(cat "$work/err")"
    [[ ! -s "$work/out" ]] || fail "scripts/$case printed on standard output: $(cat "$work/out")"
done

# Refused, nothing was built or packaged.
for made in build dist; do
    [[ ! -e "$work/tree/$made" ]] || fail "a refused script made $made/"
done

# The presets its usage line names, against ctest's list of test presets.
test_presets=$(cd "$source_dir" && "$ctest" --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p' | sort)
named_presets=$(tr ' ' '\n' <<<"${usage[test]#*one of: }" | sort)
[[ -n "$test_presets" && "$test_presets" == "$named_presets" ]] ||
    fail "scripts/test takes other presets than CMakePresets.json's test presets:
$(diff <(echo "$named_presets") <(echo "$test_presets"))"

[[ $failures -eq 0 ]] && echo "scripts' arguments: refused words, --help, scripts/test's presets: passed"
exit $((failures > 0))
