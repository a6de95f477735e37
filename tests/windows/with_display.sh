#!/usr/bin/env bash
# Runs a command with an X display: the caller's when DISPLAY is set, else a private Xvfb, ended afterwards. The
# server picks a free display number itself, so that tests started at the same time never race for one number. The
# exit status is the command's.
set -u
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
number=$(mktemp)
exec 7>"$number"
Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 7>&-
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
display=$(head -n 1 "$number")
rm -f "$number"
if [ -z "$display" ]; then
  kill "$xvfb" 2>/dev/null
  echo "with_display: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$display
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
