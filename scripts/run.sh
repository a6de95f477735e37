#!/usr/bin/env bash
# Builds what is missing and starts Ombrel (ombrel.exe under Wine) on your display, optionally with a document.
#   scripts/run.sh [document.vex]
#   scripts/run.sh --screenshot [output.png] [document.vex]   runs it on a hidden display and writes a PNG of the
#                                                            window instead (default output: ombrel-screenshot.png)
# Without a display it says so and offers the screenshot mode. Runs scripts/setup.sh first, which installs the
# MinGW-w64 toolchain, the MinGW image libraries, wine64, xvfb, imagemagick, xdotool and python3 when missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/env.sh"
build=${OMBREL_WIN_BUILD:-$root/build/windows}

screenshot=0
output=$PWD/ombrel-screenshot.png
if [ "${1:-}" = "--screenshot" ]; then
  screenshot=1
  shift
  case "${1:-}" in *.png) output=$(readlink -f "$1"); shift ;; esac
fi
document=${1:-}
if [ -n "$document" ]; then
  [ -f "$document" ] || { echo "run: no such document: $document" >&2; exit 1; }
  document=$(readlink -f "$document")
fi

# Install what is missing (quick when the machine is ready), then build the program when it is missing or out of
# date (nice: the machine may be shared).
bash "$here/setup.sh" >/dev/null
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DOMBREL_BENCH=OFF >/dev/null
fi
nice -n 10 ninja -C "$build" -j2 ombrel >/dev/null
exe=$build/editor/ombrel.exe

if [ $screenshot = 0 ]; then
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    args=()
    [ -n "$document" ] && args+=("$(winepath -w "$document")")
    exec wine "$exe" "${args[@]}"
  fi
  echo "run: there is no display here (DISPLAY is ${DISPLAY:-not set}), so Ombrel cannot open its window."
  echo "run: the screenshot mode runs it on a hidden display and writes a PNG of its window:"
  echo "       scripts/run.sh --screenshot [output.png] [document.vex]"
  if [ -t 0 ]; then
    read -r -p "Write $output now? [Y/n] " answer
    case "$answer" in [nN]*) exit 1 ;; esac
  else
    exit 1
  fi
fi
OMBREL_EXE=$exe "$here/screenshot.sh" --no-dialog "$document" "$output"
