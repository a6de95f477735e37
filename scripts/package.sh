#!/usr/bin/env bash
# Builds every release package into dist/:
#   ombrel-VERSION-windows-x64.zip    ombrel.exe and the command-line tools for Windows, samples, README.txt, LICENSE
#   ombrel-tools_VERSION_amd64.deb    the command-line tools for Debian, with manual pages and the samples
#   ombrel-web-VERSION.zip            the web page with the samples
#   SHA256SUMS                        the three files' checksums
# VERSION is the project's version in CMake (cmake/Version.cmake adds the commit for an untagged one). The packages
# hold the RelWithDebInfo builds that the tests use (build/linux, build/windows, build/web), stripped: a release
# runs the very binaries that were tested, and one build serves both. Every date inside the packages is the commit's
# (SOURCE_DATE_EPOCH), so packing the same commit again gives the same bytes.
#
#   scripts/package.sh            builds what is missing or out of date, then packs
#   scripts/package.sh --reuse    packs the builds as they are (they must exist and be of one version)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/env.sh"
jobs=${OMBREL_JOBS:-$(nproc)}
reuse=0
[ "${1:-}" = --reuse ] && reuse=1

out=$root/build
dist=$root/dist
say() { echo "package: $*"; }
die() { echo "package: $*" >&2; exit 1; }

if [ $reuse = 0 ]; then
  if [ "${OMBREL_SKIP_SETUP:-0}" != 1 ]; then bash "$root/scripts/setup.sh" >/dev/null || die "setup failed"; fi
  build() {  # folder, targets..., then -- and the configure arguments
    local dir=$1 targets=()
    shift
    while [ "$1" != -- ]; do targets+=("$1"); shift; done
    shift
    say "building ${targets[*]} in $dir"
    [ -f "$dir/build.ninja" ] || cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
      { tail -n 30 "$dir.configure.log"; die "configuring $dir failed"; }
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >"$dir.package-build.log" 2>&1 ||
      { grep -E 'error|FAILED' "$dir.package-build.log" | head -n 30; die "building in $dir failed"; }
  }
  mkdir -p "$out"
  build "$out/linux" ombrel-render ombrel-recipe ombrel-image ombrel-host -- -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DOMBREL_BENCH=ON
  build "$out/windows" ombrel ombrel-render ombrel-recipe ombrel-image -- \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_BENCH=OFF
  say "building the web page"
  # An existing configuration (the web suite's, with or without its tests) is brought up to date as it is.
  if [ -f "$out/web-build/build.ninja" ]; then
    NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} cmake --build "$out/web-build" -j "$jobs" --target ombrel
  else
    OMBREL_JOBS=$jobs bash "$root/scripts/build-web.sh"
  fi >"$out/web-build.package-build.log" 2>&1 ||
    { tail -n 30 "$out/web-build.package-build.log"; die "building the web page failed"; }
fi

# --- one version, one date -----------------------------------------------------------------------------------------
version_of() { cat "$1/generated/version.txt" 2>/dev/null || die "no build in $1 (run without --reuse)"; }
version=$(version_of "$out/linux")
for dir in "$out/windows" "$out/web-build"; do
  [ "$(version_of "$dir")" = "$version" ] ||
    die "$dir is version $(version_of "$dir"), $out/linux is $version: build them from one commit"
done
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/CMakeLists.txt")
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022
say "version $version, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S') UTC"

linux_tools=(ombrel-render ombrel-recipe ombrel-image ombrel-host)
windows_programs=(ombrel ombrel-render ombrel-recipe ombrel-image)
for t in "${linux_tools[@]}"; do [ -x "$out/linux/tools/$t" ] || die "$out/linux/tools/$t is missing"; done
for t in "${windows_programs[@]}"; do
  f=$out/windows/tools/$t.exe
  [ $t = ombrel ] && f=$out/windows/editor/ombrel.exe
  [ -f "$f" ] || die "$f is missing"
done
[ -f "$out/web/index.html" ] && [ -f "$out/web/ombrel.js" ] && [ -f "$out/web/ombrel.wasm" ] ||
  die "the web page is missing in $out/web"

stage=$out/package
rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"
samples=$(cd "$root/samples" && ls -- *.vex *.txt | sort)

