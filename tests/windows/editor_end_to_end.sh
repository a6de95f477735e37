#!/usr/bin/env bash
# End-to-end test of the editor's mouse and keyboard on ombrel.exe under Wine, with real xdotool events in a Wine
# virtual desktop on a private Xvfb display and the sample document tests/windows/data/showcase.vex:
# - A press on Layer 3's caption, dragged as if to move the view: layer 3 becomes current (its caption is drawn
#   active, layer 1's inactive), no view moves, and Ctrl+I inverts layer 3.
# - Hue/Saturation's slide bars from the keyboard: Tab reaches the Hue bar, Right, End, Home and Page Up move it,
#   the small and the live preview follow; the wheel over the Saturation bar moves that bar; Enter and Ctrl+S save
#   the values the bars ended with.
# - A filter dialog dragged by its caption to another place, closed and opened again, opens at that place.
#   editor_end_to_end.sh <ombrel.exe> <ombrel-render.exe> <work folder>
set -uo pipefail
exe=$1
render_exe=$2
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e_common.sh"
e2e_init "$3"

# Hue/Saturation: Hue (4 bytes), Saturation, Lightness, Edit. Hue's keyboard step is 2 and its page 36, so Right five
# times, End, Home and Page Up leave -144; three notches of the wheel add 3 to Saturation (a step of 1).
hue_keys="[23, 0, 112, 255, 255, 255, 100, 100, 0]"
hue_wheel="[23, 0, 112, 255, 255, 255, 103, 100, 0]"
hue_default="[23, 0, 0, 0, 0, 0, 100, 100, 0]"

cp "$here/data/showcase.vex" "$work/start.vex"
derive inverted3 start "[24, 2]"
derive keys start "$hue_keys"
derive wheel start "$hue_wheel"
derive live_default start "$hue_default"
for name in start inverted3 keys live_default; do render "$name"; done
imported small_keys start/layer1.raw "$hue_keys"
imported small_default start/layer1.raw "$hue_default"
render small_keys --size 64
render small_default --size 64
for i in 1 2 3 4 5 6; do picture "$work/start/layer$i.raw" "$work/view$i.rgb" 256; done
picture "$work/inverted3/layer3.raw" "$work/view3_inverted.rgb" 256
picture "$work/keys/layer1.raw" "$work/view1_keys.rgb" 256
picture "$work/live_default/layer1.raw" "$work/view1_default.rgb" 256
picture "$work/small_keys/layer1.raw" "$work/small_keys.rgb" 64
picture "$work/small_default/layer1.raw" "$work/small_default.rgb" 64

cp "$work/start.vex" "$work/doc.vex"
e2e_start "$exe" "$(winepath -w "$work/doc.vex")"
shot start
once start view1 view2 view3 view4 view5 view6 >"$work/start.txt" || fail "the views do not show the document"
grid start view1 view2 view3 view4 view5 view6 >/dev/null || fail "the views are not in their grid"
e2e_focus

# The caption bar lies just above a view's picture; its right part holds no text.
pixel() { convert "$work/$1.png" -format "%[pixel:p{$2,$3}]" info:; }
read -r _ x1 y1 < <(sed -n 1p "$work/start.txt")
read -r _ x3 y3 < <(sed -n 3p "$work/start.txt")
active=$(pixel start $((x1 + 200)) $((y1 - 8)))
inactive=$(pixel start $((x3 + 200)) $((y3 - 8)))
[ "$active" != "$inactive" ] || fail "the current layer's caption does not look different from the others"

