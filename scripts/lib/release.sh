#!/usr/bin/env bash
# The release of the checkout's last commit, built once and handed to every check that needs one
# (package, channels). scripts/release runs in a fresh clone of that commit at
# build/release-once/clone, under umask 0077 and TZ=Pacific/Kiritimati. Uncommitted changes are
# not in it: a release is made from a commit. A later call for the same commit takes the release
# already there, or its failure (once is enough to see it fail); a call while another process
# builds it waits for that build (a lock on build/release-once.lock); a new commit builds anew.
#
#   release_once ROOT   # ROOT: the checkout's top folder. Sets release_clone (the clone),
#                       # release_dist (its dist/: the four files, SHA256SUMS, apt/) and
#                       # release_build (its build/release/: the linux and windows builds);
#                       # returns 1, with the end of the release's log on standard error, when
#                       # the release could not be made
#
# The signing check builds the run's release itself, signed with its throwaway keys, so that a run
# builds it once; the others then take that one:
#   release_claim ROOT  # when the commit has no release yet: takes the lock, empties the place and
#                       # sets release_clone (the clone is the caller's to make); else returns 1
#   release_publish ROOT STATUS LOG
#                       # after the claim: the release in release_clone is the commit's (STATUS 0)
#                       # or failed (LOG: the release's log, kept); lets the lock go
#   release_abandon     # after the claim, when no release was tried: empties the place again
#                       # and lets the lock go (the next release_once builds one)
#
# Run as a command, it builds the release (scripts/test runs it beside the first checks):
#   scripts/lib/release.sh

_release_paths() {
    _release_once=$1/build/release-once
    release_clone=$_release_once/clone
    release_dist=$release_clone/dist
    # shellcheck disable=SC2034 # for the checks that source this
    release_build=$release_clone/build/release
    mkdir -p "$1/build"
}

release_once() {
    local root=$1 lock status
    _release_paths "$root"
    exec {lock}>"$root/build/release-once.lock"
    flock "$lock"
    _release_once_locked "$root" "$_release_once"
    status=$?
    exec {lock}>&-
    return $status
}

release_claim() {
    local root=$1 commit
    _release_paths "$root"
    exec {_release_lock}>"$root/build/release-once.lock"
    flock "$_release_lock"
    commit=$(git -C "$root" rev-parse HEAD)
    if [ "$(cat "$_release_once/commit" 2>/dev/null)" = "$commit" ] && [ -s "$release_dist/SHA256SUMS" ]; then
        exec {_release_lock}>&-
        return 1
    fi
    rm -rf "$_release_once"
    mkdir -p "$_release_once"
}

release_publish() {
    local root=$1 status=$2 log=$3 commit
    commit=$(git -C "$root" rev-parse HEAD)
    cp "$log" "$_release_once/release.log" 2>/dev/null
    if [ "$status" -eq 0 ]; then
        echo "$commit" >"$_release_once/commit"
    else
        echo "$commit" >"$_release_once/failed"
    fi
    exec {_release_lock}>&-
}

release_abandon() {
    rm -rf "$_release_once"
    exec {_release_lock}>&-
}

_release_once_locked() {
    local root=$1 once=$2 commit
    commit=$(git -C "$root" rev-parse HEAD) || return 1
    if [ "$(cat "$once/commit" 2>/dev/null)" = "$commit" ] && [ -s "$release_dist/SHA256SUMS" ]; then
        return 0
    fi
    if [ "$(cat "$once/failed" 2>/dev/null)" = "$commit" ]; then
        echo "release: scripts/release of $commit failed already (log: $once/release.log)" >&2
        return 1
    fi
    rm -rf "$once"
    mkdir -p "$once"
    if ! (umask 0077 && git clone -q --no-hardlinks "$root" "$release_clone" &&
        git -C "$release_clone" checkout -q "$commit") >"$once/clone.log" 2>&1; then
        cat "$once/clone.log" >&2
        echo "$commit" >"$once/failed"
        return 1
    fi
    if ! (cd "$release_clone" && umask 0077 && TZ=Pacific/Kiritimati scripts/release) >"$once/release.log" 2>&1; then
        tail -30 "$once/release.log" >&2
        echo "release: scripts/release of $commit failed (log: $once/release.log)" >&2
        echo "$commit" >"$once/failed"
        return 1
    fi
    echo "$commit" >"$once/commit"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    root=$(cd "$(dirname "$0")/../.." && pwd)
    began=$(date +%s)
    release_once "$root" || exit 1
    echo "release: $(git -C "$release_clone" log -1 --format='%h %s') in $(($(date +%s) - began)) s:"
    sed 's/^/release:   /' "$release_dist/SHA256SUMS"
fi
