#!/usr/bin/env bash
# The long check of the deterministic float functions (engine/dmath) against MPFR: sinf, cosf and expf for every
# float bit pattern, powf and atan2f for PAIRS argument pairs each (default 10^8) plus all pairs of special values.
# Every argument goes through the scalar function and the array form (and sincosf_n), each with the baseline
# evaluation and, where the processor has them, with AVX2 and fused multiply-adds.
# Builds tests/long/dmath_check in BUILD (default build-dmath-check), runs two jobs at a time under nice, writes
# each job's output to LOGS (default BUILD/dmath-check) and prints the summary lines. Exits non-zero on any
# mismatch. Takes about an hour on one core per function.
#
#   scripts/check-dmath.sh [--pairs N] [--seed S] [--build DIR] [--logs DIR] [--only sin|cos|exp|pow|atan2]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
pairs=100000000
seed=20261215
build=$root/build-dmath-check
logs=
only=
while [[ $# -gt 0 ]]; do
  case $1 in
    --pairs) pairs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
logs=${logs:-$build/dmath-check}
mkdir -p "$logs"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_BENCH=OFF >/dev/null
nice -n 19 ninja -C "$build" -j2 dmath_check
check=$build/tests/long/dmath_check

jobs_list=()
for f in pow atan2 sin cos exp; do
  [[ -z $only || $only == "$f" ]] && jobs_list+=("$f")
done

run() {
  case $1 in
    sin|cos|exp) nice -n 19 "$check" all "$1" >"$logs/$1.log" 2>&1 ;;
    pow|atan2) nice -n 19 "$check" pairs "$1" "$pairs" "$seed" >"$logs/$1.log" 2>&1 ;;
  esac
}

# Two at a time.
status=0
pids=()
names=()
for f in "${jobs_list[@]}"; do
  if [[ ${#pids[@]} -ge 2 ]]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
  run "$f" &
  pids+=($!)
  names+=("$f")
done
for p in "${pids[@]}"; do wait "$p" || status=1; done

for f in "${names[@]}"; do
  grep -E "^$f: checked" "$logs/$f.log" || { echo "$f: no summary (see $logs/$f.log)"; status=1; }
done
exit $status
