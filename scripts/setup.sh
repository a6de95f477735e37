#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build and test Ombrel: the packages, the MinGW-w64 builds of libpng and
# libjpeg-turbo (cross-built from Debian's own source packages into a cache prefix outside the work tree), and an
# initialised Wine prefix. Run as root. Quick when everything is already in place.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/env.sh"

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
  clang libclang-rt-14-dev
  libpng-dev libjpeg-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev libgmp-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick python3
  emscripten chromium
  lintian help2man man-db zip unzip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Debian's source packages for the two libraries we cross-build, from the repository the machine already uses.
src_list=/etc/apt/sources.list.d/ombrel-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uris" ] || uris=http://deb.debian.org/debian
  cat > "$src_list" <<SRC
Types: deb-src
URIs: $uris
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  echo "setup: installing ${missing[*]:-source lists}"
  apt-get update -q
  [ ${#missing[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# --- MinGW-w64 builds of libpng and libjpeg-turbo --------------------------------------------------------------------
stamp="$OMBREL_MINGW_PREFIX/.ombrel-stamp"
want_stamp="libpng1.6 $(apt-cache showsrc libpng1.6 2>/dev/null | awk '/^Version:/ {print $2; exit}') libjpeg-turbo $(apt-cache showsrc libjpeg-turbo 2>/dev/null | awk '/^Version:/ {print $2; exit}') v1"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want_stamp" ]; then
  echo "setup: cross-building libpng and libjpeg-turbo for MinGW-w64 into $OMBREL_MINGW_PREFIX"
  work="$OMBREL_CACHE/src"
  rm -rf "$work" "$OMBREL_MINGW_PREFIX"
  mkdir -p "$work" "$OMBREL_MINGW_PREFIX"
  (cd "$work" && apt-get source -q --download-only libpng1.6 libjpeg-turbo >/dev/null &&
     for dsc in *.dsc; do dpkg-source -x "$dsc" >/dev/null; done)
  toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
  common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_INSTALL_PREFIX="$OMBREL_MINGW_PREFIX" -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev)

  png_src=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
  cmake -S "$png_src" -B "$work/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a >/dev/null
  cmake --build "$work/build-png" -j2 >/dev/null
  cmake --install "$work/build-png" >/dev/null

  jpeg_src=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
  cmake -S "$jpeg_src" -B "$work/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF >/dev/null
  cmake --build "$work/build-jpeg" -j2 >/dev/null
  cmake --install "$work/build-jpeg" >/dev/null

  rm -rf "$work"
  echo "$want_stamp" > "$stamp"
fi

# --- WebAssembly builds of zlib, libpng and libjpeg-turbo (the web page's picture import) --------------------------
wasm_stamp="$OMBREL_WASM_PREFIX/.ombrel-stamp"
want_wasm_stamp="zlib $(apt-cache showsrc zlib 2>/dev/null | awk '/^Version:/ {print $2; exit}') libpng1.6 $(apt-cache showsrc libpng1.6 2>/dev/null | awk '/^Version:/ {print $2; exit}') libjpeg-turbo $(apt-cache showsrc libjpeg-turbo 2>/dev/null | awk '/^Version:/ {print $2; exit}') v1"
if [ ! -f "$wasm_stamp" ] || [ "$(cat "$wasm_stamp")" != "$want_wasm_stamp" ]; then
  echo "setup: building zlib, libpng and libjpeg-turbo for WebAssembly into $OMBREL_WASM_PREFIX"
  work="$OMBREL_CACHE/src-wasm"
  rm -rf "$work" "$OMBREL_WASM_PREFIX"
  mkdir -p "$work" "$OMBREL_WASM_PREFIX/lib" "$OMBREL_WASM_PREFIX/include"
  (cd "$work" && apt-get source -q --download-only zlib libpng1.6 libjpeg-turbo >/dev/null &&
     for dsc in *.dsc; do dpkg-source -x "$dsc" >/dev/null 2>&1; done)
  # emscripten's own JavaScript tools need Debian's Node modules.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$OMBREL_WASM_PREFIX"
          -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev)

  # zlib's CMake build wants Windows resource files that Debian's source leaves out: its C files compiled directly.
  zlib_src=$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
  mkdir -p "$work/build-zlib"
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
           uncompr zutil; do
    emcc -O2 -DHAVE_UNISTD_H -c "$zlib_src/$c.c" -o "$work/build-zlib/$c.o"
  done
  emar rcs "$OMBREL_WASM_PREFIX/lib/libz.a" "$work"/build-zlib/*.o
  cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$OMBREL_WASM_PREFIX/include/"

  png_src=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
  emcmake cmake -S "$png_src" -B "$work/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DSKIP_INSTALL_FILES=ON -DZLIB_INCLUDE_DIR="$OMBREL_WASM_PREFIX/include" \
    -DZLIB_LIBRARY="$OMBREL_WASM_PREFIX/lib/libz.a" >/dev/null
  cmake --build "$work/build-png" -j2 >/dev/null
  cmake --install "$work/build-png" >/dev/null

  # CMake's size checks misread WebAssembly objects: the sizes of size_t and unsigned long are given.
  jpeg_src=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
  emcmake cmake -S "$jpeg_src" -B "$work/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR=lib \
    -DSIZE_T=4 -DHAVE_SIZE_T=TRUE -DUNSIGNED_LONG=4 -DHAVE_UNSIGNED_LONG=TRUE >/dev/null
  cmake --build "$work/build-jpeg" -j2 --target jpeg-static >/dev/null
  cp "$work/build-jpeg/libjpeg.a" "$OMBREL_WASM_PREFIX/lib/"
  cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$work/build-jpeg/jconfig.h" \
    "$OMBREL_WASM_PREFIX/include/"

  rm -rf "$work"
  echo "$want_wasm_stamp" > "$wasm_stamp"
fi

# --- Wine prefix --------------------------------------------------------------------------------------------------
if [ ! -f "$WINEPREFIX/.ombrel-ready" ]; then
  echo "setup: initialising the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "setup: wineboot did not create $WINEPREFIX" >&2; exit 1; }
  touch "$WINEPREFIX/.ombrel-ready"
fi
# Wine draws the caption buttons' glyphs (close, minimise) with its Marlett font, which this Wine build does not load
# from its own font folder: without a copy in the prefix the close box shows the letter "r".
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -f "$fonts/marlett.ttf" ] && [ -f /usr/share/wine/fonts/marlett.ttf ]; then
  mkdir -p "$fonts" && cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi

echo "setup: ready (MinGW prefix $OMBREL_MINGW_PREFIX, WebAssembly prefix $OMBREL_WASM_PREFIX, Wine prefix $WINEPREFIX)"
