# Sourced by the scripts that run a command-line tool of the native build: native_tool BUILD_DIR NAME prints the
# tool's path, configuring BUILD_DIR and building the tool first when it is missing.
native_tool() {
  local build=$1 name=$2 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if [ ! -x "$build/tools/$name" ]; then
    [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] ||
      cmake -S "$root" -B "$build" -G Ninja -DOMBREL_BENCH=OFF >/dev/null
    cmake --build "$build" --target "$name" -j "${OMBREL_JOBS:-2}" >/dev/null
  fi
  echo "$build/tools/$name"
}
