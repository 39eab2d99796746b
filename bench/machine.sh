# What the batch scripts of bench/ share: the machine's load and busy CPU, the CPU of the
# script's own process tree, the clock, and medians. Sourced by whole_run.sh and web_run.sh; the
# rules that make a batch BUSY are whole_run.sh's, described there, and judge_batch applies them.

load_now() {
    local one rest
    read -r one rest </proc/loadavg
    echo "$one"
}

# Whether the number $1 is above the number $2.
above() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'
}

now_us() {
    local t=${EPOCHREALTIME//[.,]/}
    echo $((10#$t))
}

# Clock ticks of CPU the whole machine has spent busy since it started: user, nice, system, irq
# and softirq (guest time is within user).
machine_ticks() {
    local user nice system irq softirq
    read -r _ user nice system _ _ irq softirq _ </proc/stat
    echo $((user + nice + system + irq + softirq))
}

# Clock ticks of CPU spent by this script and everything it started: every live process of its
# tree, with what the ones it has reaped spent (utime, stime, cutime and cstime).
tree_ticks() {
    local stat line
    for stat in /proc/[0-9]*/stat; do
        read -r line 2>/dev/null <"$stat" || continue
        stat=${stat#/proc/}
        echo "${stat%/stat} ${line##*) }"
    done | awk -v root=$$ '{ parent[$1] = $3; ticks[$1] = $13 + $14 + $15 + $16 }
        END {
            for (pid in ticks) {
                for (p = pid; p != "" && p != root && p > 1; p = parent[p]) {}
                if (p == root) total += ticks[pid]
            }
            print total + 0 }'
}

# The median of the numbers on standard input, one a line, to $1 decimals (1 unless given); "-"
# lines are left out.
median() {
    { grep -v '^-$' || true; } | sort -g | awk -v digits="${1:-1}" '{ v[NR] = $1 } END {
        if (NR == 0) { print "-"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.*f\n", digits, m }'
}

# The share of one CPU that other processes than this script's tree used over a batch of $3
# microseconds, in which the machine spent $1 clock ticks busy and the tree $2.
others_share() {
    awk -v m="$1" -v t="$2" -v hz="$(getconf CLK_TCK)" -v us="$3" 'BEGIN {
        o = (m - t) / hz / (us / 1e6); printf "%.3f\n", o < 0 ? 0 : o }'
}

# Judges a batch by the 1-minute load (at the moments named: start, end) and the CPU of other
# processes, from the caller's load_start, load_end, others, load_limit, others_limit and force;
# prints the figures. On a busy machine it says so and exits 1, or with force=yes sets mark to
# the prefix each summary line then carries; else mark is empty.
judge_batch() {
    local moment busy=() reason load
    for moment in "$@"; do
        load=load_$moment
        above "${!load}" "$load_limit" && busy+=("1-minute load ${!load} at the $moment")
    done
    above "$others" "$others_limit" && busy+=("other processes used $others of a CPU")
    echo "1-minute load average: $load_start at the start, $load_end at the end; other processes" \
        "used $others of a CPU during the batch"
    mark=
    if ((${#busy[@]} > 0)); then
        reason=$(printf '%s, ' "${busy[@]}")
        echo "BUSY: not a result (${reason%, }; limits: load $load_limit, others $others_limit)"
        if [[ $force == no ]]; then
            echo "No medians: measure when the machine is idle, or give --force." >&2
            exit 1
        fi
        mark="BUSY: not a result: "
    fi
}

# Fails, saying what to run, where one of the tools named is not installed.
need_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing: run scripts/setup --tests" >&2
            exit 1
        fi
    done
}

# Sets load_start, and refuses to start on a busy machine unless force=yes.
check_idle_start() {
    load_start=$(load_now)
    if [[ $force == no ]] && above "$load_start" "$load_limit"; then
        echo "The machine is busy: its 1-minute load average is $load_start, above $load_limit." >&2
        echo "Measure when it is idle, or give --force to measure anyway (marked BUSY)." >&2
        exit 1
    fi
}
