#!/usr/bin/env bash
# The one way this project makes wine prefixes and runs wine. Sourced by the shell checks:
#
#   source scripts/lib/wine.sh
#   wine_env PREFIX                   # exports WINEPREFIX (absolute), WINEARCH=win64,
#                                     # WINEDEBUG=-all and WINEDLLOVERRIDES (no Mono or Gecko)
#   wine_prefix_make PREFIX [--udev-bus] [--unmanaged]
#                                     # a fresh prefix (PREFIX is removed first; a server still on
#                                     # it is ended), the fonts of fonts-wine in it, window frames
#                                     # drawn by wine itself; --unmanaged: windows not managed (no
#                                     # window manager on Xvfb); --udev-bus: winebus's udev bus on
#                                     # (SDL off). Ends with the server stopped. Calls wine_env.
#                                     # The first prefix of each kind is kept in
#                                     # build/wine-templates/ (made again when wine, its wine.inf
#                                     # or this file changes); later ones are copies of it.
#   wine_server_start [PREFIX]        # a persistent server and a finished wineboot, then waits
#                                     # until wine is up: a program starts and ends (limit
#                                     # WINE_START_LIMIT s, 120). Start it with DISPLAY set to the
#                                     # display that its window programs will use: its boot brings
#                                     # up a desktop process (explorer.exe /desktop) that takes the
#                                     # DISPLAY it finds, and a program that opens its first window
#                                     # on a desktop without one gets no graphics driver (wine:
#                                     # "nodrv_CreateWindow"): its dialog ends at once.
#   wine_run LIMIT PROGRAM ARGS...    # runs a Windows program under wine for at most LIMIT seconds,
#                                     # stdin from /dev/null; its exit status (124: past the limit)
#   wine_end [PREFIX]                 # ends the server and waits until it is gone (limit 30 s)
#   wine_path PATH                    # prints PATH (absolute) as a Windows program sees it, on
#                                     # wine's drive Z: (the whole file system); starts no wine
#
# A PREFIX given to wine_server_start or wine_end calls wine_env first; without one they use the
# WINEPREFIX exported. Each returns non-zero with a message on stderr when it fails.
#
# Also a command, for the Python checks and for a prefix by hand:
#   scripts/lib/wine.sh make PREFIX [--udev-bus] [--unmanaged]
#   scripts/lib/wine.sh start PREFIX
#   scripts/lib/wine.sh end PREFIX
# Run it in a session of its own (setsid) from a script that must not be stopped: wine's start-up
# signals its process group.

wine_path() {
    local path
    path=$(realpath -m "$1") || return 1
    printf 'Z:%s\n' "${path//\//\\}"
}

wine_env() {
    mkdir -p "$1" || return 1
    WINEPREFIX=$(cd "$1" && pwd) || return 1
    export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko installers: nothing here needs them, and they cannot be fetched.
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Waits up to $1 seconds for the wine server of WINEPREFIX to end.
_wine_wait_gone() {
    timeout "$1" wineserver -w 2>/dev/null && return 0
    echo "wine.sh: the wine server of $WINEPREFIX still runs $1 s after it was asked to end" >&2
    return 1
}

# `wine reg add` of one value, the key, the name, the type and the data.
_wine_reg_add() {
    wine_run 60 reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1 ||
        { echo "wine.sh: cannot set $1\\$2 in $WINEPREFIX" >&2; return 1; }
}

wine_prefix_make() {
    local prefix=$1 udev_bus=0 unmanaged=0 option
    shift
    for option in "$@"; do
        case $option in
            --udev-bus) udev_bus=1 ;;
            --unmanaged) unmanaged=1 ;;
            *) echo "wine.sh: wine_prefix_make: unknown option $option" >&2; return 2 ;;
        esac
    done
    wine_env "$prefix" || return 1
    # A server still running on a previous prefix at this path would serve the new one stale.
    wineserver -k 2>/dev/null
    _wine_wait_gone 30 || return 1
    rm -rf "$WINEPREFIX" || return 1
    # Making a prefix is most of a minute of wineboot; a copy of one made before takes a second.
    # One process makes the template of a kind, the others wait for it (a lock per kind).
    local kind templates template lock status
    kind="$(wine --version 2>/dev/null) $(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null)"
    kind="$kind $(sha1sum <"${BASH_SOURCE[0]}" | cut -c1-12) udev=$udev_bus unmanaged=$unmanaged"
    templates=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wine-templates
    template=$templates/$(echo "$kind" | sha1sum | cut -c1-12)
    mkdir -p "$templates" || return 1
    exec {lock}>"$template.lock"
    flock "$lock"
    if [ "$(cat "$template/.kind" 2>/dev/null)" != "$kind" ]; then
        rm -rf "$template" "$template.new"
        _wine_prefix_make_new "$udev_bus" "$unmanaged" &&
            cp -a "$WINEPREFIX" "$template.new" && echo "$kind" >"$template.new/.kind" &&
            mv "$template.new" "$template"
        status=$?
    else
        cp -a "$template" "$WINEPREFIX" && rm -f "$WINEPREFIX/.kind"
        status=$?
    fi
    exec {lock}>&-
    return $status
}

