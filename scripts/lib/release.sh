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
# Run as a command, it builds the release (scripts/test runs it beside the first checks):
#   scripts/lib/release.sh

release_once() {
    local root=$1 once lock status
    once=$root/build/release-once
    release_clone=$once/clone
    release_dist=$release_clone/dist
    # shellcheck disable=SC2034 # for the checks that source this
    release_build=$release_clone/build/release
    mkdir -p "$root/build"
    exec {lock}>"$root/build/release-once.lock"
    flock "$lock"
    _release_once_locked "$root" "$once"
    status=$?
    exec {lock}>&-
    return $status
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
