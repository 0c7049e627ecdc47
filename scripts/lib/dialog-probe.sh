# shellcheck shell=bash
# Driving the Windows dialog under wine from outside, as a user would, for scripts/windows/gui-check
# and tests/e2e/windows-scenarios: tarnwick-dialog-probe.exe (tests/windows, a target of the
# windows preset) reads the dialog and its boxes; xdotool moves the mouse and clicks.
#
#   probe_use EXE LOG    # the probe to run, and the file its error output is added to
#   probe ARGUMENT...    # runs the probe under wine; its output without CRs, its exit status
#   click X Y            # a click as a user's: move there, rest a moment, press and release;
#                        # also "X Y" as one word (the probe's answers are passed unquoted)

probe_use() {
    probe_exe=$1
    probe_log=$2
}

probe() {
    wine "$probe_exe" "$@" </dev/null 2>>"$probe_log" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

# shellcheck disable=SC2048,SC2086 # "X Y" as one word is split on purpose
click() {
    set -- $*
    [ $# -eq 2 ] || return 1
    xdotool mousemove "$1" "$2"
    sleep 0.3
    xdotool click 1
}
