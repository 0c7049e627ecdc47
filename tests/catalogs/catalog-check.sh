#!/usr/bin/env bash
# The catalogs in po/ are current and complete: the template is what scripts/make-pot extracts from
# the sources now; each language of po/LINGUAS translates every text of the template, none fuzzy
# (msgfmt --check --statistics), and no other; the Windows dialogs' texts, which the program looks
# up by their English wording, are among the template's texts (a push button's in the context
# "button"). The translations' format specifiers are held to the English ones where the program
# reads the catalogs (tests/LanguageTest.cpp).
# Usage: catalog-check.sh [SOURCE-DIR]
set -uo pipefail
cd "${1:-$(dirname "$0")/../..}" || exit 2
failures=0
fail() {
    failures=$((failures + 1))
    echo "FAILED: $*"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pot=po/tarnwick-updater.pot

# The template is current (its creation date aside).
scripts/make-pot "$work/current.pot" || fail "scripts/make-pot"
if diff <(grep -v '^"POT-Creation-Date:' "$pot") \
    <(grep -v '^"POT-Creation-Date:' "$work/current.pot") >"$work/diff"; then
    echo "ok: $pot is current"
else
    fail "$pot is not what the sources give: build the target tarnwick_pot, then merge it into each .po (docs/DEVELOPING.md)"
    head -30 "$work/diff"
fi

# The template's texts as "context<TAB>text" lines (the header aside).
texts() {
    msgcat --no-wrap --sort-output "$1" 2>/dev/null | awk '
        function text(line) { sub(/^[a-z]* *"/, "", line); sub(/"$/, "", line); return line }
        function done() { if (field == "msgid" && id != "") print context "\t" id; field = "" }
        /^msgctxt / { done(); context = text($0); field = "msgctxt" }
        /^msgid / { if (field != "msgctxt") context = ""; field = "msgid"; id = text($0) }
        /^"/ { if (field == "msgid") id = id text($0); else if (field == "msgctxt") context = context text($0) }
        /^msgstr/ { done(); context = "" }'
}
texts "$pot" >"$work/pot-texts"
count=$(wc -l <"$work/pot-texts")
[ "$count" -gt 0 ] || fail "no texts in $pot"

while read -r language; do
    case $language in '' | '#'*) continue ;; esac
    po=po/$language.po
    statistics=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1)
    if [ "$statistics" = "$count translated messages." ]; then
        echo "ok: $po: $statistics"
    else
        fail "$po: $statistics (the template has $count texts)"
    fi
    texts "$po" >"$work/po-texts"
    if ! cmp -s "$work/pot-texts" "$work/po-texts"; then
        fail "$po does not have the template's texts:"
        diff "$work/pot-texts" "$work/po-texts" | head -10
    fi
    if grep -q '^#~' "$po"; then fail "$po keeps obsolete texts (#~): remove them"; fi
done <po/LINGUAS

# The dialogs' texts in the Windows templates: captions, labels, group boxes, push buttons, the
# system menu's entry (the About box's text and the main caption are the program's own; a control
# with no text in its template, as the station window's, gets its text from the program).
rc=res/windows/tarnwick-updater.rc.in
while IFS=$'\t' read -r kind text; do
    [ -n "$text" ] || continue
    context=""
    [[ $kind == *PUSHBUTTON ]] && context=button
    if grep -qxF -- "$context"$'\t'"$text" "$work/pot-texts"; then
        echo "ok: $kind \"$text\" is in the catalog"
    else
        fail "$rc: $kind \"$text\" is not in the catalog${context:+ in the context $context}"
    fi
done < <(sed -nE 's/^ *(CAPTION|LTEXT|GROUPBOX|PUSHBUTTON|DEFPUSHBUTTON|IDS_[A-Z]+) +"([^"@]*)".*/\1\t\2/p' "$rc")

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
