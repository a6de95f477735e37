#!/usr/bin/env bash
# End-to-end test of the filter dialog on ombrel.exe under Wine, driven by keyboard and mouse events (xdotool) in a
# Wine virtual desktop on a private Xvfb display, with the sample document tests/windows/data/showcase.vex:
# - Alt+2 then Ctrl+I inverts layer 2: selecting a layer leaves the keyboard where it was (no menu bar left active).
# - Ctrl+U opens Hue/Saturation; values typed into its boxes and Enter append the record, Ctrl+S saves it, and
#   layer 1's view equals ombrel-render's layer 1 of the saved document.
# - Dragging the Hue slide bar changes the small preview to the operation on layer 1 reduced to 64 x 64 (as
#   ombrel-render computes it at 64 x 64 from the layer imported) and the live preview of layer 1; Enter and Ctrl+S
#   save the dragged value.
#   filter_end_to_end.sh <ombrel.exe> <ombrel-render.exe> <work folder>
set -uo pipefail
exe=$1
render_exe=$2
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e_common.sh"
e2e_init "$3"

hue_typed="[23, 0, 45, 0, 0, 0, 150, 90, 0]"    # Hue 45 (4 bytes), Saturation 150, Lightness 90, Edit Master
hue_default="[23, 0, 0, 0, 0, 0, 100, 100, 0]"
hue_dragged="[23, 0, 90, 0, 0, 0, 100, 100, 0]"  # the thumb dragged from position 90 to 135 of 180

cp "$here/data/showcase.vex" "$work/start.vex"
derive inverted2 start "[24, 1]"
derive typed start "$hue_typed"
derive typed_default typed "$hue_default"
derive dragged typed "$hue_dragged"
for name in start inverted2 typed typed_default dragged; do render "$name"; done
imported small_default typed/layer1.raw "$hue_default"
imported small_dragged typed/layer1.raw "$hue_dragged"
render small_default --size 64
render small_dragged --size 64
for i in 1 2 3 4 5 6; do picture "$work/start/layer$i.raw" "$work/view$i.rgb" 256; done
picture "$work/inverted2/layer2.raw" "$work/view2_inverted.rgb" 256
picture "$work/typed/layer1.raw" "$work/view1_typed.rgb" 256
picture "$work/typed_default/layer1.raw" "$work/view1_live_default.rgb" 256
picture "$work/dragged/layer1.raw" "$work/view1_dragged.rgb" 256
picture "$work/small_default/layer1.raw" "$work/small_default.rgb" 64
picture "$work/small_dragged/layer1.raw" "$work/small_dragged.rgb" 64

cp "$work/start.vex" "$work/doc.vex"
e2e_start "$exe" "$(winepath -w "$work/doc.vex")"
shot start
grid start view1 view2 view3 view4 view5 view6 >/dev/null || fail "the views do not show the document"
e2e_focus

# Alt+2 selects layer 2 and leaves the keyboard to the view: Ctrl+I inverts it.
xdotool key alt+2 ctrl+i
shot inverted2
grid inverted2 view1 view2_inverted view3 view4 view5 view6 >/dev/null || fail "Alt+2, Ctrl+I did not invert layer 2"
xdotool key ctrl+z alt+1
shot undone
grid undone view1 view2 view3 view4 view5 view6 >/dev/null || fail "Ctrl+Z did not restore layer 2"

# Ctrl+U, Tab past OK, Cancel, "Preview" and the Edit box to Hue, then past its slide bar to Saturation and
# Lightness; Enter confirms.
xdotool key ctrl+u
shot hue_open
xdotool key Tab Tab Tab Tab
xdotool type --delay 50 45
xdotool key Tab Tab
xdotool type --delay 50 150
xdotool key Tab Tab
xdotool type --delay 50 90
xdotool key Return
shot hue_typed
grid hue_typed view1_typed view2 view3 view4 view5 view6 >/dev/null || fail "layer 1 does not show the typed values"
xdotool key ctrl+s
saved_is typed || fail "Ctrl+S did not save the Hue/Saturation record with the typed values"

# Dragging the Hue thumb: the small preview and layer 1 follow.
xdotool key ctrl+u
shot drag_before
once drag_before small_default view1_live_default >"$work/drag_before.txt" ||
  fail "the small preview or the live preview does not show the defaults"
read -r _ px py <"$work/drag_before.txt"
# The small preview's picture starts at (25, f + 1) of the dialog's client area and the Hue slide bar at (6, f + 112)
# (f = 46 below the one choice box); its track begins 4 pixels in, so track position p is at x = px - 15 + p.
y=$((py + 116))
xdotool mousemove $((px - 15 + 90)) $y mousedown 1
sleep 0.3
xdotool mousemove $((px - 15 + 110)) $y
sleep 0.3
xdotool mousemove $((px - 15 + 135)) $y
sleep 0.3
xdotool mouseup 1
shot drag_after
once drag_after small_dragged view1_dragged >/dev/null || fail "the small preview or layer 1 did not follow the drag"
xdotool key Return
shot dragged
grid dragged view1_dragged view2 view3 view4 view5 view6 >/dev/null || fail "OK did not apply the dragged value"
xdotool key ctrl+s
saved_is dragged || fail "Ctrl+S did not save the dragged value"

# The document is saved, so closing asks nothing and the program ends.
xdotool key alt+F4
e2e_ended "the program did not end after Alt+F4"
echo "filter_end_to_end: passed"
