#!/usr/bin/env bash
# bench/whole_run.sh as its user meets it, from a build with the benchmarks:
#   whole_run_test.sh arguments BUILD_DIR   its usage line, the words it refuses, a missing
#                                           program, and a busy machine without --force
#   whole_run_test.sh x11|weston|sway BUILD_DIR
#                                           a short forced batch of 3 rounds beside the floor of
#                                           that window system: every row, the window's times,
#                                           the medians, ratios and differences, all marked BUSY
# The machine is made busy on purpose by a loop outside the script's processes, so the batch is
# BUSY whatever else the machine does, and a batch without --force gives no medians.
set -uo pipefail
mode=$1 build=$2
script=$(dirname "$0")/whole_run.sh
work=$(mktemp -d)
spinner=
cleanup() {
    [[ -n $spinner ]] && kill "$spinner" 2>/dev/null && wait "$spinner" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Another process on one CPU, bounded should the test itself be killed.
spin() {
    timeout 300 bash -c 'while :; do :; done' &
    spinner=$!
}

# Runs the script with the words given, its output in $work/out and $work/err, its status in
# $status. Bounded well beyond a batch of three rounds of two 5 s runs.
status=0
run() {
    timeout 240 bash "$script" "$@" >"$work/out" 2>"$work/err" </dev/null
    status=$?
}

program=$build/hexstar
words=()
case $mode in
arguments)
    usage=$(bash "$script" --help 2>"$work/err")
    help_status=$?
    [[ $help_status -eq 0 ]] || fail "--help: status $help_status, expected 0"
    [[ $usage == "usage: bench/whole_run.sh "* && $usage != *$'\n'* ]] ||
        fail "--help did not print one usage line: $usage"
    [[ ! -s $work/err ]] || fail "--help wrote to standard error: $(cat "$work/err")"
    # Each refused before it starts anything: the usage line on standard error, status 2.
    refused=(
        "--bogus"
        "-x"
        "--wayland --sway"
        "--beside"
        "--rusage"
        "--beside ''"
        "$program 0"
        "$program -3"
        "$program three"
        "$program 3 more"
    )
    for case in "${refused[@]}"; do
        eval "words=($case)"
        run "${words[@]}"
        [[ $status -eq 2 ]] || fail "whole_run.sh $case: status $status, expected 2"
        [[ $(cat "$work/err") == "$usage" ]] ||
            fail "whole_run.sh $case: standard error is not the usage line: $(cat "$work/err")"
        [[ ! -s $work/out ]] || fail "whole_run.sh $case printed: $(cat "$work/out")"
    done
    # A program that is not there is named, with the build that makes it.
    for missing in "$work/nothing" "--beside $work/nothing $program"; do
        eval "words=($missing)"
        run "${words[@]}" 1
        [[ $status -eq 1 ]] || fail "whole_run.sh $missing 1: status $status, expected 1"
        grep -q "^No program at $work/nothing; build it first:" "$work/err" ||
            fail "whole_run.sh $missing 1 did not name the missing program: $(cat "$work/err")"
    done
    # Busy without --force: refused at the start (the load is already high) or at the end (the
    # spinner's CPU), and either way no medians and status 1.
    spin
    run "$program" 1
    [[ $status -eq 1 ]] || fail "a busy batch without --force: status $status, expected 1"
    if grep -q '^The machine is busy: its 1-minute load average is' "$work/err"; then
        grep -q -- '--force' "$work/err" || fail "the refusal does not offer --force"
        [[ ! -s $work/out ]] || fail "a batch refused at its start printed: $(cat "$work/out")"
    else
        grep -q '^BUSY: not a result (.*other processes used' "$work/out" ||
            fail "a batch beside a busy loop was not found BUSY: $(cat "$work/out" "$work/err")"
        grep -q '^No medians' "$work/err" || fail "a busy batch without --force did not say why"
    fi
    ! grep -q '^medians' "$work/out" ||
        fail "a busy batch without --force printed medians: $(cat "$work/out")"
    ;;