# Makes a new prefix at WINEPREFIX (not there yet): wine_prefix_make's, with udev_bus ($1) and
# unmanaged ($2).
_wine_prefix_make_new() {
    local udev_bus=$1 unmanaged=$2
    mkdir -p "$WINEPREFIX" || return 1
    if ! timeout 300 wineboot -u </dev/null >/dev/null 2>&1; then
        echo "wine.sh: wineboot -u did not make $WINEPREFIX" >&2
        return 1
    fi
    # Wine does not read the fonts of the fonts-wine package from its own folder: copy them, .ttf
    # and .fon both ("MS Sans Serif" is a .fon; without it dialogs fall back to a wider face).
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts" && cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$fonts/" ||
        { echo "wine.sh: cannot copy the fonts of fonts-wine (is it installed?)" >&2; return 1; }
    # No window manager on Xvfb: wine draws the window frames itself.
    _wine_reg_add 'HKCU\Software\Wine\X11 Driver' Decorated REG_SZ N || return 1
    # Not managed: a managed window that wine hides waits up to 2 s for the window manager, and a
    # modal box then returns only that late.
    if [ "$unmanaged" -eq 1 ]; then
        _wine_reg_add 'HKCU\Software\Wine\X11 Driver' Managed REG_SZ N || return 1
    fi
    # With SDL on (the default) winebus never starts its udev bus when libSDL2 is missing.
    if [ "$udev_bus" -eq 1 ]; then
        _wine_reg_add 'HKLM\System\CurrentControlSet\Services\winebus' 'Enable SDL' REG_DWORD 0 ||
            return 1
    fi
    wineserver -k 2>/dev/null
    _wine_wait_gone 30
}

wine_server_start() {
    [ $# -eq 0 ] || wine_env "$1" || return 1
    local limit=${WINE_START_LIMIT:-120} end
    end=$(($(date +%s) + limit))
    wineserver -p || { echo "wine.sh: wineserver -p failed in $WINEPREFIX" >&2; return 1; }
    if ! timeout "$limit" wineboot </dev/null >/dev/null 2>&1; then
        echo "wine.sh: wineboot did not finish within $limit s in $WINEPREFIX" >&2
        return 1
    fi
    # Up: a trivial program starts and ends.
    until wine_run 10 cmd /c exit 0 >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$end" ]; then
            echo "wine.sh: wine in $WINEPREFIX did not answer within $limit s" >&2
            return 1
        fi
        sleep 0.2
    done
}

wine_run() {
    local limit=$1
    shift
    timeout -k 5 "$limit" wine "$@" </dev/null
}

wine_end() {
    [ $# -eq 0 ] || wine_env "$1" || return 1
    [ -d "$WINEPREFIX" ] || return 0
    wineserver -k 2>/dev/null
    _wine_wait_gone 30
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    usage="usage: $0 make PREFIX [--udev-bus] [--unmanaged] | start PREFIX | end PREFIX"
    [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
    command=$1
    shift
    case $command in
        make) wine_prefix_make "$@" ;;
        start) [ $# -eq 1 ] && wine_server_start "$1" ;;
        end) [ $# -eq 1 ] && wine_end "$1" ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
fi
