#!/usr/bin/env bash
# End-to-end test of File > Export Layer at Size... on ombrel.exe under Wine, driven by key presses in a Wine virtual
# desktop on a private Xvfb display, with the sample document tests/windows/data/showcase.vex: Alt+2 makes layer 2
# current, Alt+F then Z opens the size dialog, Home picks 512 x 512 and Enter goes on to the save dialog, which takes
# a typed name without extension. The PNG written must hold exactly layer 2 of the engine's own replay of the
# document at 512 x 512 (windows_replay_at_size, six layers of their own). The document stays unmodified, so Alt+F4
# ends the program without asking.
#   export_at_size_end_to_end.sh <ombrel.exe> <replay_at_size.exe> <work folder>
set -uo pipefail
exe=$1
replay_exe=$2
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e_common.sh"
e2e_init "$3"

cp "$here/data/showcase.vex" "$work/doc.vex"
wine "$replay_exe" "$(winepath -w "$work/doc.vex")" 512 2 "$(winepath -w "$work/expected.rgba")" \
  >"$work/replay.log" 2>&1 || fail "the reference replay failed"
[ "$(stat -c %s "$work/expected.rgba")" = $((512 * 512 * 4)) ] || fail "the reference replay wrote no layer"

e2e_start "$exe" "$(winepath -w "$work/doc.vex")"
start=$(settle) || fail "the program did not show its window"
e2e_focus
xdotool key alt+2
start=$(settle) || fail "the window did not settle"

xdotool key alt+f
menu=$(settle "$start") || fail "Alt+F did not open the File menu"
xdotool key z
sizes=$(settle "$start" "$menu") || fail "Export Layer at Size did not open its dialog"
snap size_dialog
xdotool key Home Return
settle "$start" "$menu" "$sizes" >/dev/null || fail "the size dialog did not lead to the save dialog"
snap save_dialog
xdotool type --delay 20 "$(winepath -w "$work/exported")"
xdotool key Return
written exported.png 60
shot after
read -r width height channels < <(identify -format '%w %h %[channels]\n' "$work/exported.png")
[ "$width x $height" = "512 x 512" ] || fail "exported.png is $width x $height, not 512 x 512"
if [ "$channels" = srgba ]; then
  convert "$work/exported.png" -depth 8 "rgba:$work/exported.rgba"
  cmp -s "$work/exported.rgba" "$work/expected.rgba" || fail "the exported pixels differ from the replay at 512"
else
  convert "$work/exported.png" -depth 8 "rgb:$work/exported.rgb"
  convert -size 512x512 -depth 8 "rgba:$work/expected.rgba" -alpha off "rgb:$work/expected.rgb"
  cmp -s "$work/exported.rgb" "$work/expected.rgb" || fail "the exported pixels differ from the replay at 512"
fi

# Nothing changed the document: closing asks nothing and the program ends.
xdotool key alt+F4
e2e_ended "the program did not end after Alt+F4 (was the document marked modified?)"
echo "export_at_size_end_to_end: passed"
