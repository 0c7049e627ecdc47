#!/usr/bin/env bash
# Runs both programs (tarnwick-updater and tarnwick-updater-cli) in several languages, as the
# environment names them: English, byte for byte, under C, C.UTF-8, en_US.UTF-8, a language without
# a catalog and LANGUAGE with a C locale; German, Japanese and French where the environment asks
# for them, with the numbers filled in. No locale needs to be installed.
# Usage: program-languages-test.sh PROGRAM CLI RELEASE (RELEASE: such as V1.00)
set -uo pipefail
program=$1
cli=$2
release=$3
failures=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -m 700 "$out/runtime"
export XDG_RUNTIME_DIR=$out/runtime
export QT_QPA_PLATFORM=offscreen

# Each command line whose output is compared, as "PROGRAM ARGUMENTS...".
commands=(
    "$program --help" "$program --version" "$program --bogus" "$program firmware.bin"
    "$cli --help" "$cli update --help" "$cli watch --help" "$cli --version" "$cli list"
    "$cli update --device /no/such/node" "$cli bogus" "$cli update --device x --all"
    "$cli watch --count 0"
)

# run NAME ENV... : every command with the environment's language variables replaced by ENV;
# each command's status, stdout and stderr into $out/NAME. Started in the background, at most four
# per processor at once: a program is mostly idle here (under ThreadSanitizer each one waits a
# second at its exit, for threads that would race with it).
run() {
    local name=$1
    shift
    while [ "$(jobs -rp | wc -l)" -ge "$((4 * $(nproc)))" ]; do wait -n; done
    run_now "$name" "$@" &
}
run_now() {
    local name=$1 command
    shift
    : >"$out/$name"
    for command in "${commands[@]}"; do
        # shellcheck disable=SC2086 # the command, split into words
        env -u LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES "$@" timeout 20 $command \
            >"$out/$name.stdout" 2>"$out/$name.stderr" </dev/null
        { echo "== $command: $?"; cat "$out/$name.stdout"; echo "-- stderr"; cat "$out/$name.stderr"; } >>"$out/$name"
    done
}

fail() {
    failures=$((failures + 1))
    echo "FAILED: $*"
}

environments=("LANG=C.UTF-8" "LANG=en_US.UTF-8" "LANG=nl_NL.UTF-8" "LC_ALL=POSIX"
    "LANG=C LANGUAGE=de" "LANG=en_GB.UTF-8 LANGUAGE=en:de" "")
run english LANG=C
for i in "${!environments[@]}"; do
    # shellcheck disable=SC2086 # the variables, split into words
    run "other$i" ${environments[$i]}
done
run german LANG=de_DE.UTF-8
run japanese LANG=ja_JP.UTF-8
# LANGUAGE before the locale; LC_ALL before LANG.
run french LANG=de_DE.UTF-8 LANGUAGE=fr
run spanish LANG=de_DE.UTF-8 LC_ALL=es_ES.UTF-8
wait

for i in "${!environments[@]}"; do
    if cmp -s "$out/english" "$out/other$i"; then
        echo "ok: English under '${environments[$i]}'"
    else
        fail "not today's English under '${environments[$i]}':"
        diff "$out/english" "$out/other$i" | head -20
    fi
done

# contains NAME TEXT...: each text is in what the runs of NAME printed.
contains() {
    local name=$1 text
    shift
    for text in "$@"; do
        if grep -qF -- "$text" "$out/$name"; then
            echo "ok: $name has '$text'"
        else
            fail "$name lacks '$text'"
        fi
    done
}

contains german "Kein Zubehör gefunden" "Kein Zubehör unter /no/such/node gefunden" \
    "Aufruf: tarnwick-updater-cli [OPTIONEN] UNTERBEFEHL" "Eingebautes Release $release" \
    "Bringt die Firmware des USB-Zubehörs" "Eingebautes Firmware-Release: $release" \
    "unerwartetes Argument 'firmware.bin'." "Die Optionen zeigt 'tarnwick-updater --help'." \
    "Ein Unterbefehl ist erforderlich" "--device schließt --all aus" \
    "--count: Wert 0 liegt nicht im Bereich 1 bis 1000000000" \
    "Mit --help erhalten Sie weitere Informationen."
contains japanese "アクセサリが見つかりません" "使い方: tarnwick-updater-cli [オプション] サブコマンド" \
    "内蔵リリース $release"
contains french "Aucun accessoire trouvé" "Met le micrologiciel"
contains spanish "No se encontró ningún accesorio"
# Qt's own words come from Qt's catalogs, where the system has them.
if [ -f /usr/share/qt6/translations/qtbase_de.qm ]; then
    contains german "Optionen:"
fi

# The exit codes are the same in every language.
for name in german japanese french spanish; do
    if diff <(grep '^== ' "$out/english") <(grep '^== ' "$out/$name") >/dev/null; then
        echo "ok: $name ends each command as English does"
    else
        fail "$name ends a command otherwise than English:"
        diff <(grep '^== ' "$out/english") <(grep '^== ' "$out/$name")
    fi
done

if [ $failures -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
