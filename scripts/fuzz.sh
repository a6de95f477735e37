#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) and runs each one over its seed corpus and the
# kept regression inputs.
#
#   scripts/fuzz.sh                 CI mode: every target for 60 seconds (FUZZ_SECONDS overrides)
#   scripts/fuzz.sh --long 3600     opt-in long run: every target for the given seconds
#   scripts/fuzz.sh [--long N] image_decoder gif_decoder ...   only these targets
#
# Seeds are the small picture fixtures of tests/image/fixtures (and, for the document target, the sample documents
# in samples/). The growing corpus lives in BUILD/corpus/TARGET; crash, leak and timeout inputs land in
# BUILD/findings/TARGET (a timeout is 120 seconds for one input, FUZZ_TIMEOUT overrides: a loaded machine
# must not pass for a hang). Every finding, once fixed, is copied to fuzz/regressions/TARGET/ under a name that says
# what it was, where the test image_fuzz_regression_test decodes it in every build. Exit status is non-zero when
# any target found something.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
if [ "${1:-}" = "--long" ]; then
  seconds=${2:?--long needs seconds}
  shift 2
fi
all="image_decoder bmp_decoder gif_decoder pcx_decoder targa_decoder document"
targets=${*:-$all}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DOMBREL_FUZZ=ON -DOMBREL_SANITIZE=ON \
    -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
for t in $targets; do ninja -C "$build" -j2 "fuzz_$t"; done

fixtures=$root/tests/image/fixtures
seed() {  # seed TARGET DIR
  case $1 in
    image_decoder)
      # The first byte of an input picks whether the stream is named "input.tga" (bit 0).
      for f in "$fixtures"/*; do
        case $f in *.rgba) continue ;; esac
        n=$(basename "$f")
        case $n in *.tga) prefix='\001' ;; *) prefix='\000' ;; esac
        { printf "$prefix"; cat "$f"; } > "$2/$n"
      done ;;
    bmp_decoder) cp "$fixtures"/*.bmp "$2/" ;;
    gif_decoder) cp "$fixtures"/*.gif "$2/" ;;
    pcx_decoder) cp "$fixtures"/*.pcx "$2/" ;;
    targa_decoder) cp "$fixtures"/*.tga "$2/" ;;
    document)
      # The target reads an input both as a whole file and as records behind the magic: seed both forms.
      for f in "$root"/samples/*.vex; do
        [ -f "$f" ] || continue
        [ "$(wc -c < "$f")" -le 65536 ] || continue
        n=$(basename "$f" .vex)
        cp "$f" "$2/$n.vex"
        tail -c +6 "$f" > "$2/$n.records"
      done
      printf 'vex02\000' > "$2/empty.vex" ;;
  esac
}

status=0
for t in $targets; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  regressions=$root/fuzz/regressions/$t
  mkdir -p "$corpus" "$findings" "$regressions"
  seed "$t" "$corpus"
  max_len=65536
  [ "$t" = document ] && max_len=8192
  echo "== fuzz_$t: $seconds s"
  log=$build/fuzz-$t.log
  if ! "$build/fuzz/fuzz_$t" "$corpus" "$regressions" -max_total_time="$seconds" -max_len=$max_len -timeout=${FUZZ_TIMEOUT:-120} \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" > "$log" 2>&1; then
    status=1
  fi
  tail -n 12 "$log"
  # Slow-unit reports are kept for a look but are not failures (the machine may be busy); crashes, leaks,
  # timeouts and out-of-memory inputs are.
  if ls "$findings" | grep -qv '^slow-unit-'; then
    echo "fuzz_$t: findings in $findings"
    status=1
  fi
done
exit $status