# --- Windows ---------------------------------------------------------------------------------------------------------
win=$stage/ombrel-$version-windows-x64
mkdir -p "$win/samples"
for t in "${windows_programs[@]}"; do
  f=$out/windows/tools/$t.exe
  [ $t = ombrel ] && f=$out/windows/editor/ombrel.exe
  x86_64-w64-mingw32-strip --strip-debug --strip-unneeded -o "$win/$t.exe" "$f"
done
for s in $samples; do cp "$root/samples/$s" "$win/samples/"; done
python3 "$root/scripts/package.py" readme "$root/README.md" "$win/README.txt"
cp "$root/LICENSE" "$win/LICENSE"
windows_zip=ombrel-$version-windows-x64.zip
python3 "$root/scripts/package.py" zip "$dist/$windows_zip" "$win" "$SOURCE_DATE_EPOCH"
say "$windows_zip"

# --- Debian ----------------------------------------------------------------------------------------------------------
deb=$stage/ombrel-tools
doc=$deb/usr/share/doc/ombrel-tools
mkdir -p "$deb/DEBIAN" "$deb/usr/bin" "$deb/usr/share/man/man1" "$deb/usr/share/ombrel/samples" "$doc"
declare -A summary=(
  [ombrel-render]="render an Ombrel document's layers to picture files"
  [ombrel-recipe]="compile an Ombrel recipe text into a document"
  [ombrel-image]="check and convert picture files for Ombrel"
  [ombrel-host]="receive the Ombrel editor's layers over its data bus"
)
for t in "${linux_tools[@]}"; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded -o "$deb/usr/bin/$t" "$out/linux/tools/$t"
  chmod 0755 "$deb/usr/bin/$t"
  # help2man takes the page's date from SOURCE_DATE_EPOCH.
  help2man --no-info --section=1 --name="${summary[$t]}" --version-string="$version" \
    --output="$deb/usr/share/man/man1/$t.1" "$deb/usr/bin/$t" ||
    die "help2man failed on $t"
  gzip -9n "$deb/usr/share/man/man1/$t.1"
done
for s in $samples; do cp "$root/samples/$s" "$deb/usr/share/ombrel/samples/"; done
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: Ombrel"
  echo
  echo "Files: *"
  echo "Copyright: 2026 the Ombrel developers"
  echo "License: other"
  sed -e 's/^$/./' -e 's/^/ /' "$root/LICENSE"
} >"$doc/copyright"
maintainer="Ombrel developers <ombrel@users.noreply.github.com>"
printf 'ombrel-tools (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' "$version" "$version" \
  "$maintainer" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$doc/changelog.gz"

# The dependencies are those of the shared libraries the programs load (dpkg-shlibdeps wants a source package's
# debian/control beside it, which a binary-only package does not have: an empty one stands in).
mkdir -p "$stage/shlibs/debian"
: >"$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "${linux_tools[@]/#/$deb/usr/bin/}" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || die "dpkg-shlibdeps found no dependencies"
find "$deb" -type d -exec chmod 0755 {} +
find "$deb/usr/share" -type f -exec chmod 0644 {} +
cat >"$deb/DEBIAN/control" <<CONTROL
Package: ombrel-tools
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$deb/usr" | cut -f1)
Depends: $depends
Section: graphics
Priority: optional
Description: command-line tools for Ombrel seamless textures
 Ombrel documents are recipes of procedural operations on six 256 x 256
 layers that tile seamlessly. These tools replay a document into picture
 files (ombrel-render), compile a readable recipe text into a document
 (ombrel-recipe), check and convert pictures (ombrel-image) and receive the
 editor's layers live over its data bus (ombrel-host). Sample documents are
 in /usr/share/ombrel/samples.
CONTROL
(cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
find "$deb" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
debian_deb=ombrel-tools_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/$debian_deb" >/dev/null
say "$debian_deb"

# --- Web -------------------------------------------------------------------------------------------------------------
web=$stage/ombrel-web-$version
mkdir -p "$web/samples"
cp -r "$out/web/." "$web/"
for s in $samples; do cp "$root/samples/$s" "$web/samples/"; done
web_zip=ombrel-web-$version.zip
python3 "$root/scripts/package.py" zip "$dist/$web_zip" "$web" "$SOURCE_DATE_EPOCH"
say "$web_zip"

(cd "$dist" && sha256sum "$windows_zip" "$debian_deb" "$web_zip" >SHA256SUMS)
say "done:"
(cd "$dist" && ls -l "$windows_zip" "$debian_deb" "$web_zip" SHA256SUMS | awk '{printf "  %10d  %s\n", $5, $9}')
