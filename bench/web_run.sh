#!/usr/bin/env bash
# The web page, measured as a visitor's browser pays for it: the sizes of the files the page
# loads, and RUNS rounds of one run of the page and one of an idle page, in a headless Chromium
# (a fresh one each run, with a private profile) on one scripts/serve of the batch's own on
# 127.0.0.1, in turn first and second (the page first in odd rounds). Each run is watched by
# bench/web_watch (see web_watch.cpp for how each figure is taken):
#   finished_ms  from the navigation's start to the finished picture on the canvas
#   puts         putImageData calls that took to
#   rend_ms      CPU of the page's renderer processes from 1.0 s to 4.0 s after the picture was
#                seen finished (the idle page: after its load event), while the star is held
#   rend_wakes   their threads' context switches in that span
#   rend_thr     their threads
#   all_ms       the same CPU for every process of the browser (GPU, network, the browser)
#   all_wakes    their context switches
#   status       the page's exit status at its end
# The floor is the idle page: the same browser, the same server, the same headers, a page of
# with an 800 x 600 canvas and no script, so that what the browser spends on any page is
# on both sides. Each round gives the ratios page / idle of the two CPU figures and the two
# wake-up figures (where the idle side is not 0), and the end gives the median of each.
#
#   bench/web_run.sh [--force] [--watch WEB_WATCH] [PAGE_DIR] [RUNS]
#       defaults: build/web (the web preset's page), 11, and build/release/bench/web_watch
#
# A busy machine gives no result: the 1-minute load above 0.5 at the start, or other processes
# than this script's tree above 0.05 of a CPU during the batch (web_watch makes itself the
# reaper of the browser's orphans, so their CPU is the tree's). Unlike whole_run.sh, the load at
# the end is only shown: a batch of browsers raises it above 0.5 by itself; then the runs are printed but no medians, status 1, unless --force, which prints them
# marked "BUSY: not a result". Needs chromium and python3 (scripts/setup --tests), the web
# preset's build and web_watch from a build with tests and benchmarks (the release preset).
set -euo pipefail
source "$(dirname "$0")/machine.sh"

usage="usage: bench/web_run.sh [--force] [--watch WEB_WATCH] [PAGE_DIR] [RUNS]"
refuse() {
    echo "$usage" >&2
    exit 2
}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
force=no
watch=$source_dir/build/release/bench/web_watch
while [[ ${1:-} == -* ]]; do
    case $1 in
        --force) force=yes ;;
        --watch) [[ $# -ge 2 ]] || refuse; watch=$2; shift ;;
        -h | --help) echo "$usage"; exit 0 ;;
        *) refuse ;;
    esac
    shift
done
[[ $# -le 2 ]] || refuse
page_dir=${1:-$source_dir/build/web}
runs=${2:-11}
[[ $runs =~ ^[1-9][0-9]*$ ]] || refuse
load_limit=0.5
others_limit=0.05

for file in hexstar.html hexstar.js hexstar.wasm; do
    if [[ ! -f $page_dir/$file ]]; then
        echo "$page_dir has no $file: build the web preset (cmake --preset web &&" \
            "cmake --build --preset web)" >&2
        exit 1
    fi
done
if [[ ! -x $watch ]]; then
    echo "$watch is missing: build it with the benchmarks (cmake --preset release &&" \
        "cmake --build --preset release --target web_watch)" >&2
    exit 1
fi
need_tools chromium python3 gzip

check_idle_start

tmp=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

echo "files the page loads (bytes; gzip -9 as a host may send them):"
for file in hexstar.html hexstar-page.js hexstar.js hexstar.worker.js hexstar.wasm \
    hexstar-isolation.js; do
    [[ -f $page_dir/$file ]] || continue
    printf '  %-22s %8d %8d\n' "$file" "$(stat -c %s "$page_dir/$file")" \
        "$(gzip -9 -c "$page_dir/$file" | wc -c)"
done

# The site: the page's files and the idle page beside them.
site=$tmp/site
mkdir "$site"
find "$page_dir" -maxdepth 1 -type f -exec cp {} "$site" \;
cat >"$site/idle.html" <<'EOF'
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>idle</title></head>
<body><canvas id="canvas" width="800" height="600"></canvas><p id="status">idle</p></body>
</html>
EOF
python3 "$source_dir/scripts/serve" --port 0 "$site" >"$tmp/serve.out" 2>"$tmp/serve.err" &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $tmp/serve.out ]] && break
    sleep 0.05
done
url=$(head -n 1 "$tmp/serve.out")
if [[ $url != http://127.0.0.1:*/hexstar.html ]]; then
    echo "scripts/serve did not start: $(cat "$tmp/serve.err")" >&2
    exit 1
fi
idle_url=${url%hexstar.html}idle.html

# One run of $1 (page or idle) at $2, its line appended to file $3 after the round number $4.
measure() {
    local line
    if ! line=$("$watch" "$1" "$2"); then
        echo "round $4: the $1 run failed" >&2
        exit 1
    fi
    echo "$4 $line" | tee -a "$3"
}

echo "round finished_ms puts rend_ms rend_wakes rend_thr all_ms all_wakes status"
machine_start=$(machine_ticks)
tree_start=$(tree_ticks)
batch_start_us=$(now_us)
for ((run = 1; run <= runs; run++)); do
    if ((run % 2 == 0)); then
        measure idle "$idle_url" "$tmp/idle" "$run" | sed 's/^/ idle /'
        measure page "$url" "$tmp/page" "$run" | sed 's/^/ page /'
    else
        measure page "$url" "$tmp/page" "$run" | sed 's/^/ page /'
        measure idle "$idle_url" "$tmp/idle" "$run" | sed 's/^/ idle /'
    fi
done
machine_end=$(machine_ticks)
tree_end=$(tree_ticks)
batch_us=$(($(now_us) - batch_start_us))
load_end=$(load_now)
others=$(others_share $((machine_end - machine_start)) $((tree_end - tree_start)) "$batch_us")

# A batch of browsers raises the load by itself: only the load before it counts.
judge_batch start

if awk '$9 != "0" { found = 1 } END { exit !found }' "$tmp/page"; then
    echo "a run of the page ended with another status than 0" >&2
    exit 1
fi
column() {
    awk -v c="$1" '{ print $c }' "$2" | median "${3:-1}"
}
for side in page idle; do
    echo "medians of the $side runs:"
    [[ $side == page ]] &&
        echo "  ${mark}finished picture on the canvas $(column 2 "$tmp/page") ms after the" \
            "navigation's start, in $(column 3 "$tmp/page" 0) puts"
    echo "  ${mark}during the hold (3 s): renderer CPU $(column 4 "$tmp/$side" 3) ms," \
        "$(column 5 "$tmp/$side" 0) wake-ups, $(column 6 "$tmp/$side" 0) threads;" \
        "whole browser CPU $(column 7 "$tmp/$side" 3) ms, $(column 8 "$tmp/$side" 0) wake-ups"
done
# The rounds' ratios page / idle of columns $1, where the idle side is not 0.
ratios() {
    paste -d ' ' "$tmp/page" "$tmp/idle" | awk -v c="$1" '{
        idle = $(c + 9); if (idle > 0) printf "%.3f\n", $c / idle; else print "-" }' | median 2
}
echo "medians of the $runs rounds' ratios, page / idle, during the hold:"
echo "  ${mark}renderer CPU x$(ratios 4), renderer wake-ups x$(ratios 5);" \
    "whole browser CPU x$(ratios 7), wake-ups x$(ratios 8)"
