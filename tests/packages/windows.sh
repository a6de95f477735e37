#!/usr/bin/env bash
# The Windows download, unzipped into a scratch folder (run.sh sets dist, version, work and root).
#   windows.sh contents   exactly the programs, samples, README.txt (CRLF) and LICENSE; every program self-contained
#   windows.sh tools      the tools' --version, and ombrel-render.exe's layers equal to the Linux build's, byte for byte
#   windows.sh program    ombrel.exe started from the folder with a sample shows its six layers; after it closes, its
#                         settings are in the user's registry key and no file has appeared beside it
set -euo pipefail
zip=$dist/ombrel-$version-windows-x64.zip
[ -f "$zip" ] || { echo "no $zip"; exit 1; }
top=ombrel-$version-windows-x64
programs=(ombrel ombrel-render ombrel-recipe ombrel-image)
samples=$(cd "$root/samples" && ls -- *.vex *.txt | sort)
unpack() {
  scratch=$work/windows-$1
  rm -rf "$scratch" && mkdir -p "$scratch" && unzip -q "$zip" -d "$scratch"
  folder=$scratch/$top
}

case $1 in
contents)
  unpack contents
  want=$( { for p in "${programs[@]}"; do echo "$top/$p.exe"; done
            for s in $samples; do echo "$top/samples/$s"; done
            echo "$top/README.txt"; echo "$top/LICENSE"; } | sort)
  diff <(echo "$want") <(cd "$scratch" && find . -type f | sed 's|^\./||' | sort)
  cmp "$folder/LICENSE" "$root/LICENSE"
  for s in $samples; do cmp "$folder/samples/$s" "$root/samples/$s"; done
  # README.txt: the user's part, every line ended by CR LF.
  readme=$folder/README.txt
  [ "$(head -n 1 "$readme")" = "Ombrel"$'\r' ] || { echo "README.txt does not start with the title"; exit 1; }
  grep -q '^## Install' "$readme" && grep -q 'ombrel-render DOC' "$readme"
  ! grep -q -e '^## Builds' -e 'build/' "$readme" || { echo "README.txt holds the developers' part"; exit 1; }
  [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || { echo "README.txt has lines without CR"; exit 1; }
  # The program's version resource carries this version (as FileVersion and ProductVersion, in UTF-16).
  python3 - "$folder/ombrel.exe" "$version" <<'PY'
import sys
data, version = open(sys.argv[1], 'rb').read(), sys.argv[2]
for name in ('FileVersion', 'ProductVersion'):
    entry = (name + '\0').encode('utf-16-le')
    at = data.find(entry)
    assert at >= 0, f'no {name} in the version resource'
    value = data[at + len(entry):at + len(entry) + 4 + 2 * len(version)].decode('utf-16-le', 'replace')
    assert value.lstrip('\0').startswith(version + '\0'), f'{name} is {value!r}, not {version}'
print('version resource:', version)
PY
  # Statically linked: only Windows' own libraries are loaded.
  for p in "${programs[@]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$folder/$p.exe" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
    echo "$p.exe: $(echo $dlls)"
    for dll in $dlls; do
      case $dll in
        kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comctl32.dll|\
        comdlg32.dll|version.dll|msvcrt.dll|ws2_32.dll|msvfw32.dll|avifil32.dll|shlwapi.dll|uxtheme.dll|\
        api-ms-win-*) ;;
        *) echo "$p.exe loads $dll, which Windows does not have"; exit 1 ;;
      esac
    done
  done
  ;;
tools)
  unpack tools
  for p in ombrel-render ombrel-recipe ombrel-image; do
    got=$(wine "$folder/$p.exe" --version </dev/null 2>/dev/null | tr -d '\r')
    [ "$got" = "$p $version" ] || { echo "$p.exe --version says \"$got\""; exit 1; }
  done
  for s in $(cd "$folder/samples" && ls -- *.vex); do
    name=${s%.vex}
    wine "$folder/ombrel-render.exe" "$(winepath -w "$folder/samples/$s")" -o "$(winepath -w "$work/win-render/$name")" \
      --format raw </dev/null >/dev/null 2>&1 || { echo "ombrel-render.exe failed on $s"; exit 1; }
    "$root/build/linux/tools/ombrel-render" "$root/samples/$s" -o "$work/linux-render/$name" --format raw
    for i in 1 2 3 4 5 6; do cmp "$work/win-render/$name/layer$i.raw" "$work/linux-render/$name/layer$i.raw"; done
    echo "$s: the same six layers"
  done
  ;;
program)
  unpack program
  set +e
  render_exe=$folder/ombrel-render.exe
  source "$root/tests/windows/e2e_common.sh"
  e2e_init "$work/windows-e2e"
  key='HKCU\Software\Ombrel Project\Ombrel'
  wine reg delete "$key" /f >/dev/null 2>&1
  before=$(cd "$scratch" && find . | sort)
  cp "$folder/samples/crystals.vex" "$work/crystals.vex"
  render crystals
  for i in 1 2 3 4 5 6; do picture "$work/crystals/layer$i.raw" "$work/view$i.rgb" 256; done
  (cd "$folder" && e2e_start "$folder/ombrel.exe" 'samples\crystals.vex'
   shot start
   grid start view1 view2 view3 view4 view5 view6 || fail "the window does not show the sample's six layers"
   e2e_focus
   xdotool key alt+F4
   e2e_ended "ombrel.exe did not end after Alt+F4") || exit 1
  after=$(cd "$scratch" && find . | sort)
  [ "$before" = "$after" ] || { echo "files appeared beside ombrel.exe:"; diff <(echo "$before") <(echo "$after"); exit 1; }
  wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r' | tee "$work/settings.txt"
  grep -q 'REG_' "$work/settings.txt" || fail "no settings in $key"
  ;;
*) echo "windows.sh: unknown check $1"; exit 2 ;;
esac
