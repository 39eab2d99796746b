#!/usr/bin/env bash
# The whole process, measured from outside, as a user pays for it: runs the built program RUNS
# times on a private Xvfb with openbox managing it, each run under bench/run_rusage (which wait4s
# the program alone and writes down its rusage and the moment of its exec), and prints each run
# and the medians.
# With --wayland the program runs on Wayland instead, with no X display: under a private weston
# (its X11 backend with pixman, in the private Xvfb, in a runtime directory of its own). With
# --sway it runs under a private headless sway (pixman, no input devices, no XWayland, in a
# runtime directory of its own), a compositor that draws the window's frame itself, and no X
# server at all. sway refuses root, so when the script runs as root, sway and every run are
# started as nobody (setpriv), the runs still under the script's run_rusage.
#
#   bench/whole_run.sh [--wayland | --sway] [--beside OTHER] [--rusage RUN_RUSAGE] [--force]
#                      [PROGRAM] [RUNS]
#       defaults: build/bench-rel/hexstar, 10, and run_rusage in bench/ beside PROGRAM
#       (build/bench-rel/bench/run_rusage)
#
# With --beside, the batch is RUNS rounds of one run of PROGRAM and one of OTHER under the same
# server, in turn first and second (PROGRAM first in odd rounds), so that neither always runs
# just after the other; both get their medians; each round also gets the ratios PROGRAM / OTHER
# of its CPU and of its peak memory, and the end gives the median of those ratios, so that a
# drift of the machine during the batch moves both sides of a ratio alike. OTHER is the floor
# probe of the window system that PROGRAM runs on, and holds its window as long as the program
# does: on X11 build/.../bench/x11_floor, a plain xcb client that puts the same figure once
# through MIT-SHM; on Wayland, under weston and under sway alike, build/.../bench/wayland_xdg_floor,
# a plain xdg-shell client that draws the same figure once into a wl_shm buffer and asks for the
# compositor's frame where it offers one (sway does; weston does not, and the floor then shows
# no frame, where the program draws its own).
#
# A busy machine gives no result. The batch is BUSY when the 1-minute load average
# (/proc/loadavg) is above 0.5 at its start or at its end, or when, over the batch, the CPU time
# the whole machine spent (/proc/stat: user, nice, system, irq, softirq) beyond what this script
# and everything it started spent (its process tree, the servers and watchers included) averages
# more than 0.05 of one CPU. The load average lags by a minute, so it also catches a build that
# ended just before (its heat, its frequency, the page cache it stirred); the CPU count catches
# what ran during the batch, however briefly, yet leaves out the batch's own servers and watchers.
# An idle machine spends well under 0.01 of a CPU; 0.05 of one is 50 ms a second, more than
# twice the program's whole run. A busy batch prints its runs but no medians, and ends with
# status 1; with --force it prints everything, each summary line marked "BUSY: not a result".
#
# Columns:
#   cpu_ms      user + system CPU of the whole run, to the microsecond (run_rusage: the program's
#               own rusage, as wait4() gives it, without the launcher's)
#   rss_mib     peak resident memory (run_rusage: ru_maxrss)
#   over_ms     wall time beyond the 5000 ms hold, from just before the start to just after the
#               end (the shell's microsecond clock; it includes starting run_rusage)
#   draw_ms     CPU of every thread from start to 1.0 s: start-up and the drawing (ns counters)
#   hold_ms     CPU of every thread from 1.0 s to 4.9 s after start, when the picture is finished
#               and only held: the sum of /proc/PID/task/*/schedstat run times, read at both
#               moments, so it is exact to the nanosecond for the threads alive at both
#   hold_wakes  context switches of every thread in that same span: how often anything woke
#   threads     threads alive during the hold
#   gl          whether libGL, libEGL, libGLX, libOpenGL or a DRI driver was mapped at either moment
#   shown_ms    from the exec to the window shown on screen
#   final_ms    from the exec to the finished picture on screen
# The last two come from a watcher started before each run. On X11, bench/x11_watch: the moment
# the window became viewable, and the last X DAMAGE event on it before its contents were read
# at 2.5 s (to the microsecond, as the events reached the watcher). Under sway, a loop of grim
# screenshots of the whole output, one after another from before the exec until the screen has
# been still for 250 ms, then one more at 2.5 s: the end of the first screenshot that differs
# from the empty desktop, and of the first that equals the one at 2.5 s (each late by up to one
# screenshot's time, which the batch prints). Under weston they are not measured ("-").
# Needs only what scripts/setup --tests installs: Xvfb, openbox, xprop (x11-utils), weston,
# and for --sway sway, grim and setpriv (util-linux); and run_rusage and x11_watch, built with the
# benchmarks.
set -euo pipefail
source "$(dirname "$0")/machine.sh"

