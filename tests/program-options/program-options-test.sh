#!/usr/bin/env bash
# Runs tarnwick-updater with each command line below, with and without a display, and checks its
# exit status and what it prints. Usage: program-options-test.sh PROGRAM VERSION RELEASE
# (RELEASE: the firmware release built in, such as V1.00)
set -uo pipefail
program=$1
version=$2
release=${3//./\\.}
failures=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Qt's own warnings stay out of the output: a run-time folder of our own.
mkdir -m 700 "$out/runtime"
export XDG_RUNTIME_DIR=$out/runtime
# With a display, the program builds its QApplication before it reads the command line.
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] || export QT_QPA_PLATFORM=offscreen

# A display number where no X server answers.
dead_display=99
while [ -e "/tmp/.X11-unix/X$dead_display" ] || [ -e "/tmp/.X$dead_display-lock" ]; do
    dead_display=$((dead_display + 1))
done

# How the program is started: "display" keeps the platform of the test run (offscreen under
# scripts/test, and where there is none), "none" takes every way to a display away, "dead" names
# an X display that does not answer (and no other way to a display).
run() {
    local display=$1
    shift
    local env_args=()
    [ "$display" = none ] && env_args=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    [ "$display" = dead ] &&
        env_args=(-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "DISPLAY=:$dead_display")
    # A program that ignores its command line opens its window and waits: the timeout ends it.
    env "${env_args[@]}" timeout 20 "$program" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
}

# check DISPLAY STATUS STDOUT-PATTERN STDERR-PATTERN ARGUMENTS...: the patterns are extended
# regular expressions over the whole output (newlines and all, less the last); an empty pattern
# means no output at all.
check() {
    local display=$1 status=$2 stdout_pattern=$3 stderr_pattern=$4
    shift 4
    run "$display" "$@"
    local got=$?
    local problems=()
    [ "$got" -eq "$status" ] || problems+=("exit status $got, expected $status")
    for stream in stdout stderr; do
        local pattern
        [ $stream = stdout ] && pattern=$stdout_pattern || pattern=$stderr_pattern
        local text
        text=$(cat "$out/$stream")
        if [ -z "$pattern" ]; then
            [ -z "$text" ] || problems+=("unexpected $stream")
        elif ! [[ $text =~ $pattern ]]; then
            problems+=("$stream does not match /$pattern/")
        fi
    done
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: [$display] $*"
    else
        failures=$((failures + 1))
        echo "FAILED: [$display] $*: ${problems[*]}"
        echo "--- stdout:"; cat "$out/stdout"
        echo "--- stderr:"; cat "$out/stderr"
    fi
}

version_text="^tarnwick-updater ${version//./\\.}
Firmware release built in: $release$"
help_text="^Usage: [^ ]*tarnwick-updater \[options\]
.*Velmor Tarnwick for Zandrel.*\($release\).*
Options:
 *-h, --help .*
 *-v, --version .*
 *--station .*
 *--records <FILE> .*
 *--demo .*"
unknown_bogus="^tarnwick-updater: Unknown option 'bogus'\.
Try 'tarnwick-updater --help' for its options\.$"

for display in display none dead; do
    check "$display" 0 "$help_text" "" --help
    check "$display" 0 "$help_text" "" -h
    check "$display" 0 "$version_text" "" --version
    check "$display" 0 "$version_text" "" -v
    check "$display" 2 "" "$unknown_bogus" --bogus
    check "$display" 2 "" "$unknown_bogus" --version --bogus
    check "$display" 2 "" "^tarnwick-updater: Unknown option 'x'\." -x
    check "$display" 2 "" "^tarnwick-updater: unexpected argument 'firmware\.bin'\." firmware.bin
    check "$display" 2 "" "^tarnwick-updater: --records goes with --station\." --records "$out/r.jsonl"
    check "$display" 2 "" "^tarnwick-updater: --demo goes with --station\." --demo
    check "$display" 2 "" "^tarnwick-updater: Missing value after '--records'\." --station --records
done
# No display and nothing to print: one line that says so, never an abort (134) or a core dump.
check none 1 "" "^tarnwick-updater: no display[^
]*$"
# A display that does not answer: one line that says so, never Qt's abort.
check dead 1 "" "^tarnwick-updater: cannot open the display \":$dead_display\"$"

if [ $failures -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
