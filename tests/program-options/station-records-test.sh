#!/usr/bin/env bash
# Runs tarnwick-updater --station --demo offscreen and kills it (SIGKILL) while results come in,
# three times over one records file, then checks the file: every result recorded before the kill
# is a whole line of its own, and no line is cut or runs into the next one.
# Usage: station-records-test.sh PROGRAM
set -uo pipefail
program=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -m 700 "$out/runtime"
export XDG_RUNTIME_DIR=$out/runtime QT_QPA_PLATFORM=offscreen
records=$out/records.jsonl
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
lines() {
    if [ -f "$records" ]; then wc -l <"$records"; else echo 0; fi
}

for round in 1 2 3; do
    before=$(lines)
    "$program" --station --demo --records "$records" >"$out/log" 2>&1 &
    pid=$!
    # Until one more result is recorded, then a moment more, while the next ones are under way.
    for _ in $(seq 300); do
        [ "$(lines)" -gt "$before" ] && break
        sleep 0.1
    done
    sleep "0.$((RANDOM % 9 + 1))"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    if [ "$(lines)" -gt "$before" ]; then
        echo "ok: round $round, $(($(lines) - before)) record(s)"
    else
        fail "round $round: no record within 30 s"
        cat "$out/log"
    fi
done

result='^\{"event":"result","path":"[^"]*","ok":(true|false),"code":[0-9]+,"message":.*,"seconds":[0-9]+\.[0-9]{3}\}$'
number=0
while IFS= read -r line; do
    number=$((number + 1))
    [[ $line =~ $result ]] || fail "line $number is no whole result: $line"
    [[ $line == *'}{'* || $line == *'"event"'*'"event"'* ]] && fail "line $number holds two: $line"
done <"$records"
[ -z "$(tail -c 1 "$records")" ] || fail "the file does not end with a line break"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all $number records whole"
