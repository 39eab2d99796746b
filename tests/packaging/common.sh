# Sourced by the package tests: failures that are counted and reported together, a private Xvfb,
# waiting for a window on it, and lintian. Bounds only turn a hang into a failure.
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

# Lintian finds no error and no warning in the Debian package `deb`.
#   check_lintian DEB CMAKE PACKAGER_SCRIPT
check_lintian() {
    local deb=$1 cmake=$2 packager_script=$3
    local lintian_options local_address maintainer metainfo appstream_report report status
    if ! command -v lintian >/dev/null; then
        fail "lintian is not installed (Debian's lintian package)"
        return
    fi
    lintian_options=(--fail-on "error,warning")
    # Where the packager gave no name and address, the package names the login and the machine
    # that made it (packaging/packager.cmake). Lintian rightly refuses such a contact for a
    # package to hand out (root, a host without a domain), so for that identity alone its contact
    # tags are let through, and said; every other tag still fails.
    local_address=$(env -u DEBFULLNAME -u DEBEMAIL -u EMAIL -u NAME "$cmake" -P "$packager_script")
    local_address=${local_address##*<}
    local_address=${local_address%>}
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    if [[ "$maintainer" == *"<$local_address>" ]]; then
        lintian_options+=(--suppress-tags
            "root-in-contact,bogus-mail-host,bogus-mail-host-in-debian-changelog")
        echo "NOTE: the package's maintainer is this machine's login ($maintainer): set" \
            "DEBFULLNAME and DEBEMAIL before scripts/package for a package to hand out"
    fi
    # The metadata names no homepage, as the project has none to name. AppStream 1.0 (Debian 13)
    # warns for that, and lintian then reports the metadata as failing validation: where that
    # warning is appstreamcli's only one, lintian's tag for it is let through, and said.
    metainfo=$(dpkg-deb -c "$deb" | grep -o '\./usr/share/metainfo/[^ ]*\.metainfo\.xml$')
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "$metainfo" >"$work/metainfo.xml"
    appstream_report=$(appstreamcli validate --no-net "$work/metainfo.xml" 2>&1) || true
    if [[ -n "$(grep -E '^W: [^ ]+ url-homepage-missing$' <<<"$appstream_report")" &&
        -z "$(grep -E '^[EW]: ' <<<"$appstream_report" |
            grep -vE '^W: [^ ]+ url-homepage-missing$')" ]]; then
        lintian_options+=(--suppress-tags appstream-metadata-validation-failed)
        echo "NOTE: the metadata names no homepage, which AppStream 1.0 warns about; lintian's" \
            "appstream-metadata-validation-failed is let through for it"
    fi
    # Its findings are on standard output; standard error has its own troubles (and, as root, a
    # warning about running as root). Lintian reads a package of any architecture.
    report=$(lintian "${lintian_options[@]}" "$deb" 2>"$work/lintian.err")
    status=$?
    [[ $status -eq 0 && -z "$report" ]] || fail "lintian (status $status) reports:
$report$(grep -v 'running with root privileges' "$work/lintian.err")"
}
