# Sourced by the scripts: `quietly COMMAND...` runs a command with its output held back, and shows
# that output on standard error only when the command fails, so a good build prints nothing and a
# broken one shows why.
quietly() {
    local log status=0
    log=$(mktemp)
    "$@" >"$log" 2>&1 || status=$?
    if [[ $status -ne 0 ]]; then
        cat "$log" >&2
        echo "Failed ($status): $*" >&2
    fi
    rm -f "$log"
    return "$status"
}
