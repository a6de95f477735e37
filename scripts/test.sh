#!/usr/bin/env bash
# Builds and runs every test: the Linux-native build (g++), the sanitizer build (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fuzz targets' short runs) and the Windows build (MinGW-w64, run under Wine,
# GUI tests under Xvfb) and the web page (the engine's tests compiled to WebAssembly and run under Node, the page in
# headless Chromium) and the release packages (scripts/package.sh, reusing those builds; each package unpacked or
# installed and used as its user would). Installs what is missing first. Ends with one line "N passed, N failed" for the whole run
# and exits non-zero on any failure.
#
#   scripts/test.sh                 everything
#   scripts/test.sh linux asan      only the named suites (linux, asan, windows, web, packages)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/env.sh"
jobs=${OMBREL_JOBS:-$(nproc)}

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(linux asan windows web packages)

if [ "${OMBREL_SKIP_SETUP:-0}" != 1 ]; then
  bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
fi

total_passed=0
total_failed=0
total_skipped=0
summary=()

# Adds up one suite: every CTest test counts with its GoogleTest cases when it wrote a report, else as one test.
count_suite() {
  local name=$1 build=$2 junit=$3
  local passed=0 failed=0 skipped=0
  while IFS=$'\t' read -r test status; do
    [ -n "$test" ] || continue
    local report="$build/test-reports/$test.xml"
    if [ -f "$report" ]; then
      local head t f e s
      head=$(grep -m1 '<testsuites' "$report")
      t=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$head")
      f=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$head")
      e=$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$head")
      s=$(grep -c 'result="skipped"' "$report")
      local bad=$((f + e))
      # A program that failed after writing a clean report (a crash at exit, a leak report) still fails.
      [ "$status" != run ] && [ $bad = 0 ] && bad=1
      passed=$((passed + t - f - e - s))
      failed=$((failed + bad))
      skipped=$((skipped + s))
    elif [ "$status" = run ]; then
      passed=$((passed + 1))
    elif [ "$status" = notrun ] || [ "$status" = disabled ]; then
      skipped=$((skipped + 1))
    else
      failed=$((failed + 1))
    fi
  done < <(sed -n 's/.*<testcase name="\([^"]*\)".* status="\([a-z]*\)".*/\1\t\2/p' "$junit")
  echo "== $name: $passed passed, $failed failed, $skipped skipped"
  summary+=("$name: $passed passed, $failed failed, $skipped skipped")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
}

# configure + build + ctest; a build failure counts as one failed test of the suite.
run_suite() {
  local name=$1 build=$2 wrapper=$3
  shift 3
  echo "== $name: configuring and building in $build"
  if ! cmake -S "$root" -B "$build" -G Ninja "$@" >"$build.configure.log" 2>&1; then
    tail -n 40 "$build.configure.log"
    echo "== $name: configure FAILED"
    summary+=("$name: configure failed")
    total_failed=$((total_failed + 1))
    return
  fi
  if ! cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1; then
    grep -E 'error|FAILED' "$build.build.log" | head -n 40
    echo "== $name: build FAILED (full log: $build.build.log)"
    summary+=("$name: build failed")
    total_failed=$((total_failed + 1))
    return
  fi
  rm -rf "$build/test-reports" "$build/ctest-junit.xml"
  echo "== $name: running tests"
  (cd "$build" && $wrapper ctest --output-on-failure -j "$jobs" --timeout 1200 --output-junit ctest-junit.xml) \
    >"$build.test.log" 2>&1
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|FAILED|Failure' "$build.test.log" | tail -n 60
  count_suite "$name" "$build" "$build/ctest-junit.xml"
}

