#!/usr/bin/env bash
# The release packages as a user gets them: scripts/package.sh builds them (reusing the builds the other suites
# made), then each package is unpacked or installed and used the way its user would, and a second packing of the
# same builds must give the same SHA256SUMS.
#   run.sh WORK     prints one line per check and ends with "N passed, N failed, N skipped"
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$root/build/packages-test}
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
passed=0 failed=0 skipped=0

# check NAME SCRIPT [ARGS]: one check; exit 0 passes, 77 skips (the reason is its last line), anything else fails.
check() {
  local name=$1 log=$work/$1.log status
  shift
  "$@" >"$log" 2>&1
  status=$?
  if [ $status = 0 ]; then
    passed=$((passed + 1)); echo "ok   $name"
  elif [ $status = 77 ]; then
    skipped=$((skipped + 1)); echo "skip $name: $(tail -n 1 "$log")"
  else
    failed=$((failed + 1)); echo "FAIL $name:"; tail -n 15 "$log" | sed 's/^/     /'
  fi
}

start=$(date +%s)
if ! bash "$root/scripts/package.sh" >"$work/package.log" 2>&1; then
  tail -n 30 "$work/package.log"
  echo "FAIL package.sh"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
fi
echo "package.sh: $(($(date +%s) - start)) s"
grep -E '^ +[0-9]+ ' "$work/package.log"
dist=$root/dist
version=$(cat "$root/build/linux/generated/version.txt")
export dist version work root

check deb-contents bash "$here/deb.sh" contents
check deb-lintian bash "$here/deb.sh" lintian
check deb-unpacked-tools bash "$here/deb.sh" unpacked
check deb-install-remove bash "$here/deb.sh" install
check windows-zip-contents bash "$here/windows.sh" contents
check windows-tools bash "$here/windows.sh" tools
check windows-program bash "$here/windows.sh" program
check web-bundle python3 "$here/web_bundle.py" "$dist/ombrel-web-$version.zip" "$root/build/linux" "$work/web"

reproducible() {
  cp "$dist/SHA256SUMS" "$work/SHA256SUMS.first"
  bash "$root/scripts/package.sh" --reuse >"$work/package-again.log" 2>&1 || { tail -n 20 "$work/package-again.log"; return 1; }
  diff "$work/SHA256SUMS.first" "$dist/SHA256SUMS"
}
check reproducible reproducible

echo "$passed passed, $failed failed, $skipped skipped"
[ $failed = 0 ]