usage="usage: bench/whole_run.sh [--wayland | --sway] [--beside OTHER] [--rusage RUN_RUSAGE] \
[--force] [PROGRAM] [RUNS]"
refuse() {
    echo "$usage" >&2
    exit 2
}
wayland=no
sway=no
force=no
beside=
rusage=
while [[ ${1:-} == -* ]]; do
    case $1 in
    -h | --help)
        echo "$usage"
        exit 0
        ;;
    --wayland) wayland=yes ;;
    --sway) sway=yes ;;
    --force) force=yes ;;
    --beside)
        [[ $# -ge 2 && -n $2 ]] || refuse
        beside=$2
        shift
        ;;
    --rusage)
        [[ $# -ge 2 && -n $2 ]] || refuse
        rusage=$2
        shift
        ;;
    *) refuse ;;
    esac
    shift
done
# One compositor at most, at most PROGRAM and RUNS, and RUNS a whole number from 1.
if [[ $wayland == yes && $sway == yes ]] || (($# > 2)) ||
    [[ $# -eq 2 && ! $2 =~ ^[1-9][0-9]{0,3}$ ]]; then
    refuse
fi
program=${1:-build/bench-rel/hexstar}
runs=${2:-10}
bench_dir=$(dirname "$program")/bench
rusage=${rusage:-$bench_dir/run_rusage}
watch=$(dirname "$rusage")/x11_watch
hold_ms=5000
early_us=1000000  # the drawing is long finished by then
late_us=4900000   # the hold ends at 5.0 s
bound_us=20000000 # a run that has not ended by then is stopped, and the batch fails
final_us=2500000  # the screenshot that stands for the finished picture, after the watcher starts
still_us=250000   # how long the screen stays the same before the screenshots pause
load_limit=0.5
watched=yes
[[ $wayland == yes ]] && watched=no
others_limit=0.05

measured_tools=("$program" ${beside:+"$beside"} "$rusage")
[[ $wayland == no && $sway == no ]] && measured_tools+=("$watch")
for measured in "${measured_tools[@]}"; do
    if [[ ! -x $measured ]]; then
        echo "No program at $measured; build it first:" >&2
        echo "    cmake --preset release -B build/bench-rel && cmake --build build/bench-rel" >&2
        exit 1
    fi
done
# As whom the runs go: the script's own user, or nobody under sway when the script is root.
as_user=()
if [[ $sway == yes ]]; then
    tools=(sway grim md5sum)
    if ((EUID == 0)); then
        tools+=(setpriv)
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
else
    tools=(Xvfb openbox xprop)
    [[ $wayland == yes ]] && tools+=(weston)
fi
need_tools "${tools[@]}"

check_idle_start

tmp=$(mktemp -d)
xvfb_pid=
wm_pid=
sway_runtime=
cleanup() {
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    [[ -n $sway_runtime ]] && rm -rf "$sway_runtime"
    rm -rf "$tmp"
}
trap cleanup EXIT

sleep_until_us() {
    local left=$(($1 - $(now_us)))
    if ((left > 0)); then
        sleep "$(printf '%d.%06d' $((left / 1000000)) $((left % 1000000)))"
    fi
}

# The process whose parent is $1 (the program under run_rusage), or nothing yet.
child_of() {
    local stat line rest fields
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        rest=${line##*) }
        read -ra fields <<<"$rest"
        if [[ ${fields[1]} == "$1" ]]; then
            stat=${stat%/stat}
            echo "${stat#/proc/}"
            return
        fi
    done
}

# Nanoseconds on a CPU, summed over the live threads of process $1.
cpu_ns() {
    local total=0 run rest task
    for task in /proc/"$1"/task/*/schedstat; do
        read -r run rest 2>/dev/null <"$task" || continue
        total=$((total + run))
    done
    echo "$total"
}

# Context switches, voluntary and not, summed over the live threads of process $1.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}

uses_gl() {
    grep -qE '/(libGL|libEGL|libGLX|libOpenGL|libGLdispatch)[^/]*\.so|/dri/' /proc/"$1"/maps \
        2>/dev/null
}

# The sockets sway opens in its runtime directory: its Wayland socket, and its IPC socket.
sway_sockets_ready() {
    compgen -G "$sway_runtime/wayland-*[0-9]" >/dev/null &&
        compgen -G "$sway_runtime/sway-ipc.*" >/dev/null
}

if [[ $sway == yes ]]; then
    # Its runtime directory is not under $tmp, which nobody cannot enter: sway and the runs own it.
    sway_runtime=$(mktemp -d "${TMPDIR:-/tmp}/whole-run-sway-XXXXXX")
    echo "xwayland disable" >"$sway_runtime/config"
    ((EUID == 0)) && chown -R nobody:nogroup "$sway_runtime"
    unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK
    export XDG_RUNTIME_DIR=$sway_runtime
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        "${as_user[@]}" sway -c "$sway_runtime/config" >"$tmp/sway.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 200); do
        sway_sockets_ready && break
        sleep 0.05
    done
    if ! sway_sockets_ready; then
        echo "sway did not start:" >&2
        cat "$tmp/sway.log" >&2
        exit 1
    fi
    sockets=("$sway_runtime"/wayland-*[0-9])
    export WAYLAND_DISPLAY=${sockets[0]##*/}
    where="Wayland: headless sway $WAYLAND_DISPLAY${as_user:+, as nobody}"
else
    # A private X server on a display it picks itself, and a window manager on it. The file its
    # number goes to is there before the background job opens it, for the loop to read.
    : >"$tmp/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [[ $(wc -l <"$tmp/display") -ge 1 ]] && break
        sleep 0.05
    done
    if [[ $(wc -l <"$tmp/display") -lt 1 ]]; then
        echo "Xvfb did not start:" >&2
        cat "$tmp/xvfb.log" >&2
        exit 1
    fi
    display=$(head -n 1 "$tmp/display")
    export DISPLAY=":$display"
    if [[ $wayland == yes ]]; then
        # weston manages the windows; the program sees only the compositor.
        mkdir -m 0700 "$tmp/runtime"
        export XDG_RUNTIME_DIR=$tmp/runtime
        unset WAYLAND_SOCKET
        export WAYLAND_DISPLAY=whole-run
        weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
            --socket="$WAYLAND_DISPLAY" --idle-time=0 >"$tmp/weston.log" 2>&1 &
        wm_pid=$!
        for _ in $(seq 200); do
            [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]] && break
            sleep 0.05
        done
        if [[ ! -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]; then
            echo "weston did not start:" >&2
            cat "$tmp/weston.log" >&2
            exit 1
        fi
        sleep 1  # weston's shell starts its panel: let it settle before the first run
        where="Wayland: weston $WAYLAND_DISPLAY in Xvfb $DISPLAY"
        unset DISPLAY
    else
        openbox >"$tmp/openbox.log" 2>&1 &
        wm_pid=$!
        for _ in $(seq 200); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.05
        done
        where="Xvfb $DISPLAY with openbox"
    fi
fi

# One screenshot of the whole output: "START_US END_US HASH" on the wall clock.
screenshot() {
    local start hash rest
    start=$(now_us)
    hash=$(
        timeout 5 grim -t ppm - | md5sum
        exit "${PIPESTATUS[0]}"
    ) || return 1
    echo "$start $(now_us) ${hash%% *}"
}

# The screenshot watcher of one run under sway, run in the background: its screenshots go to
# $1 (the first, of the empty desktop, before "ready" in $2), its answer to $3:
# "SHOWN_US FINAL_US" on the wall clock, "-" for what it did not see.
sway_watch() {
    local shots=$1 ready=$2 answer=$3
    local begin empty shown=- still_since=0 previous='' start end hash final final_hash
    begin=$(now_us)
    screenshot >"$shots" || return 1
    read -r _ _ empty <"$shots"
    echo ready >"$ready"
    while :; do
        read -r start end hash < <(screenshot) || return 1
        echo "$start $end $hash" >>"$shots"
        [[ $shown == - && $hash != "$empty" ]] && shown=$end
        [[ $hash != "$previous" ]] && still_since=$start
        previous=$hash
        [[ $shown != - ]] && ((end - still_since >= still_us)) && break
        ((end - begin < final_us)) || break
    done
    sleep_until_us $((begin + final_us))
    final=$(screenshot) || return 1
    final_hash=${final##* }
    # The end of the first screenshot to show the finished picture.
    end=$(awk -v h="$final_hash" '$3 == h { print $2; exit }' "$shots")
    echo "$shown ${end:--} $final_hash" >"$answer"
}

# Starts the watcher of the next run in the background, and waits until it is ready.
start_watcher() {
    rm -f "$tmp/watch" "$tmp/watch_ready" "$tmp/watch_answer"
    watch_pid=
    if [[ $sway == yes ]]; then
        sway_watch "$tmp/shots" "$tmp/watch_ready" "$tmp/watch_answer" 2>"$tmp/watch.err" &
        watch_pid=$!
    elif [[ $wayland == no ]]; then
        "$watch" >"$tmp/watch_ready" 2>"$tmp/watch.err" &
        watch_pid=$!
    else
        return 0
    fi
    for _ in $(seq 250); do
        [[ -s $tmp/watch_ready ]] && return 0
        kill -0 "$watch_pid" 2>/dev/null || break
        sleep 0.02
    done
    echo "the watcher did not start: $(cat "$tmp/watch.err")" >&2
    exit 1
}

# Waits for the watcher, and prints the window's times after the exec: "SHOWN_MS FINAL_MS HASH",
# "-" for each it did not see. The exec's moments come from run_rusage: $1 on CLOCK_MONOTONIC in
# ns, $2 on the wall clock in us.
watcher_times() {
    local exec_ns=$1 exec_us=$2 status=0
    if [[ -z $watch_pid ]]; then
        echo "- - -"
        return
    fi
    wait "$watch_pid" || status=$?
    if ((status != 0)); then
        echo "run $run: the watcher failed: $(cat "$tmp/watch.err")" >&2
        exit 1
    fi
    if [[ $sway == yes ]]; then
        awk '{ print $2 - $1 }' "$tmp/shots" >>"$tmp/shot_times"
        awk -v e="$exec_us" '{
            printf "%s %s %s\n", $1 == "-" ? "-" : sprintf("%.1f", ($1 - e) / 1e3),
                $2 == "-" ? "-" : sprintf("%.1f", ($2 - e) / 1e3), $3 }' "$tmp/watch_answer"
    else
        # x11_watch's line follows its "ready": created, viewable and finished in ns, the damage
        # events, those after the read, and the picture; late damage leaves the picture unknown.
        tail -n 1 "$tmp/watch_ready" | awk -v e="$exec_ns" '{
            printf "%s %s %s\n", $2 == 0 ? "-" : sprintf("%.1f", ($2 - e) / 1e6),
                $3 == 0 || $5 != 0 ? "-" : sprintf("%.1f", ($3 - e) / 1e6), $6 }'
    fi
}

# One run of program $1 as run number $2, its line appended to the file $3.
measure() {
    local measured=$1 run=$2 results=$3
    local start run_pid launcher_pid pid gl cpu_early switches_early cpu_late switches_late threads
    local status user_us system_us rss_kib exec_ns exec_us shown final picture
    start_watcher
    start=$(now_us)
    # The wall clock is read on both sides of the run by a subshell of its own, with no fork in
    # between, so the script's own readings during the hold cannot delay it.
    (
        before=${EPOCHREALTIME//[.,]/}
        "$rusage" "$tmp/usage" "${as_user[@]}" "$measured" && ended=0 || ended=$?
        after=${EPOCHREALTIME//[.,]/}
        echo $((10#$after - 10#$before)) >"$tmp/wall"
        exit "$ended"
    ) &
    run_pid=$!
    # Nothing is read until then: the script stays off the CPU while the program starts and draws.
    sleep_until_us $((start + early_us))
    launcher_pid=$(child_of "$run_pid")
    pid=$([[ -n $launcher_pid ]] && child_of "$launcher_pid")
    if [[ -z $pid ]]; then
        echo "run $run: $measured was not running 1 s after its start" >&2
        exit 1
    fi
    gl=no
    cpu_early=$(cpu_ns "$pid")
    switches_early=$(switches "$pid")
    uses_gl "$pid" && gl=yes
    sleep_until_us $((start + late_us))
    cpu_late=$(cpu_ns "$pid")
    switches_late=$(switches "$pid")
    threads=$(find /proc/"$pid"/task -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    uses_gl "$pid" && gl=yes
    while kill -0 "$run_pid" 2>/dev/null; do
        if (($(now_us) - start > bound_us)); then
            kill "$pid" 2>/dev/null
            echo "run $run: $measured did not end in $((bound_us / 1000000)) s" >&2
            exit 1
        fi
        sleep 0.02
    done
    status=0
    wait "$run_pid" || status=$?
    if ((status != 0)); then
        echo "run $run: $measured ended with status $status" >&2
        exit 1
    fi
    read -r user_us system_us rss_kib exec_ns exec_us <"$tmp/usage"
    watcher_times "$exec_ns" "$exec_us" >"$tmp/times"
    read -r shown final picture <"$tmp/times"
    echo "$run $picture" >>"$results.pictures"
    awk -v run="$run" -v cpu_us="$((user_us + system_us))" -v m="$rss_kib" -v hold="$hold_ms" \
        -v c0="$cpu_early" -v c1="$cpu_late" -v wall_us="$(<"$tmp/wall")" \
        -v w="$((switches_late - switches_early))" -v t="$threads" -v gl="$gl" \
        -v shown="$shown" -v final="$final" 'BEGIN {
            printf "%4d %8.3f %8.2f %8.0f %8.2f %8.3f %10d %8d %4s %8s %8s\n", run, cpu_us / 1000,
                m / 1024, wall_us / 1000 - hold, c0 / 1e6, (c1 - c0) / 1e6, w, t, gl, shown,
                final }' |
        tee -a "$results"
}

# The ratios PROGRAM / OTHER of the CPU and the peak memory of the last runs in files $1 and $2,
# appended to the file $3.
pair_ratios() {
    paste -d ' ' <(tail -n 1 "$1") <(tail -n 1 "$2") | awk '{
        printf "%4d  cpu x%.3f  rss x%.3f\n", $1, $2 / $13, $3 / $14 }' | tee -a "$3"
}

header() {
    printf '%4s %8s %8s %8s %8s %8s %10s %8s %4s %8s %8s\n' run cpu_ms rss_mib over_ms draw_ms \
        hold_ms hold_wakes threads gl shown_ms final_ms
}

if [[ $force == yes ]]; then
    forced=", forced"
else
    forced=
fi
echo "$program, $runs runs on $where$forced"
[[ -n $beside ]] && echo "in rounds with a run of $beside, first in even rounds"
header
: >"$tmp/results"
: >"$tmp/beside"
: >"$tmp/ratios"
: >"$tmp/results.pictures"
: >"$tmp/beside.pictures"
: >"$tmp/shot_times"
batch_start_us=$(now_us)
machine_start=$(machine_ticks)
tree_start=$(tree_ticks)
for run in $(seq "$runs"); do
    if [[ -n $beside ]] && ((run % 2 == 0)); then
        measure "$beside" "$run" "$tmp/beside" | sed 's/^/ beside /'
        measure "$program" "$run" "$tmp/results"
    else
        measure "$program" "$run" "$tmp/results"
        [[ -n $beside ]] && measure "$beside" "$run" "$tmp/beside" | sed 's/^/ beside /'
    fi
    [[ -n $beside ]] && pair_ratios "$tmp/results" "$tmp/beside" "$tmp/ratios" | sed 's/^/  ratio /'
done
machine_end=$(machine_ticks)
tree_end=$(tree_ticks)
batch_us=$(($(now_us) - batch_start_us))
load_end=$(load_now)
others=$(others_share $((machine_end - machine_start)) $((tree_end - tree_start)) "$batch_us")

judge_batch start end
if [[ $sway == yes ]]; then
    echo "screenshots took $(awk '{ print $1 / 1e3 }' "$tmp/shot_times" | median 1) ms each" \
        "(median): the window's times are late by up to that"
fi

# The medians of the runs in file $1.
summarise() {
    local results=$1
    for column in 2 3 4 5 6 7 10 11; do
        awk -v c="$column" '{ print $c }' "$results" | median
    done | paste -s -d ' ' | awk -v mark="$mark" -v watched="$watched" '{
        printf "  %sCPU user+system %s ms, peak RSS %s MiB, wall beyond the hold %s ms\n",
            mark, $1, $2, $3
        printf "  %sCPU to 1 s (start-up and drawing) %s ms; during the hold %s ms, %s wake-ups\n",
            mark, $4, $5, $6
        if (watched == "yes")
            printf "  %swindow shown %s ms, finished picture on screen %s ms after the exec\n",
                mark, $7, $8 }'
    if grep -q ' yes ' "$results"; then
        echo "  OpenGL: loaded in $(grep -c ' yes ' "$results") of $runs runs"
    else
        echo "  OpenGL: never loaded (no libGL, libEGL, libGLX, libOpenGL or DRI driver mapped)"
    fi
}

# "-" where either side is "-".
difference() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        if (a == "-" || b == "-") print "-"; else printf "%+.1f\n", a - b }'
}

echo "medians of $program:"
summarise "$tmp/results"
if [[ -n $beside ]]; then
    echo "medians of $beside:"
    summarise "$tmp/beside"
    echo "medians of the $runs rounds' ratios, $program / $beside:"
    cpu_ratio=$(awk '{ print substr($3, 2) }' "$tmp/ratios" | median 3)
    rss_ratio=$(awk '{ print substr($5, 2) }' "$tmp/ratios" | median 3)
    echo "  ${mark}CPU user+system x$cpu_ratio, peak RSS x$rss_ratio"
    if [[ $watched == yes ]]; then
        echo "differences of the medians, $program - $beside:"
        shown_diff=$(difference "$(awk '{ print $10 }' "$tmp/results" | median)" \
            "$(awk '{ print $10 }' "$tmp/beside" | median)")
        final_diff=$(difference "$(awk '{ print $11 }' "$tmp/results" | median)" \
            "$(awk '{ print $11 }' "$tmp/beside" | median)")
        echo "  ${mark}window shown $shown_diff ms, finished picture on screen $final_diff ms"
        differing=$(paste -d ' ' "$tmp/results.pictures" "$tmp/beside.pictures" |
            awk '$2 != $4 { printf " %d", $1 }')
        if [[ -z $differing ]]; then
            echo "  the finished pictures on screen were alike in every round"
        else
            echo "  the finished pictures on screen differed in rounds$differing"
        fi
    fi
fi