# Every fuzz target for a short bounded time over its corpus and kept regression inputs; one test each.
run_fuzzers() {
  local build=$1 passed=0 failed=0 t
  [ -x "$build/fuzz/fuzz_document" ] || { echo "== fuzz: targets not built, skipped"; return; }
  for t in image_decoder bmp_decoder gif_decoder pcx_decoder targa_decoder document hostlink_packet; do
    if FUZZ_BUILD="$build" FUZZ_SECONDS="${OMBREL_FUZZ_SECONDS:-45}" sh "$root/scripts/fuzz.sh" "$t" \
        >"$build.fuzz-$t.log" 2>&1; then
      passed=$((passed + 1))
      echo "fuzz $t: $(grep -E 'stat::number_of_executed_units' "$build.fuzz-$t.log" | tail -n 1 | awk '{print $2}') runs, no finding"
    else
      failed=$((failed + 1))
      tail -n 30 "$build.fuzz-$t.log"
      echo "fuzz $t: FAILED (log: $build.fuzz-$t.log)"
    fi
  done
  summary+=("fuzz: $passed passed, $failed failed")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# The web page: the engine's and the operations' tests built with emscripten (CTest runs them under Node), then the
# page in headless Chromium checked against the native tools, which are built first where the linux suite has not.
run_web() {
  local native=$out/linux web=$out/web-build
  echo "== web: building the page, its tests and the native tools"
  if { [ -f "$native/build.ninja" ] ||
       cmake -S "$root" -B "$native" -G Ninja "${linux_args[@]}" >"$native.configure.log" 2>&1; } &&
     cmake --build "$native" -j "$jobs" --target ombrel-render ombrel-recipe web_make_documents web_scaled_layer \
       >"$out/web-tools.build.log" 2>&1; then :; else
    tail -n 40 "$out/web-tools.build.log" "$native.configure.log" 2>/dev/null
    echo "== web: native tools FAILED"
    summary+=("web: native tools failed")
    total_failed=$((total_failed + 1))
    return
  fi
  if ! OMBREL_JOBS=$jobs bash "$root/scripts/build-web.sh" --tests >"$web.build.log" 2>&1; then
    grep -E 'error|FAILED' "$web.build.log" | head -n 40
    echo "== web: build FAILED (full log: $web.build.log)"
    summary+=("web: build failed")
    total_failed=$((total_failed + 1))
    return
  fi
  rm -rf "$web/test-reports" "$web/ctest-junit.xml"
  echo "== web: running the engine's tests under Node"
  (cd "$web" && ctest --output-on-failure -j "$jobs" --timeout 1200 --output-junit ctest-junit.xml) >"$web.test.log" 2>&1
  grep -E '^ *[0-9]+/[0-9]+ Test|tests passed|FAILED|Failure' "$web.test.log" | tail -n 20
  count_suite "web (engine under WebAssembly)" "$web" "$web/ctest-junit.xml"
  echo "== web: running the page in headless Chromium"
  python3 "$root/tests/web/page_test.py" --page "$out/web" --tools "$native" --log "$out/web-chromium.log" \
    >"$out/web-page.log" 2>&1
  grep -E '^FAIL' "$out/web-page.log" | head -n 40
  local counts passed=0 failed=1
  counts=$(tail -n 1 "$out/web-page.log")
  if [[ $counts =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=${BASH_REMATCH[1]}
    failed=${BASH_REMATCH[2]}
  else
    tail -n 30 "$out/web-page.log"
  fi
  echo "== web (page in Chromium): $passed passed, $failed failed, 0 skipped"
  summary+=("web (page in Chromium): $passed passed, $failed failed, 0 skipped")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

# The release packages, built from the builds above where they exist (tests/packages/run.sh).
run_packages() {
  echo "== packages: packing and checking the release packages"
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  OMBREL_SKIP_SETUP=1 OMBREL_JOBS=$jobs bash "$root/scripts/with-display.sh" bash "$root/tests/packages/run.sh" \
    "$out/packages-test" >"$out/packages.log" 2>&1
  wineserver -k >/dev/null 2>&1 || true
  grep -E '^(FAIL|skip|package.sh| )' "$out/packages.log" | head -n 60
  local counts passed=0 failed=1 skipped=0
  counts=$(tail -n 1 "$out/packages.log")
  if [[ $counts =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]]; then
    passed=${BASH_REMATCH[1]}
    failed=${BASH_REMATCH[2]}
    skipped=${BASH_REMATCH[3]}
  else
    tail -n 30 "$out/packages.log"
  fi
  echo "== packages: $passed passed, $failed failed, $skipped skipped"
  summary+=("packages: $passed passed, $failed failed, $skipped skipped")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
}

out="$root/build"
mkdir -p "$out"
linux_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DOMBREL_BENCH=ON)
for suite in "${suites[@]}"; do
  case $suite in
    linux)
      run_suite linux "$out/linux" "" "${linux_args[@]}" ;;
    asan)
      run_suite asan "$out/asan" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_COMPILER=clang -DOMBREL_SANITIZE=ON -DOMBREL_FUZZ=ON -DOMBREL_BENCH=OFF
      run_fuzzers "$out/asan" ;;
    windows)
      # One Wine server for the whole suite, and a virtual X display for the GUI tests. Wine's own service
      # processes start with the first program and live as long as the server: start them here, so they do not
      # inherit (and hold open) the output pipe of whichever test happens to run first.
      wineserver -p >/dev/null 2>&1 || true
      wine cmd /c exit </dev/null >/dev/null 2>&1 || true
      run_suite windows "$out/windows" "bash $root/scripts/with-display.sh" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_BENCH=OFF
      wineserver -k >/dev/null 2>&1 || true ;;
    web)
      run_web ;;
    packages)
      run_packages ;;
    *) echo "unknown suite $suite (linux, asan, windows, web, packages)"; exit 2 ;;
  esac
done

echo
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
[ "$total_failed" = 0 ]
