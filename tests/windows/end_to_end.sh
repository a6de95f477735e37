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
render=$2
work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/env.sh"
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
fail() { echo "end_to_end: FAILED: $*" >&2; exit 1; }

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
for name in expected_saved inverted; do
  mkdir -p "$work/$name"
  wine "$render" "$(winepath -w "$work/$name.vex")" -o "$(winepath -w "$work/$name")" --format raw \
    >"$work/render.log" 2>&1 || fail "ombrel-render failed on $name.vex"
done
# The views as the screen must show them: R G B per pixel, top row first.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def view(layer_path, out_path):
    words = struct.unpack("<65536I", open(layer_path, "rb").read())
    out = bytearray()
    for y in range(256):
        for x in range(256):
            p = words[y * 256 + x]
            a = p >> 24
            b = 255 if ((x >> 3) + (y >> 3)) % 2 == 0 else 192
            for shift in (16, 8, 0):
                out.append((((p >> shift) & 0xFF) * a + b * (255 - a)) >> 8)
    open(out_path, "wb").write(out)
for i in range(1, 7):
    view(f"{work}/expected_saved/layer{i}.raw", f"{work}/view{i}.rgb")
view(f"{work}/inverted/layer1.raw", f"{work}/view1_inverted.rgb")
PY

display=
for n in $(seq 241 299); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

wine explorer "/desktop=OmbrelE2E$$,1024x768" "$exe" "$(winepath -w "$work/doc.vex")" >"$work/wine.log" 2>&1 &
program=$!

shot() {  # shot NAME: waits until the screen stops changing, then writes NAME.rgb (1024 x 768, R G B)
  local previous= sum
  for _ in $(seq 120); do
    sleep 0.5
    sum=$(import -window root rgb:- 2>/dev/null | md5sum | cut -d' ' -f1)
    # Stable across two looks, and more than the few colours of an empty desktop.
    if [ -n "$previous" ] && [ "$sum" = "$previous" ] &&
       [ "$(import -window root -format '%k' info:- 2>/dev/null || echo 0)" -gt 8 ]; then
      break
    fi
    previous=$sum
  done
  import -window root "$work/$1.png"
  convert "$work/$1.png" -depth 8 "rgb:$work/$1.rgb"
}

check() {  # check SHOT VIEW1 ... VIEW6: each expected view must appear exactly once, in a 3 x 2 grid
  python3 - "$work" "$@" <<'PY'
import sys
work, shot, views = sys.argv[1], sys.argv[2], sys.argv[3:]
W, H = 1024, 768
screen = open(f"{work}/{shot}.rgb", "rb").read()
rows = [screen[y * W * 3:(y + 1) * W * 3] for y in range(H)]
places = []
for name in views:
    view = open(f"{work}/{name}.rgb", "rb").read()
    first = view[:256 * 3]
    found = []
    for y in range(H - 255):
        start = 0
        while True:
            x3 = rows[y].find(first, start)
            if x3 < 0:
                break
            start = x3 + 1
            if x3 % 3:
                continue
            x = x3 // 3
            if all(rows[y + k][x3:x3 + 768] == view[k * 768:(k + 1) * 768] for k in range(256)):
                found.append((x, y))
    if len(found) != 1:
        sys.exit(f"{shot}: {name} found {len(found)} times")
    places.append(found[0])
x0, y0 = places[0]
dx, dy = places[1][0] - x0, places[3][1] - y0
for i, (x, y) in enumerate(places):
    if (x, y) != (x0 + (i % 3) * dx, y0 + (i // 3) * dy):
        sys.exit(f"{shot}: views are not in a 3 x 2 grid: {places}")
print(f"{shot}: six views found at {places}")
PY
}

shot start
check start view1 view2 view3 view4 view5 view6 || fail "the views do not show the document's layers"

# Keys go to the desktop window, which passes them to the program's focused window (Layer 1's view).
desktop=$(xdotool search --name "OmbrelE2E$$" | head -n 1)
[ -n "$desktop" ] && xdotool windowfocus --sync "$desktop" 2>/dev/null
xdotool key ctrl+i
shot inverted
check inverted view1_inverted view2 view3 view4 view5 view6 || fail "Ctrl+I did not invert layer 1"
xdotool key ctrl+z
shot undone
check undone view1 view2 view3 view4 view5 view6 || fail "Ctrl+Z did not restore layer 1"
xdotool key ctrl+s
for _ in $(seq 40); do
  cmp -s "$work/doc.vex" "$work/expected_saved.vex" && break
  sleep 0.25
done
cmp "$work/doc.vex" "$work/expected_saved.vex" || fail "Ctrl+S did not write the document as expected"

# The document is saved, so closing asks nothing and the program ends.
xdotool key alt+F4
for _ in $(seq 40); do kill -0 "$program" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$program" 2>/dev/null; then fail "the program did not end after Alt+F4"; fi
program=
echo "end_to_end: passed"
