#!/usr/bin/env bash
# Regenerates every samples/NAME.vex from its samples/NAME.txt with ombrel-recipe, building the tool first when it
# is missing. The documents are committed; tests/tools/samples_test.cpp checks that each one still matches its text.
#
#   scripts/make-samples.sh [BUILD_DIR]     default build/linux
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/linux}
tool=$build/tools/ombrel-recipe
if [ ! -x "$tool" ]; then
  [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DOMBREL_BENCH=OFF >/dev/null
  cmake --build "$build" --target ombrel-recipe -j "${OMBREL_JOBS:-2}" >/dev/null
fi
count=0
for text in "$root"/samples/*.txt; do
  "$tool" "$text" -o "${text%.txt}.vex"
  count=$((count + 1))
done
echo "$count sample documents written"
