#!/usr/bin/env bash
# Renders the PNG icons from the SVG drawing with rsvg-convert (librsvg2-bin): the hicolor sizes
# and resources/icon.png, the window icon. Run it after changing the drawing and commit the
# PNGs. With --check, renders into a temporary folder and fails when a committed PNG differs.
set -euo pipefail
cd "$(dirname "$0")/.."
icons=resources/icons/hicolor
svg=$icons/scalable/apps/app.zelvo.VideoDownloader.svg
sizes=(16 24 32 48 64 128 256 512)

render_into() { # <root folder>
    local size
    for size in "${sizes[@]}"; do
        mkdir -p "$1/$icons/${size}x${size}/apps"
        rsvg-convert -w "$size" -h "$size" "$svg" -o "$1/$icons/${size}x${size}/apps/app.zelvo.VideoDownloader.png"
    done
    cp "$1/$icons/256x256/apps/app.zelvo.VideoDownloader.png" "$1/resources/icon.png"
}

if [ "${1:-}" = "--check" ]; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    render_into "$out"
    status=0
    for png in "$out"/resources/icon.png "$out"/$icons/*/apps/*.png; do
        committed=${png#"$out"/}
        cmp -s "$png" "$committed" || { echo "$committed is not a rendering of $svg; run scripts/render-icons.sh" >&2; status=1; }
    done
    exit $status
fi
render_into .
