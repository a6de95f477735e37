#!/usr/bin/env bash
# Measures the engine and writes docs/performance.md with its chart docs/performance-slowest.svg: installs what is
# missing (the build tools, Google Benchmark, and the libvips and MagickCore development packages for the peer
# comparison; run as root), builds the native release bench programs in build/bench, runs operations_bench,
# dmath_bench and peers_bench with repetitions, and turns their results into the document.
#
#   scripts/bench.sh
#   OMBREL_BENCH_REPETITIONS=5 OMBREL_BENCH_MIN_TIME=0.5 scripts/bench.sh
#
# Every time is the median of the repetitions (3 by default); each repetition runs a benchmark for at least
# OMBREL_BENCH_MIN_TIME seconds (0.2 by default). Run it on an otherwise idle machine: other work on the cores
# shows up in every number. The raw results stay in build/bench/results.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/env.sh"
repetitions=${OMBREL_BENCH_REPETITIONS:-3}
min_time=${OMBREL_BENCH_MIN_TIME:-0.2}
jobs=${OMBREL_JOBS:-$(nproc)}
build="$root/build/bench"
results="$build/results"

packages=(build-essential cmake ninja-build pkg-config libpng-dev libjpeg-dev zlib1g-dev libbenchmark-dev
          libvips-dev libmagickcore-6.q16-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
    "${missing[@]}"
fi

echo "bench: building the release bench programs in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_TESTS=OFF -DOMBREL_BENCH=ON \
  >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log"; exit 1; }
benches=(operations dmath peers)
if ! grep -q '^OMBREL_PEERS_FOUND:INTERNAL=1' "$build/CMakeCache.txt"; then
  echo "bench: pkg-config finds no libvips-cpp or MagickCore: no peer comparison"
  benches=(operations dmath)
fi
cmake --build "$build" -j "$jobs" --target "${benches[@]/%/_bench}" >"$build.build.log" 2>&1 ||
  { grep -E 'error|FAILED' "$build.build.log" | head -n 30; exit 1; }

rm -rf "$results"
mkdir -p "$results"
common=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
        --benchmark_min_time="$min_time" --benchmark_out_format=json)
for bench in "${benches[@]}"; do
  echo "bench: running ${bench}_bench ($repetitions repetitions)"
  extra=()
  [ "$bench" = peers ] && extra=(--table_out="$results/peers.md")
  "$build/bench/${bench}_bench" "${common[@]}" --benchmark_out="$results/$bench.json" "${extra[@]}" \
    >"$results/$bench.txt" 2>&1 || { tail -n 30 "$results/$bench.txt"; exit 1; }
done

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] && commit="$commit (with local changes)"
BENCH_DATE=$(date -u '+%Y-%m-%d %H:%M UTC') \
BENCH_CPU=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1) \
BENCH_CORES=$(nproc) \
BENCH_MEMORY=$(awk '/^MemTotal:/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo) \
BENCH_COMPILER=$(c++ --version | head -n 1) \
BENCH_COMMIT=$commit \
BENCH_REPETITIONS=$repetitions \
BENCH_VIPS=$(pkg-config --modversion vips 2>/dev/null || echo "not installed") \
BENCH_MAGICK=$(pkg-config --modversion MagickCore 2>/dev/null || echo "not installed") \
python3 -c 'import json, os, sys
e = os.environ
json.dump({"date": e["BENCH_DATE"], "cpu": e["BENCH_CPU"], "cores": int(e["BENCH_CORES"]),
           "memory": e["BENCH_MEMORY"], "compiler": e["BENCH_COMPILER"], "commit": e["BENCH_COMMIT"],
           "repetitions": int(e["BENCH_REPETITIONS"]), "vips": e["BENCH_VIPS"], "magick": e["BENCH_MAGICK"]},
          open(sys.argv[1], "w"), indent=1)' "$results/machine.json"
python3 "$root/scripts/bench-report.py" --results "$results" --machine "$results/machine.json" \
  --out "$root/docs/performance.md" --chart "$root/docs/performance-slowest.svg"
echo "bench: wrote docs/performance.md and docs/performance-slowest.svg"
