#!/usr/bin/env bash
# The whole process, measured from outside: runs the built program RUNS times on a private Xvfb
# with openbox managing it, each run under bench/run_rusage (which wait4s the program and writes
# down its rusage), and prints each run and the medians.
# With --wayland the program runs on Wayland instead, with no X display: under a private weston
# (its X11 backend with pixman, in the private Xvfb, in a runtime directory of its own). With
# --sway it runs under a private headless sway (pixman, no input devices, no XWayland, in a
# runtime directory of its own), a compositor that draws the window's frame itself, and no X
# server at all. sway refuses root, so when the script runs as root, sway and every run are
# started as nobody (setpriv), the runs still under the script's run_rusage.
#
#   bench/whole_run.sh [--wayland | --sway] [--beside OTHER] [--rusage RUN_RUSAGE] [PROGRAM] [RUNS]
#       defaults: build/bench-rel/hexstar, 10, and run_rusage in bench/ beside PROGRAM
#       (build/bench-rel/bench/run_rusage)
#
# With --beside, each run of PROGRAM is followed by a run of OTHER under the same server, and both
# get their medians; each such pair also gets the ratios PROGRAM / OTHER of its CPU and of its
# peak memory, and the end gives the median of those ratios, so that a drift of the machine
# during the runs moves both sides of a ratio alike. OTHER is the floor probe of the window
# system that PROGRAM runs on, and holds its window as long as the program does: on X11
# build/.../bench/x11_floor, a plain xcb client that puts the same figure once through MIT-SHM;
# on Wayland, under weston and under sway alike, build/.../bench/wayland_xdg_floor, a plain
# xdg-shell client that draws the same figure once into a wl_shm buffer and asks for the
# compositor's frame where it offers one (sway does; weston does not, and the floor then shows
# no frame, where the program draws its own).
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
# Needs only what scripts/setup --tests installs: Xvfb, openbox, xprop (x11-utils), weston,
# and for --sway sway and setpriv (util-linux); and run_rusage, built with the benchmarks.
set -euo pipefail

wayland=no
sway=no
beside=
rusage=
while [[ ${1:-} == --* ]]; do
    case $1 in
    --wayland) wayland=yes ;;
    --sway) sway=yes ;;
    --beside)
        beside=${2:?--beside needs a program}
        shift
        ;;
    --rusage)
        rusage=${2:?--rusage needs the path of run_rusage}
        shift
        ;;
    *)
        echo "unknown option $1" >&2
        exit 1
        ;;
    esac
    shift
done
if [[ $wayland == yes && $sway == yes ]]; then
    echo "--wayland and --sway each pick the compositor: give one of them" >&2
    exit 1
fi
program=${1:-build/bench-rel/hexstar}
runs=${2:-10}
rusage=${rusage:-$(dirname "$program")/bench/run_rusage}
hold_ms=5000
early_us=1000000  # the drawing is long finished by then
late_us=4900000   # the hold ends at 5.0 s

for measured in "$program" ${beside:+"$beside"} "$rusage"; do
    if [[ ! -x $measured ]]; then
        echo "No program at $measured; build it first:" >&2
        echo "    cmake --preset release -B build/bench-rel && cmake --build build/bench-rel" >&2
        exit 1
    fi
done
# As whom the runs go: the script's own user, or nobody under sway when the script is root.
as_user=()
if [[ $sway == yes ]]; then
    tools=(sway)
    if ((EUID == 0)); then
        tools+=(setpriv)
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
else
    tools=(Xvfb openbox xprop)
    [[ $wayland == yes ]] && tools+=(weston)
fi
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/setup --tests" >&2
        exit 1
    fi
done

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

now_us() {
    local t=${EPOCHREALTIME//[.,]/}
    echo $((10#$t))
}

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

# The median of the numbers on standard input, one a line, to $1 decimals (1 unless given).
median() {
    sort -g | awk -v digits="${1:-1}" '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.*f\n", digits, m }'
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
    # A private X server on a display it picks itself, and a window manager on it.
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

# One run of program $1 as run number $2, its line appended to the file $3.
measure() {
    local measured=$1 run=$2 results=$3
    local start run_pid launcher_pid pid gl cpu_early switches_early cpu_late switches_late threads
    local status user_us system_us rss_kib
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
    status=0
    wait "$run_pid" || status=$?
    if ((status != 0)); then
        echo "run $run: $measured ended with status $status" >&2
        exit 1
    fi
    read -r user_us system_us rss_kib <"$tmp/usage"
    awk -v run="$run" -v cpu_us="$((user_us + system_us))" -v m="$rss_kib" -v hold="$hold_ms" \
        -v c0="$cpu_early" -v c1="$cpu_late" -v wall_us="$(<"$tmp/wall")" \
        -v w="$((switches_late - switches_early))" -v t="$threads" -v gl="$gl" 'BEGIN {
            printf "%4d %8.3f %8.2f %8.0f %8.2f %8.3f %10d %8d %4s\n", run, cpu_us / 1000,
                m / 1024, wall_us / 1000 - hold, c0 / 1e6, (c1 - c0) / 1e6, w, t, gl }' |
        tee -a "$results"
}

# The ratios PROGRAM / OTHER of the CPU and the peak memory of the last runs in files $1 and $2,
# appended to the file $3.
pair_ratios() {
    paste -d ' ' <(tail -n 1 "$1") <(tail -n 1 "$2") | awk '{
        printf "%4d  cpu x%.3f  rss x%.3f\n", $1, $2 / $11, $3 / $12 }' | tee -a "$3"
}

header() {
    printf '%4s %8s %8s %8s %8s %8s %10s %8s %4s\n' run cpu_ms rss_mib over_ms draw_ms hold_ms \
        hold_wakes threads gl
}

echo "$program, $runs runs on $where"
[[ -n $beside ]] && echo "each followed by a run of $beside"
header
: >"$tmp/results"
: >"$tmp/beside"
: >"$tmp/ratios"
for run in $(seq "$runs"); do
    measure "$program" "$run" "$tmp/results"
    if [[ -n $beside ]]; then
        measure "$beside" "$run" "$tmp/beside" | sed 's/^/ beside /'
        pair_ratios "$tmp/results" "$tmp/beside" "$tmp/ratios" | sed 's/^/  ratio /'
    fi
done

# The medians of the runs in file $1, of $2 runs.
summarise() {
    local results=$1
    for column in 2 3 4 5 6 7; do
        awk -v c="$column" '{ print $c }' "$results" | median
    done | paste -s -d ' ' | awk '{
        printf "  CPU user+system %s ms, peak RSS %s MiB, wall beyond the hold %s ms\n", $1, $2, $3
        printf "  CPU to 1 s (start-up and drawing) %s ms; during the hold %s ms, %s wake-ups\n",
            $4, $5, $6 }'
    if grep -q ' yes$' "$results"; then
        echo "  OpenGL: loaded in $(grep -c ' yes$' "$results") of $runs runs"
    else
        echo "  OpenGL: never loaded (no libGL, libEGL, libGLX, libOpenGL or DRI driver mapped)"
    fi
}

echo "medians of $program:"
summarise "$tmp/results"
if [[ -n $beside ]]; then
    echo "medians of $beside:"
    summarise "$tmp/beside"
    echo "medians of the $runs pair ratios, $program / $beside:"
    cpu_ratio=$(awk '{ print substr($3, 2) }' "$tmp/ratios" | median 3)
    rss_ratio=$(awk '{ print substr($5, 2) }' "$tmp/ratios" | median 3)
    echo "  CPU user+system x$cpu_ratio, peak RSS x$rss_ratio"
fi
