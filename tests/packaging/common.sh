# Sourced by the package tests: failures that are counted and reported together, a private Xvfb,
# and waiting for a window on it. Bounds only turn a hang into a failure.
set -uo pipefail

work=$(mktemp -d)
xvfb_pid=""
cleanup_steps=()
cleanup() {
    local step
    for step in "${cleanup_steps[@]}"; do
        eval "$step"
    done
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
finish() {
    [[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
    echo "all checks passed"
}

# The package file, or a clear failure naming the command that makes it.
need_file() {
    [[ -f "$1" ]] || { echo "$1 is missing: make the packages first (scripts/package)" >&2; exit 1; }
}

# Starts Xvfb on a display number it picks itself and points DISPLAY at it.
start_xvfb() {
    local number_file=$work/display
    : >"$number_file"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$number_file" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        if [[ -s "$number_file" ]]; then
            export DISPLAY=:$(tr -d '[:space:]' <"$number_file")
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
}

# The ids of the windows on the display, one a line.
window_ids() {
    xwininfo -root -tree 2>/dev/null | awk '$1 ~ /^0x[0-9a-f]+$/ { print $1 }'
}

# Waits up to `seconds` for a window whose WM_CLASS is exactly `class` (instance and class), and
# prints its id.
wait_for_window_class() {
    local class=$1 seconds=$2 deadline id
    deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)); do
        for id in $(window_ids); do
            if [[ "$(xprop -id "$id" WM_CLASS 2>/dev/null)" == "WM_CLASS(STRING) = \"$class\", \"$class\"" ]]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# Waits up to `seconds` for a window titled `title`, and prints its id.
wait_for_window_title() {
    local title=$1 seconds=$2 deadline id
    deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)); do
        id=$(xwininfo -root -tree 2>/dev/null | awk -v title="\"$title\"" \
            'index($0, " " title) && $1 ~ /^0x/ { print $1; exit }')
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Waits up to `seconds` for process `pid` to end, and sets `status` to its exit status (or
# kills it and fails).
wait_for_exit() {
    local pid=$1 seconds=$2 deadline
    deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
        status=timeout
        return 1
    fi
    wait "$pid"
    status=$?
}
