#!/usr/bin/env bash
# Runs a command with an X display: the user's when there is one, else a private Xvfb.
if [ -n "${DISPLAY:-}" ] && [ "${OMBREL_FORCE_XVFB:-0}" != 1 ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
