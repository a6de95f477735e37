#!/usr/bin/env bash
# Writes a PNG of Ombrel's main window: starts the program under Wine in a virtual desktop on a private Xvfb display,
# waits for it to draw, photographs the desktop and trims it to the window.
#   scripts/screenshot.sh [document.vex] [output.png]
# Defaults: the sample document tests/windows/data/showcase.vex and the output docs/screenshot.png.
# Needs: wine64, xvfb (Xvfb), imagemagick (import, convert), xdotool; a built build/windows/editor/ombrel.exe.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/env.sh"

document=${1:-$root/tests/windows/data/showcase.vex}
output=${2:-$root/docs/screenshot.png}
exe=${OMBREL_EXE:-$root/build/windows/editor/ombrel.exe}
[ -x "$exe" ] || { echo "screenshot: $exe is missing; build it first (scripts/run.sh builds it)" >&2; exit 1; }
mkdir -p "$(dirname "$output")"

# A free display number for our own Xvfb.
display=
for n in $(seq 91 140); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "screenshot: no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wine_pid=
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

args=()
if [ -n "$document" ]; then args+=("$(winepath -w "$(readlink -f "$document")" 2>/dev/null)"); fi
desktop="OmbrelShot$$"
wine explorer "/desktop=$desktop,1024x768" "$exe" "${args[@]}" >/dev/null 2>&1 &
wine_pid=$!

# Wait until the desktop shows more than its background and has stopped changing.
previous=
for _ in $(seq 120); do
  sleep 0.5
  sum=$(import -display "$display" -window root rgb:- 2>/dev/null | md5sum | cut -d' ' -f1) || continue
  if [ -n "$previous" ] && [ "$sum" = "$previous" ] && [ "$(import -display "$display" -window root -format '%k' info:- 2>/dev/null)" -gt 8 ]; then
    break
  fi
  previous=$sum
done
sleep 1
import -display "$display" -window root "$output.full.png"
convert "$output.full.png" -trim +repage "$output"
rm -f "$output.full.png"
# End the program: closing its virtual desktop ends everything started in it.
wineserver_pids=$(pgrep -P "$wine_pid" || true)
kill "$wine_pid" 2>/dev/null || true
echo "$output"
