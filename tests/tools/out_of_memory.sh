#!/usr/bin/env bash
# ombrel-render in a process that may take less memory than its render needs (a 2048 layer tiled 8 x 8 is 1 GiB):
# it ends with exit code 1 and one line naming the fault instead of an abort, and the files already in its output
# folder stay as they were.
#   out_of_memory.sh <ombrel-render> <source folder> <work folder>
set -u
tool=$1
work=$3
rm -rf "$work"
mkdir -p "$work/out"
echo old >"$work/out/layer1.raw"
(ulimit -v 900000 && exec "$tool" "$2/samples/marble.vex" -o "$work/out" --size 2048 --tile 8 --format raw) \
  2>"$work/err"
status=$?
fail() { echo "out_of_memory.sh: FAILED: $*"; cat "$work/err"; exit 1; }
[ $status = 1 ] || fail "exit code $status, not 1"
[ "$(wc -l <"$work/err")" = 1 ] || fail "not one line on standard error"
grep -q "marble.vex: not enough memory (a smaller --size, --tile or --variations needs less)$" "$work/err" ||
  fail "the line does not say what failed"
[ "$(cat "$work/out/layer1.raw")" = old ] || fail "layer1.raw changed"
[ "$(ls "$work/out")" = layer1.raw ] || fail "other files were left: $(ls "$work/out")"
echo "out_of_memory.sh: passed"
