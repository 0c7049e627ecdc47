# shellcheck shell=bash
# What every check in scripts/checks/ shares. A check starts with
#
#   source "$(dirname "$0")/../lib/check.sh"
#   check_begin NAME     # goes to the project's top; counts start at zero, the clock starts
#
# and then uses:
#
#   pass TEXT            # prints "NAME: TEXT" and counts a pass
#   fail TEXT            # prints "NAME: FAILED: TEXT" and counts a failure (never exits)
#   check_fatal TEXT     # fail TEXT, then check_finish: for a step after which nothing can be checked
#   stage_done STAGE     # prints "NAME: [STAGE: N s]" and starts the next stage's clock
#   check_finish         # prints "NAME: [total: N s]" and "NAME: P passed, F failed", then
#                        # exits 0 when nothing failed, 1 otherwise
#   cmake_cache_value BUILD KEY   # KEY's value in BUILD/CMakeCache.txt (empty when not there)
#   check_setup PACKAGES...       # installs what scripts/setup lists and PACKAGES when missing,
#                                 # or ends the check; leaves the check's shell options as they were
#
# check_root is the project's top folder (absolute); check_name the check's name.

check_begin() {
    check_name=$1
    check_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    cd "$check_root" || exit 1
    passed=0
    failed=0
    check_started=$(date +%s)
    stage_started=$check_started
}

pass() {
    echo "$check_name: $*"
    passed=$((passed + 1))
}

fail() {
    echo "$check_name: FAILED: $*"
    failed=$((failed + 1))
}

check_fatal() {
    fail "$@"
    check_finish
}

stage_done() {
    local now
    now=$(date +%s)
    echo "$check_name: [$1: $((now - stage_started)) s]"
    stage_started=$now
}

check_finish() {
    echo "$check_name: [total: $(($(date +%s) - check_started)) s]"
    echo "$check_name: $passed passed, $failed failed"
    [ "$failed" -eq 0 ] && exit 0
    exit 1
}

cmake_cache_value() {
    [ -f "$1/CMakeCache.txt" ] || return 0
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

check_setup() {
    local options
    options=$(set +o)
    TARNWICK_EXTRA_PACKAGES="${TARNWICK_EXTRA_PACKAGES:-} $*"
    # shellcheck source=scripts/setup
    source "$check_root/scripts/setup"
    eval "$options"
    if ! tarnwick_setup; then
        fail "could not install the tools it needs: $*"
        check_finish
    fi
}
