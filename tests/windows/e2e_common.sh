# Sourced by the end-to-end tests of ombrel.exe: a private Xvfb display with a Wine virtual desktop, screenshots
# taken once the screen is still, documents rendered by ombrel-render, and the pictures the screen must show.
#   e2e_init WORK           the work folder (emptied); defines fail
#   e2e_display             a private Xvfb display (DISPLAY), ended on exit with the program e2e_start started
#   e2e_start EXE [ARGS]    e2e_display, then EXE in a virtual desktop of 1024 x 768 named $desktop_name
#   e2e_focus               gives the keyboard to the virtual desktop, which passes keys to the program's focus
#   e2e_ended MESSAGE       waits for the program to end; fails with MESSAGE when it does not
#   settle [SUM ...]        waits until the screen differs from every SUM and stays still; prints its checksum
#   snap NAME               writes the screen as NAME.png and NAME.rgb (1024 x 768, R G B)
#   shot NAME               waits until the screen stops changing, then snaps NAME
#   saved_is NAME           waits for the program to write doc.vex equal to NAME.vex
#   render NAME [--size 64] renders WORK/NAME.vex into WORK/NAME/layerN.raw
#   picture RAW OUT SIZE    a SIZE x SIZE layer composited over the checkerboard as the views show it (R G B rows)
#   grid SHOT V1 ... V6     each view once on the screen, in a 3 x 2 grid
#   once SHOT P1 ...        each picture once on the screen; prints "NAME X Y" for each
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/env.sh"

fail() { echo "$(basename "$0"): FAILED: $*" >&2; exit 1; }

e2e_init() {
  work=$1
  rm -rf "$work" && mkdir -p "$work"
  work=$(cd "$work" && pwd)
  cat >"$work/pictures.py" <<'PY'
import struct, sys

W, H = 1024, 768

def picture(raw, out, size):
    size = int(size)
    words = struct.unpack("<%dI" % (size * size), open(raw, "rb").read())
    data = bytearray()
    for y in range(size):
        for x in range(size):
            p = words[y * size + x]
            a = p >> 24
            b = 255 if ((x >> 3) + (y >> 3)) % 2 == 0 else 192
            for shift in (16, 8, 0):
                data.append((((p >> shift) & 0xFF) * a + b * (255 - a)) >> 8)
    open(out, "wb").write(data)

def places(screen, view):
    size = int((len(view) // 3) ** 0.5)
    rows = [screen[y * W * 3:(y + 1) * W * 3] for y in range(H)]
    line = size * 3
    first = view[:line]
    found = []
    for y in range(H - size + 1):
        start = 0
        while True:
            x3 = rows[y].find(first, start)
            if x3 < 0:
                break
            start = x3 + 1
            if x3 % 3:
                continue
            if all(rows[y + k][x3:x3 + line] == view[k * line:(k + 1) * line] for k in range(size)):
                found.append((x3 // 3, y))
    return found

def once(work, shot, names):
    screen = open(f"{work}/{shot}.rgb", "rb").read()
    result = []
    for name in names:
        found = places(screen, open(f"{work}/{name}.rgb", "rb").read())
        if len(found) != 1:
            sys.exit(f"{shot}: {name} found {len(found)} times")
        result.append(found[0])
        print(name, *found[0])
    return result

def grid(work, shot, names):
    spots = once(work, shot, names)
    x0, y0 = spots[0]
    dx, dy = spots[1][0] - x0, spots[3][1] - y0
    for i, (x, y) in enumerate(spots):
        if (x, y) != (x0 + (i % 3) * dx, y0 + (i // 3) * dy):
            sys.exit(f"{shot}: views are not in a 3 x 2 grid: {spots}")

command = sys.argv[1]
if command == "picture":
    picture(*sys.argv[2:5])
elif command == "once":
    once(sys.argv[2], sys.argv[3], sys.argv[4:])
elif command == "grid":
    grid(sys.argv[2], sys.argv[3], sys.argv[4:])
PY
}

# The server picks a free display number itself and writes it once it accepts connections, so that runs at the
# same time never race for one number.
e2e_display() {
  program=
  exec 7>"$work/display"
  Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  exec 7>&-
  trap '[ -n "$program" ] && kill "$program" 2>/dev/null; kill "$xvfb" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(head -n 1 "$work/display")
}

e2e_start() {
  e2e_display
  desktop_name="OmbrelE2E$$"
  wine explorer "/desktop=$desktop_name,1024x768" "$@" >"$work/wine.log" 2>&1 &
  program=$!
}

e2e_focus() {
  local desktop
  desktop=$(xdotool search --name "$desktop_name" | head -n 1)
  [ -n "$desktop" ] && xdotool windowfocus --sync "$desktop" 2>/dev/null
}

e2e_ended() {
  for _ in $(seq 40); do kill -0 "$program" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$program" 2>/dev/null; then fail "$1"; fi
  program=
}

screen_sum() { import -window root rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

settle() {
  local previous= sum avoid ok
  for _ in $(seq 120); do
    sleep 0.5
    sum=$(screen_sum)
    ok=1
    for avoid in "$@"; do [ "$sum" = "$avoid" ] && ok=; done
    # Stable across two looks, and more than the few colours of an empty desktop.
    if [ -n "$ok" ] && [ "$sum" = "$previous" ] &&
       [ "$(import -window root -format '%k' info:- 2>/dev/null || echo 0)" -gt 8 ]; then
      echo "$sum"
      return 0
    fi
    previous=$sum
  done
  return 1
}

snap() {
  import -window root "$work/$1.png"
  convert "$work/$1.png" -depth 8 "rgb:$work/$1.rgb"
}

# A screen that never settles is still taken: the comparison that follows names what is wrong.
shot() {
  settle >/dev/null
  snap "$1"
}

# Waits up to SECONDS for the program to write FILE in the work folder, then a second more for the writing to end.
written() {
  local file=$1 seconds=$2
  for _ in $(seq $((seconds * 2))); do
    [ -s "$work/$file" ] && break
    sleep 0.5
  done
  [ -s "$work/$file" ] || fail "no $file was written"
  sleep 1
}

saved_is() {
  for _ in $(seq 40); do
    cmp -s "$work/doc.vex" "$work/$1.vex" && return 0
    sleep 0.25
  done
  cmp "$work/doc.vex" "$work/$1.vex"
}

render() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  wine "$render_exe" "$(winepath -w "$work/$name.vex")" -o "$(winepath -w "$work/$name")" --format raw "$@" \
    >"$work/render.log" 2>&1 || fail "ombrel-render failed on $name.vex"
}

picture() { python3 "$work/pictures.py" picture "$@"; }
grid() { python3 "$work/pictures.py" grid "$work" "$@"; }
once() { python3 "$work/pictures.py" once "$work" "$@"; }

# documents: name, base document, then records appended to it (as Python byte lists)
derive() {
  python3 - "$work" "$@" <<'PY'
import sys
work, name, base, *records = sys.argv[1:]
data = open(f"{work}/{base}.vex", "rb").read()
body = data[5:-1]
for r in records:
    body += bytes(eval(r))
open(f"{work}/{name}.vex", "wb").write(b"vex02" + body + b"\0")
PY
}
# A document whose layer 1 is the picture of a rendered layer (Import), followed by records.
imported() {
  python3 - "$work" "$@" <<'PY'
import sys
work, name, raw, *records = sys.argv[1:]
body = bytes([52, 0]) + open(f"{work}/{raw}", "rb").read()
for r in records:
    body += bytes(eval(r))
open(f"{work}/{name}.vex", "wb").write(b"vex02" + body + b"\0")
PY
}
