#!/bin/sh
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) and runs each one over its seed corpus and the
# kept regression inputs.
#
#   scripts/fuzz.sh                 CI mode: every target for 60 seconds (FUZZ_SECONDS overrides)
#   scripts/fuzz.sh --long 3600     opt-in long run: every target for the given seconds
#   scripts/fuzz.sh [--long N] image_decoder gif_decoder ...   only these targets
#
# Seeds are the small picture fixtures of tests/image/fixtures (for the document target, the sample documents in
# samples/; for the packet reader, a few packets of a host-link session written here). The growing corpus lives in
# BUILD/corpus/TARGET; crash, leak and timeout inputs land in BUILD/findings/TARGET (a timeout is 120 seconds for
# one input, FUZZ_TIMEOUT overrides: a loaded machine must not pass for a hang). A finding, once fixed, is kept in
# fuzz/regressions/TARGET/ under a name that says what it was, together with a test of the fix in its area; every
# run of the target replays the folder first. Exit status is non-zero when any target found something.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
if [ "${1:-}" = "--long" ]; then
  seconds=${2:?--long needs seconds}
  shift 2
fi
all="image_decoder bmp_decoder gif_decoder pcx_decoder targa_decoder document hostlink_packet"
targets=${*:-$all}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DOMBREL_FUZZ=ON -DOMBREL_SANITIZE=ON \
    -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
for t in $targets; do ninja -C "$build" -j2 "fuzz_$t"; done

fixtures=$root/tests/image/fixtures

# le32 N: the four bytes of N, little-endian.
le32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
# packet ID LENGTH: a host-link packet header (the reserved bytes 0); the payload follows it.
packet() { printf '\000\000\000\000\000\000\000\000\000\000\000\000'; le32 "$1"; le32 "$2"; printf '\000\000\000\000'; }
value() { packet "$1" 4; le32 "$2"; }  # value ID V: a plain message
pixels() { printf '\040\100\200\377%.0s' $(seq "$1"); }  # pixels N: N layer pixels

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
    hostlink_packet)
      # The first byte is the size of the pieces the stream arrives in (0: all at once). The bus messages are
      # 0x8100 hello, 0x8103 changed, 0x8104 document name, 0x8106 request data, 0x8107 data, 0x8105 leaving.
      { printf '\000'; value 33024 1279413583; } > "$2/hello"
      { printf '\005'; value 33024 1279413583; value 33027 7; packet 33028 17; printf 'C:\\work\\tile.vex\000'
        value 33030 7; packet 33031 64; pixels 16; value 33029 0; } > "$2/session"
      { printf '\001'; packet 33027 0; value 33027 9; packet 33028 1; printf '\000'; } > "$2/empty_payloads"
      { printf '\000'; value 33027 1; packet 33031 16777217; value 33027 2; } > "$2/oversized_length"
      { printf '\003'; value 33030 7; packet 33031 262144; pixels 25; } > "$2/stalled_layer" ;;
  esac
}

status=0
for t in $targets; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  regressions=$root/fuzz/regressions/$t
  mkdir -p "$corpus" "$findings"
  seed "$t" "$corpus"
  [ -d "$regressions" ] || regressions=''

  max_len=65536
  [ "$t" = document ] && max_len=8192
  echo "== fuzz_$t: $seconds s"
  log=$build/fuzz-$t.log
  if ! "$build/fuzz/fuzz_$t" "$corpus" ${regressions:+"$regressions"} -max_total_time="$seconds" -max_len=$max_len -timeout=${FUZZ_TIMEOUT:-120} \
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
