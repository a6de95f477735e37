#!/usr/bin/env bash
# Runs a command with an X display: the caller's when DISPLAY is set, else a private Xvfb on a free display number,
# ended afterwards. The exit status is the command's.
set -u
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
display=
for n in $(seq 141 240); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "with_display: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
