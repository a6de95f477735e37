#!/usr/bin/env bash
# Makes the README's pictures of seeds and normal maps with ombrel-render (built first when it is missing) and
# ImageMagick: docs/variations.png, the first row of a sheet of marble's variations, and docs/normal-map.png, the
# metal plate's first layer beside its normal map.
#
#   scripts/seed-pictures.sh [BUILD_DIR]     default build/linux
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/linux}
source "$root/scripts/native-tool.sh"
tool=$(native_tool "$build" ombrel-render)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Sixteen variations make a sheet of four columns; its first row shows seeds 0 to 3.
"$tool" "$root/samples/marble.vex" --variations 16 --sheet "$work/sheet.png"
row_height=$((256 + 18 + 2))
convert "$work/sheet.png" -crop "x${row_height}+0+0" +repage "$root/docs/variations.png"
"$tool" "$root/samples/metal-plate.vex" -o "$work/plate" --layer 1 --normal 1
convert "$work/plate/layer1.png" "$work/plate/normal1.png" +append "$root/docs/normal-map.png"
echo "wrote docs/variations.png and docs/normal-map.png"
