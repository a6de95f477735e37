#!/usr/bin/env bash
# End-to-end test of ombrel.exe under Wine: the program opens the sample document (tests/windows/data/showcase.vex,
# with opaque and transparent layers) named on its command line in a Wine virtual desktop on a private Xvfb display.
# A screenshot must show the six views exactly as ombrel-render computes the layers, composited over the 8 x 8
# checkerboard as the layer views do (each channel (c * a + b * (255 - a)) >> 8, b = 255 or 192), here recomputed
# independently. Ctrl+I must invert layer 1 on screen (ombrel-render of the document with Invert appended), Ctrl+Z
# restore it, and Ctrl+S save the document back as "vex02" with its final 0 byte.
#   end_to_end.sh <ombrel.exe> <ombrel-render.exe> <work folder>
set -uo pipefail
exe=$1
render_exe=$2
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e_common.sh"
e2e_init "$3"

sample=$here/data/showcase.vex
# The document as opened: the old magic and a final byte other than 0, both of which saving must normalise; the
# same records with Invert of layer 1 appended; and the file saving after Invert and Undo must write.
python3 - "$sample" "$work" <<'PY'
import sys
sample, work = sys.argv[1], sys.argv[2]
data = open(sample, "rb").read()
assert data[:5] == b"vex02" and data[-1] == 0
open(f"{work}/expected_saved.vex", "wb").write(data)
opened = bytearray(data)
opened[0:5] = b"vex01"
opened[-1] = 0x55
open(f"{work}/doc.vex", "wb").write(opened)
open(f"{work}/inverted.vex", "wb").write(data[:-1] + bytes([24, 0, 0]))
PY
render expected_saved
render inverted
# The views as the screen must show them.
for i in 1 2 3 4 5 6; do picture "$work/expected_saved/layer$i.raw" "$work/view$i.rgb" 256; done
picture "$work/inverted/layer1.raw" "$work/view1_inverted.rgb" 256

e2e_start "$exe" "$(winepath -w "$work/doc.vex")"
shot start
grid start view1 view2 view3 view4 view5 view6 || fail "the views do not show the document's layers"

# Keys go to the desktop window, which passes them to the program's focused window (Layer 1's view).
e2e_focus
xdotool key ctrl+i
shot inverted
grid inverted view1_inverted view2 view3 view4 view5 view6 || fail "Ctrl+I did not invert layer 1"
xdotool key ctrl+z
shot undone
grid undone view1 view2 view3 view4 view5 view6 || fail "Ctrl+Z did not restore layer 1"
xdotool key ctrl+s
saved_is expected_saved || fail "Ctrl+S did not write the document as expected"

# The document is saved, so closing asks nothing and the program ends.
xdotool key alt+F4
e2e_ended "the program did not end after Alt+F4"
echo "end_to_end: passed"
