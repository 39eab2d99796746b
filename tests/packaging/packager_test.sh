#!/usr/bin/env bash
# The Debian package's maintainer is the packager as Debian's tools take one from the
# environment (packaging/packager.cmake): a table of environments and the "Name <address>" each
# gives, and with none of the variables set the login on this machine, with no address invented.
#   packager_test.sh CMAKE PACKAGER_SCRIPT
source "$(dirname "$0")/common.sh"
cmake=$1 script=$2

# The identity the script gives with exactly the variables named (NAME=VALUE ...) set.
identity_with() {
    env -u DEBFULLNAME -u DEBEMAIL -u EMAIL -u NAME "$@" "$cmake" -P "$script"
}

# Each case: the variables, then "=>" and the identity they must give.
assignments=()
while IFS= read -r line; do
    [[ -n "$line" ]] || continue
    variables=${line%% => *} expected=${line#* => }
    eval "assignments=($variables)"
    actual=$(identity_with "${assignments[@]}")
    [[ "$actual" == "$expected" ]] || fail "$variables: \"$actual\", expected \"$expected\""
done <<'CASES'
DEBFULLNAME='Ann Example' DEBEMAIL=ann@example.org => Ann Example <ann@example.org>
DEBEMAIL='Ann Example <ann@example.org>' => Ann Example <ann@example.org>
DEBFULLNAME=Bo DEBEMAIL='Ann Example <ann@example.org>' => Bo <ann@example.org>
DEBFULLNAME=Bo DEBEMAIL=bo@example.org EMAIL='Cy <cy@example.net>' => Bo <bo@example.org>
EMAIL='Cy Example <cy@example.net>' => Cy Example <cy@example.net>
NAME=Di EMAIL=di@example.net => Di <di@example.net>
NAME=Di DEBEMAIL='Ed <ed@example.net>' => Ed <ed@example.net>
DEBFULLNAME=Fay DEBEMAIL= EMAIL=fay@example.net => Fay <fay@example.net>
CASES

# Nothing set: the login at this machine's mail name or full host name, as dch makes it.
login=$(id -un)
# Where the resolver knows no full name (a chroot, a machine without a network), the plain host
# name, as the packaging falls back to.
host=$(cat /etc/mailname 2>/dev/null) || true
[[ -n "$host" ]] || host=$(timeout 10 hostname --fqdn 2>/dev/null) || true
[[ -n "$host" ]] || host=$(uname -n)
actual=$(identity_with)
[[ "$actual" == *" <$login@$host>" && "${actual%% <*}" != "" ]] ||
    fail "with nothing set: \"$actual\", expected a name and <$login@$host>"
finish
