#!/usr/bin/env bash
# End-to-end test of Import Layer and Export Layer on ombrel.exe under Wine, driven by key presses alone in a Wine
# virtual desktop on a private Xvfb display: File > Import Layer..., the picture's path typed into the open dialog,
# then File > Export Layer... with a name typed without extension. The picture is 512 x 256 with alpha below 0xFC
# in places, so the import stretches it (each stored pixel the mean of two neighbours across, rounded down, per
# channel) and the export keeps alpha. ImageMagick reads the exported PNG back; its RGBA bytes must equal that
# stretch computed here, and the layer view on screen must show it composited over the checkerboard.
#   import_export_end_to_end.sh <ombrel.exe> <work folder>
set -uo pipefail
exe=$1
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e_common.sh"
e2e_init "$2"

# The picture (8-bit RGBA PNG written here with zlib), the expected layer (RGBA, rows top first) and the expected
# view of it (RGB over the 8 x 8 checkerboard, as the layer views draw it).
python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
W, H = 512, 256
def pixel(x, y):
    return ((x * 3) & 0xFF, y, (x ^ y) & 0xFF, 255 - (x % 97))  # R, G, B, A; alpha down to 159
raw = bytearray()
for y in range(H):
    raw.append(0)
    for x in range(W):
        raw.extend(pixel(x, y))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
open(f"{work}/picture.png", "wb").write(png)
layer, view = bytearray(), bytearray()
for y in range(256):
    for x in range(256):
        p = [(a + b) // 2 for a, b in zip(pixel(2 * x, y), pixel(2 * x + 1, y))]
        layer.extend(p)
        back = 255 if ((x >> 3) + (y >> 3)) % 2 == 0 else 192
        view.extend((c * p[3] + back * (255 - p[3])) >> 8 for c in p[:3])
open(f"{work}/expected.rgba", "wb").write(layer)
open(f"{work}/view.rgb", "wb").write(view)
PY

e2e_start "$exe"
start=$(settle) || fail "the program did not show its window"
e2e_focus

# File > Import Layer...: the open dialog takes the typed path. Each step waits for a screen unlike the ones
# before it, so that a menu still open or a dialog not yet shown is never taken for the next state.
xdotool key alt+f
menu=$(settle "$start") || fail "Alt+F did not open the File menu"
xdotool key i
dialog=$(settle "$start" "$menu") || fail "Import Layer did not open a dialog"
import -window root "$work/open_dialog.png"
xdotool type --delay 20 "$(winepath -w "$work/picture.png")"
xdotool key Return
imported=$(settle "$start" "$menu" "$dialog") || fail "the screen did not change after the import"
snap imported
once imported view || fail "the layer view does not show the stretched picture"

# File > Export Layer...: a name without extension is written as PNG.
xdotool key alt+f
menu=$(settle "$imported") || fail "Alt+F did not open the File menu"
xdotool key e
settle "$imported" "$menu" >/dev/null || fail "Export Layer did not open a dialog"
xdotool type --delay 20 "$(winepath -w "$work/exported")"
xdotool key Return
written exported.png 30
[ "$(identify -format '%w x %h %[channels]' "$work/exported.png")" = "256 x 256 srgba" ] ||
  fail "exported.png is $(identify -format '%w x %h %[channels]' "$work/exported.png"), not 256 x 256 with alpha"
convert "$work/exported.png" -depth 8 "rgba:$work/exported.rgba"
cmp -s "$work/exported.rgba" "$work/expected.rgba" || fail "the exported pixels differ from the stretched picture"
convert -size 256x256 -depth 8 "rgba:$work/expected.rgba" "$work/expected.png"
differing=$(compare -metric AE "$work/exported.png" "$work/expected.png" null: 2>&1)
[ "$differing" = 0 ] || fail "compare counts $differing differing pixels"

# The import changed the document: closing asks, and No ends the program without saving.
xdotool key alt+F4
sleep 1
xdotool key n
e2e_ended "the program did not end"
echo "import_export_end_to_end: passed"
