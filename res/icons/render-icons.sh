#!/usr/bin/env bash
# Renders the program's icon from tarnwick-updater.svg into the hicolor PNGs and the Windows .ico.
# The outputs are committed, so building never needs this; run it again after changing the SVG.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
cd "$(dirname "$0")"

for tool in rsvg-convert icotool; do
    command -v "$tool" >/dev/null || { echo "render-icons: $tool is missing (apt-get install librsvg2-bin icoutils)" >&2; exit 1; }
done

sizes=(16 24 32 48 64 128 256)
pngs=()
for size in "${sizes[@]}"; do
    dir="hicolor/${size}x${size}/apps"
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio tarnwick-updater.svg \
        --output "$dir/tarnwick-updater.png"
    pngs+=("$dir/tarnwick-updater.png")
done

# Sizes up to 128 as bitmaps, 256 stored as PNG (as Windows expects for that size).
icotool --create --output tarnwick-updater.ico "${pngs[@]:0:6}" --raw="${pngs[6]}"
echo "render-icons: wrote ${#pngs[@]} PNGs and tarnwick-updater.ico"