# Press on Layer 3's caption and drag: the view stays, layer 3 becomes current.
xdotool mousemove $((x3 + 150)) $((y3 - 8)) mousedown 1
sleep 0.3
xdotool mousemove $((x3 + 190)) $((y3 + 20))
sleep 0.3
xdotool mousemove $((x3 + 230)) $((y3 + 60))
sleep 0.3
xdotool mouseup 1
xdotool mousemove 1000 700
shot caption
once caption view1 view2 view3 view4 view5 view6 >"$work/caption.txt" || fail "a view changed after the caption press"
cmp -s "$work/start.txt" "$work/caption.txt" || fail "a view moved when its caption was dragged"
[ "$(pixel caption $((x3 + 200)) $((y3 - 8)))" = "$active" ] || fail "Layer 3's caption is not drawn active"
[ "$(pixel caption $((x1 + 200)) $((y1 - 8)))" = "$inactive" ] || fail "Layer 1's caption is still drawn active"
xdotool key ctrl+i
shot inverted3
grid inverted3 view1 view2 view3_inverted view4 view5 view6 >/dev/null ||
  fail "Ctrl+I after the caption click did not invert layer 3"
xdotool key ctrl+z alt+1
shot undone
grid undone view1 view2 view3 view4 view5 view6 >/dev/null || fail "Ctrl+Z did not restore layer 3"

# Hue/Saturation: Tab past OK, Cancel, "Preview" and the Hue box to the Hue slide bar, then its keys.
xdotool key ctrl+u
shot hue_open
once hue_open small_default view1_default >"$work/hue_open.txt" || fail "Hue/Saturation did not open on layer 1"
read -r _ px py <"$work/hue_open.txt"
xdotool key Tab Tab Tab Tab Tab
xdotool key Right Right Right Right Right End Home Prior
shot keys
once keys small_keys view1_keys >/dev/null || fail "the small preview or layer 1 did not follow the slide bar's keys"
# The small preview's picture starts at (25, f + 1) of the dialog's client area (f = 46) and the Saturation slide bar
# at (6, f + 154); three notches of the wheel over it.
xdotool mousemove $((px - 25 + 60)) $((py + 158))
sleep 0.3
xdotool click 4 click 4 click 4
sleep 0.5
xdotool key Return
shot applied
xdotool key ctrl+s
saved_is wheel || fail "Ctrl+S did not save the values of the keys and the wheel"
xdotool key ctrl+z
shot undone2
grid undone2 view1 view2 view3 view4 view5 view6 >/dev/null || fail "Ctrl+Z did not restore layer 1"

# The dialog opens centred; dragged by its caption elsewhere, closed and opened again, it opens there.
xdotool key ctrl+u
shot centred
once centred small_default >"$work/centred.txt" || fail "Hue/Saturation did not open again"
read -r _ cx cy <"$work/centred.txt"
[ "$cx $cy" = "$px $py" ] || fail "the dialog did not open centred as the first time ($cx $cy, not $px $py)"
# The caption is above the client area, which starts 47 pixels above the small preview's picture.
xdotool mousemove $((cx + 60)) $((cy - 47 - 10)) mousedown 1
for step in 1 2 3 4 5 6; do
  sleep 0.1
  xdotool mousemove $((cx + 60 - 50 * step)) $((cy - 57 - 25 * step))
done
sleep 0.3
xdotool mouseup 1
shot moved
once moved small_default >"$work/moved.txt" || fail "the moved dialog is not on the screen"
read -r _ mx my <"$work/moved.txt"
[ "$mx $my" = "$((cx - 300)) $((cy - 150))" ] || fail "the dialog did not follow the drag ($mx $my from $cx $cy)"
xdotool key Escape
shot closed
xdotool key ctrl+u
shot reopened
once reopened small_default >"$work/reopened.txt" || fail "Hue/Saturation did not open a third time"
read -r _ rx ry <"$work/reopened.txt"
[ "$rx $ry" = "$mx $my" ] || fail "the dialog opened at $rx $ry, not where it was left ($mx $my)"
xdotool key Escape
shot closed2

# Saved and undone: the document changed since the save, so closing asks; No ends the program.
xdotool key alt+F4
sleep 1
xdotool key n
e2e_ended "the program did not end after Alt+F4"
echo "editor_end_to_end: passed"
