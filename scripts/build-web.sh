#!/usr/bin/env bash
# Builds the web page into build/web/ (index.html, its script, style and worker, and the engine compiled to
# WebAssembly in ombrel.wasm with its loader ombrel.js) with Debian's emscripten. Serve that folder with any static
# web server, for example
#   python3 -m http.server -d build/web 8000
#
#   scripts/build-web.sh [--tests]    --tests also builds the engine's tests for WebAssembly (run by CTest in
#                                     build/web-build under Node)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tests=OFF
[ "${1:-}" = --tests ] && tests=ON
source "$root/scripts/env.sh"
# Installs emscripten and builds the picture libraries for WebAssembly through the setup script when either is
# missing, as scripts/test.sh does; OMBREL_SKIP_SETUP=1 turns that off.
if ! command -v emcmake >/dev/null || [ ! -f "$OMBREL_WASM_PREFIX/.ombrel-stamp" ]; then
  if [ "${OMBREL_SKIP_SETUP:-0}" = 1 ]; then
    echo "build-web: emscripten or the WebAssembly picture libraries in $OMBREL_WASM_PREFIX are missing" \
      "(scripts/setup.sh installs them)" >&2
    exit 1
  fi
  echo "build-web: installing emscripten and the WebAssembly picture libraries with scripts/setup.sh" >&2
  bash "$root/scripts/setup.sh" >&2
fi
# emscripten's own JavaScript tools need Debian's Node modules (acorn), which a Node from elsewhere does not search.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
build=$root/build/web-build
mkdir -p "$root/build"
# The toolchain's default Node command line carries a flag that Node 20 refuses.
emcmake cmake -S "$root/web" -B "$build" -G Ninja -DOMBREL_WEB_OUTPUT="$root/build/web" -DOMBREL_WEB_TESTS=$tests \
  -DOMBREL_WASM_PREFIX="$OMBREL_WASM_PREFIX" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" >"$build.configure.log" 2>&1 ||
  { tail -n 30 "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${OMBREL_JOBS:-2}"
echo "build-web: the page is in $root/build/web"