x11 | weston | sway)
    case $mode in
    x11) options=(--beside "$build/bench/x11_floor") ;;
    weston) options=(--wayland --beside "$build/bench/wayland_xdg_floor") ;;
    sway) options=(--sway --beside "$build/bench/wayland_xdg_floor") ;;
    esac
    spin
    run --force "${options[@]}" "$program" 3
    out=$(cat "$work/out")
    [[ $status -eq 0 ]] || fail "the forced batch: status $status, expected 0: $(cat "$work/err")"
    [[ ! -s $work/err ]] || fail "the forced batch wrote to standard error: $(cat "$work/err")"
    # Rows of the program, of the floor and of their ratios, three each, the floor first in
    # round 2.
    rows=$(grep -cE '^ +[0-9]+ +[0-9.]+ +[0-9.]+ ' <<<"$out")
    floors=$(grep -cE '^ beside +[0-9]+ ' <<<"$out")
    ratios=$(grep -cE '^  ratio +[0-9]+  cpu x[0-9.]+  rss x[0-9.]+$' <<<"$out")
    [[ $rows -eq 3 && $floors -eq 3 && $ratios -eq 3 ]] ||
        fail "expected 3 rows of each kind, got $rows, $floors and $ratios: $out"
    grep -A1 '^   1 ' <<<"$out" | grep -q '^ beside    1 ' ||
        fail "round 1 did not run the program first: $out"
    grep -A1 '^ beside    2 ' <<<"$out" | grep -q '^   2 ' ||
        fail "round 2 did not run the floor first: $out"
    # The window's times after the exec, in each row: shown no later than finished, both
    # before the picture is read at 2.5 s; not measured under weston.
    while read -r shown final; do
        if [[ $mode == weston ]]; then
            [[ $shown == - && $final == - ]] || fail "window times under weston: $shown $final"
        else
            awk -v s="$shown" -v f="$final" 'BEGIN { exit !(s > 0 && s <= f && f < 2500) }' ||
                fail "window times out of order or range: shown $shown, finished $final ms"
        fi
    done < <(sed 's/^ beside //' <<<"$out" | awk '$1 ~ /^[0-9]+$/ && NF == 11 { print $10, $11 }')
    load='^1-minute load average: [0-9.]+ at the start, [0-9.]+ at the end; other processes used'
    grep -qE "$load [0-9.]+ of a CPU during the batch\$" <<<"$out" ||
        fail "no line of the load average: $out"
    grep -q '^BUSY: not a result (.*other processes used' <<<"$out" ||
        fail "a batch beside a busy loop was not marked BUSY: $out"
    # Every figure of the summary is marked.
    figures=$(grep -v '^  ratio ' <<<"$out" | grep -cE '^  .* (ms|MiB|x[0-9.]+)')
    marked=$(grep -cE '^  BUSY: not a result: ' <<<"$out")
    [[ $figures -gt 0 && $figures -eq $marked ]] ||
        fail "$marked of $figures summary lines marked BUSY: $out"
    grep -qE '^  BUSY: not a result: CPU user\+system x[0-9.]+, peak RSS x[0-9.]+$' <<<"$out" ||
        fail "no median of the rounds' ratios: $out"
    if [[ $mode == weston ]]; then
        ! grep -q 'window shown' <<<"$out" || fail "window times summarised under weston: $out"
    else
        [[ $(grep -cE 'window shown [0-9.]+ ms, finished picture on screen [0-9.]+ ms after' \
            <<<"$out") -eq 2 ]] || fail "no medians of the window's times: $out"
        grep -qE 'window shown [-+][0-9.]+ ms, finished picture on screen [-+][0-9.]+ ms$' \
            <<<"$out" || fail "no differences of the medians: $out"
        grep -q '^  the finished pictures on screen were alike in every round$' <<<"$out" ||
            fail "the program's and the floor's finished pictures differ: $out"
    fi
    ;;
*)
    echo "usage: whole_run_test.sh arguments|x11|weston|sway BUILD_DIR" >&2
    exit 2
    ;;
esac

[[ $failures -eq 0 ]] && echo "bench/whole_run.sh $mode: passed"
exit $((failures > 0))
