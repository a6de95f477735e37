#!/usr/bin/env bash
# Writes a PNG of Ombrel's main window with the Hue/Saturation dialog beside it: starts the program under Wine in a
# virtual desktop on a private Xvfb display, opens the dialog with Ctrl+U, types a Hue (layer 1 shows the live
# preview), drags the dialog by its caption to the right of the layers, photographs the desktop and trims it.
#   scripts/screenshot.sh [--no-dialog] [document.vex] [output.png]
# Defaults: the sample document tests/windows/data/showcase.vex and the output docs/screenshot.png. --no-dialog
# photographs the main window alone.
# Needs: wine64, xvfb (Xvfb), imagemagick (import, convert), xdotool; a built build/windows/editor/ombrel.exe.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/env.sh"

dialog=1
if [ "${1:-}" = "--no-dialog" ]; then
  dialog=0
  shift
fi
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

# Waits until the desktop shows more than its background and has stopped changing.
settle() {
  local previous= sum
  for _ in $(seq 120); do
    sleep 0.5
    sum=$(import -display "$display" -window root rgb:- 2>/dev/null | md5sum | cut -d' ' -f1) || continue
    if [ -n "$previous" ] && [ "$sum" = "$previous" ] &&
       [ "$(import -display "$display" -window root -format '%k' info:- 2>/dev/null)" -gt 8 ]; then
      break
    fi
    previous=$sum
  done
  sleep 1
}
settle
if [ $dialog = 1 ]; then
  # The main window's place (everything but the desktop's background colour) before the dialog opens.
  read -r width height left top < <(import -display "$display" -window root -trim -format '%w %h %X %Y\n' info:- |
                                      tr -d '+' | head -n 1)
  xdotool windowfocus --sync "$(xdotool search --name "$desktop" | head -n 1)" 2>/dev/null || true
  xdotool key ctrl+u
  settle
  # Tab past OK, Cancel, "Preview" and the Edit box to Hue; the live preview follows 200 ms later.
  xdotool key Tab Tab Tab Tab
  xdotool type --delay 50 120
  settle
  # The dialog is centred on the main window; its caption is about 12 pixels below its top, its window
  # 200 + 6 pixels wide and its client area 262 high (one choice box, three slide bars) plus about 30 of frame.
  centre_x=$((left + width / 2))
  caption_y=$((top + height / 2 - (262 + 30) / 2 + 12))
  to_x=$((left + width + 8 + 103))
  xdotool mousemove "$centre_x" "$caption_y" mousedown 1
  sleep 0.3
  xdotool mousemove $(((centre_x + to_x) / 2)) "$caption_y"
  sleep 0.3
  xdotool mousemove "$to_x" "$caption_y"
  sleep 0.3
  xdotool mouseup 1
  xdotool mousemove 1020 760
  settle
fi
import -display "$display" -window root "$output.full.png"
convert "$output.full.png" -trim +repage "$output"
rm -f "$output.full.png"
# End the program: closing its virtual desktop ends everything started in it.
wineserver_pids=$(pgrep -P "$wine_pid" || true)
kill "$wine_pid" 2>/dev/null || true
echo "$output"
