#!/usr/bin/env bash
# The Debian package of the tools (run.sh sets dist, version, work and root).
#   deb.sh contents    the files, their modes and the dependencies dpkg-shlibdeps found
#   deb.sh lintian     no lintian errors
#   deb.sh unpacked    the tools unpacked into a scratch root: --version, and a render equal to the build's own
#   deb.sh install     dpkg -i (as root), the tools on PATH and their manual pages, then dpkg -r
set -euo pipefail
deb=$dist/ombrel-tools_${version}_amd64.deb
tools=(ombrel-render ombrel-recipe ombrel-image ombrel-host)
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
samples=$(cd "$root/samples" && ls -- *.vex *.txt | sort)

case $1 in
contents)
  [ "$(dpkg-deb -f "$deb" Package Version Architecture)" = "Package: ombrel-tools
Version: $version
Architecture: amd64" ] || { dpkg-deb -f "$deb"; exit 1; }
  listing=$(dpkg-deb -c "$deb")
  files=$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$listing" | sort)
  want=$( { for t in "${tools[@]}"; do
              echo "-rwxr-xr-x root/root ./usr/bin/$t"
              echo "-rw-r--r-- root/root ./usr/share/man/man1/$t.1.gz"
            done
            for s in $samples; do echo "-rw-r--r-- root/root ./usr/share/ombrel/samples/$s"; done
            echo "-rw-r--r-- root/root ./usr/share/doc/ombrel-tools/changelog.gz"
            echo "-rw-r--r-- root/root ./usr/share/doc/ombrel-tools/copyright"; } | sort)
  diff <(echo "$want") <(echo "$files")
  # Every library a program loads is someone's package, and that package is a dependency.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  names=$(sed -e 's/ *([^)]*)//g' -e 's/ *[,|] */\n/g' <<<"$depends")
  scratch=$work/deb-contents
  rm -rf "$scratch" && dpkg-deb -x "$deb" "$scratch"
  for t in "${tools[@]}"; do
    for lib in $(objdump -p "$scratch/usr/bin/$t" | awk '/NEEDED/ {print $2}'); do
      path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !found {print $NF; found = 1}')
      real=$(readlink -f "$path")
      # With /lib merged into /usr/lib the package may list the file under either name.
      package=$(dpkg -S "$path" "/usr$path" "$real" "/usr$real" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
      [ -n "$package" ] || { echo "no package holds $lib ($path)"; exit 1; }
      grep -qxF "$package" <<<"$names" || { echo "$t needs $lib of $package, not a dependency"; exit 1; }
    done
  done
  ;;
lintian)
  command -v lintian >/dev/null || { echo "lintian is not installed"; exit 1; }
  lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.txt"
  ! grep -q '^E:' "$work/lintian.txt"
  ;;
unpacked)
  scratch=$work/deb-root
  rm -rf "$scratch" && dpkg-deb -x "$deb" "$scratch"
  bin=$scratch/usr/bin
  for t in "${tools[@]}"; do
    got=$("$bin/$t" --version)
    [ "$got" = "$t $version" ] || { echo "$t --version says \"$got\""; exit 1; }
  done
  for s in $(cd "$scratch/usr/share/ombrel/samples" && ls -- *.vex); do
    name=${s%.vex}
    "$bin/ombrel-render" "$scratch/usr/share/ombrel/samples/$s" -o "$work/deb-render/$name" --format raw
    "$root/build/linux/tools/ombrel-render" "$root/samples/$s" -o "$work/build-render/$name" --format raw
    for i in 1 2 3 4 5 6; do
      cmp "$work/deb-render/$name/layer$i.raw" "$work/build-render/$name/layer$i.raw"
    done
    # The recipe text beside it compiles to the same document.
    "$bin/ombrel-recipe" "$scratch/usr/share/ombrel/samples/$name.txt" -o "$work/deb-render/$name.vex"
    cmp "$work/deb-render/$name.vex" "$root/samples/$s"
  done
  "$bin/ombrel-render" "$root/samples/marble.vex" -o "$work/deb-render/png" --layer 1
  "$bin/ombrel-image" info "$work/deb-render/png/layer1.png"
  ;;
install)
  [ "$(id -u)" = 0 ] || { echo "dpkg -i needs root"; exit 77; }
  trap 'dpkg -r ombrel-tools >/dev/null 2>&1 || true' EXIT
  DEBIAN_FRONTEND=noninteractive dpkg -i "$deb"
  [ "$(dpkg-query -W -f='${Status} ${Version}' ombrel-tools)" = "install ok installed $version" ]
  for t in "${tools[@]}"; do
    [ "$(command -v "$t")" = /usr/bin/$t ] || { echo "$t is not on PATH"; exit 1; }
    [ "$("$t" --version)" = "$t $version" ]
    page=$(MANPAGER=cat MANWIDTH=100 man "$t" 2>&1)
    grep -q "^NAME" <<<"$page" && grep -q "$t" <<<"$page" || { echo "man $t: $page"; exit 1; }
  done
  grep -q -- '--sheet' <<<"$(MANPAGER=cat man ombrel-render)"
  ombrel-render /usr/share/ombrel/samples/wood.vex -o "$work/installed-render" --layer 2
  [ -s "$work/installed-render/layer2.png" ]
  dpkg -r ombrel-tools
  trap - EXIT
  hash -r
  for path in /usr/bin/ombrel-render /usr/share/ombrel /usr/share/man/man1/ombrel-render.1.gz; do
    [ ! -e "$path" ] || { echo "dpkg -r left $path behind"; exit 1; }
  done
  ! command -v ombrel-render || { echo "ombrel-render is still on PATH"; exit 1; }
  ;;
*) echo "deb.sh: unknown check $1"; exit 2 ;;
esac
