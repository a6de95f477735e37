#!/usr/bin/env bash
# Regenerates every samples/NAME.vex from its samples/NAME.txt with ombrel-recipe, building the tool first when it
# is missing. The documents are committed; tests/tools/samples_test.cpp checks that each one still matches its text.
#
#   scripts/make-samples.sh [BUILD_DIR]     default build/linux
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/linux}
source "$root/scripts/native-tool.sh"
tool=$(native_tool "$build" ombrel-recipe)
count=0
for text in "$root"/samples/*.txt; do
  "$tool" "$text" -o "${text%.txt}.vex"
  count=$((count + 1))
done
echo "$count sample documents written"
