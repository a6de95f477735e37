#!/usr/bin/env bash
# Makes the README's pictures of the scaled replay with ombrel-render (built first when it is missing) and
# ImageMagick: docs/sizes-256.png, the metal plate's first layer at 256 x 256, and docs/sizes-2048-crop.png, the
# top-left 512 x 512 pixels of the same layer rendered at 2048 x 2048, at 1:1 (the document's top-left 64 x 64
# pixels with the first rivet), so the detail at the new size can be seen beside the document.
#
#   scripts/size-pictures.sh [BUILD_DIR]     default build/linux
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/linux}
source "$root/scripts/native-tool.sh"
tool=$(native_tool "$build" ombrel-render)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$root/samples/metal-plate.vex
"$tool" "$sample" -o "$work/256" --layer 1
"$tool" "$sample" -o "$work/2048" --layer 1 --size 2048
cp "$work/256/layer1.png" "$root/docs/sizes-256.png"
convert "$work/2048/layer1.png" -crop 512x512+0+0 +repage -strip "$root/docs/sizes-2048-crop.png"
echo "wrote docs/sizes-256.png and docs/sizes-2048-crop.png"
