#!/usr/bin/env bash
# Renders the program's icon from tarnwick-updater.svg into the hicolor PNGs and the Windows .ico.
# The outputs are committed, so building never needs this; run it again after changing the SVG.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")"

for tool in rsvg-convert icotool; do
    command -v "$tool" >/dev/null || { echo "render-icons: $tool is missing (apt-get install librsvg2-bin icoutils)" >&2; exit 1; }
done

# The hicolor theme's sizes, installed on Linux.
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    dir="hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio tarnwick-updater.svg \
        --output "$dir/tarnwick-updater.png"
done

# The .ico: the sizes Windows loads at 100, 125, 150, 200 and 250 % display scale (small icon 16,
# 20, 24, 32, 40 px; large icon 32, 40, 48, 64 px) and bigger ones for Explorer. 20 and 40 are not
# hicolor sizes, so they are made here only. Up to 128 as bitmaps, 256 stored as PNG (as Windows
# expects for that size).
ico_sizes=(16 20 24 32 40 48 64 128)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in "${ico_sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio tarnwick-updater.svg \
        --output "$work/$size.png"
    pngs+=("$work/$size.png")
done
icotool --create --output tarnwick-updater.ico "${pngs[@]}" --raw=hicolor/256x256/apps/tarnwick-updater.png
echo "render-icons: wrote ${#sizes[@]} PNGs and tarnwick-updater.ico in $((${#ico_sizes[@]} + 1)) sizes"
