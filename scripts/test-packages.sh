#!/usr/bin/env bash
# Builds the release packages (scripts/package.sh) and checks them as a user gets them:
# lintian finds no error or warning; the .debs install with dpkg, the installed programs
# run (a short sweep against the installed simulator included) and their metadata
# validates, then they are removed again; each Windows zip unpacks and its Dutyramp.exe
# runs under wine in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh
version=$(sed -n 's/^project(fanbench VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debs=(dist/fanbench_"$version"_amd64.deb dist/fanbench-monitor_"$version"_amd64.deb)
zips=(dist/fanbench-"$version"-windows-i686.zip dist/fanbench-"$version"-windows-x86_64.zip)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
work=$(mktemp -d /tmp/fanbench-packages-XXXXXX)
cleanup() {
  "${sudo_cmd[@]}" dpkg -r fanbench-monitor fanbench >/dev/null 2>&1 || true
  WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error,warning "${debs[@]}"

echo "== install, run, remove"
"${sudo_cmd[@]}" dpkg -i "${debs[@]}"
/usr/bin/Dutyramp --version | grep -qx "Dutyramp $version" || fail "Dutyramp --version"
/usr/bin/fancurve --help | grep -q '^Usage: fancurve' || fail "fancurve --help"
/usr/bin/Rotalyx --version | grep -qx "Rotalyx $version" || fail "Rotalyx --version"
/usr/bin/fanstore --help | grep -q '^Usage: fanstore' || fail "fanstore --help"
for page in Dutyramp fancurve fantester-sim fanstore Rotalyx; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
desktop-file-validate /usr/share/applications/org.fanbench.Rotalyx.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.fanbench.Rotalyx.metainfo.xml
for size in 16 32 48 256; do
  [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/rotalyx.png" ] || fail "icon ${size}x${size}"
done
# A two-step sweep of the installed Dutyramp against the installed simulator.
export XDG_CONFIG_HOME=$work/config
/usr/bin/fantester-sim --com 9 --interval 50 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$XDG_CONFIG_HOME/fanbench/ports/com9" ] && break; sleep 0.1; done
timeout 60 /usr/bin/Dutyramp 9 1 </dev/null >"$work/table.tsv" 2>/dev/null || fail "installed sweep"
timeout 60 /usr/bin/Dutyramp --fan pkg-test --store "sqlite:$work/runs.sqlite" 9 1 </dev/null \
  >"$work/stored.tsv" 2>/dev/null || fail "installed sweep into the store"
kill "$sim"; wait "$sim" || true
run=$(/usr/bin/fanstore --store "sqlite:$work/runs.sqlite" list --fan pkg-test | awk 'NR == 2 { print $1 }')
/usr/bin/fanstore --store "sqlite:$work/runs.sqlite" export "$run" | cmp -s - "$work/stored.tsv" \
  || fail "fanstore export of the installed sweep"
[ "$(wc -l <"$work/table.tsv")" -eq 22 ] || fail "installed sweep table: $(cat "$work/table.tsv")"
/usr/bin/fancurve "$work/table.tsv" >/dev/null || fail "fancurve on the installed sweep's table"
"${sudo_cmd[@]}" dpkg -r fanbench-monitor fanbench
[ ! -e /usr/bin/Dutyramp ] && [ ! -e /usr/bin/Rotalyx ] || fail "programs left after dpkg -r"

echo "== Windows zips under wine"
WINEPREFIX=$work/wine WINEDEBUG=-all wineboot -i >/dev/null 2>&1
for zip in "${zips[@]}"; do
  name=$(basename "$zip" .zip)
  (cd "$work" && cmake -E tar xf "$OLDPWD/$zip")
  folder=$work/$name
  for file in Dutyramp.exe Rotalyx.exe fancurve.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    [ -s "$folder/$file" ] || fail "$name lacks $file"
  done
  arch=${name##*-}
  for exe in Dutyramp Rotalyx; do
    resources=$("$arch-w64-mingw32-windres" -i "$folder/$exe.exe" -O rc 2>/dev/null)
    grep -q 'VS_VERSION_INFO\|VERSIONINFO' <<<"$resources" || fail "$exe.exe has no version resource"
    grep -q 'asInvoker' <<<"$resources" || fail "$exe.exe has no manifest"
    grep -q 'ICON' <<<"$resources" || fail "$exe.exe has no icon"
    # Only the system's own DLLs: the runtime is linked in.
    foreign=$("$arch-w64-mingw32-objdump" -p "$folder/$exe.exe" | sed -n 's/^\s*DLL Name: //p' |
      grep -viE '^(kernel32|user32|gdi32|advapi32|msvcrt|shell32|comctl32|comdlg32|ole32|api-ms-win-.*)\.dll$' || true)
    [ -z "$foreign" ] || fail "$exe.exe needs DLLs that are not in the zip: $foreign"
  done
  foreign=$("$arch-w64-mingw32-objdump" -p "$folder/fancurve.exe" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|advapi32|msvcrt|shell32|api-ms-win-.*)\.dll$' || true)
  [ -z "$foreign" ] || fail "fancurve.exe needs DLLs that are not in the zip: $foreign"
  printf 'Duty(%%)\tSpeed(rpm)\r\n0\t600\r\n100\t2400\r\n' >"$folder/fan.tsv"
  figures=$(cd "$folder" && WINEPREFIX=$work/wine WINEDEBUG=-all wine ./fancurve.exe fan.tsv -o fan.svg 2>&1) ||
    fail "$name: fancurve.exe on a table: $figures"
  grep -q 'rpm at 100 %: 2400' <<<"$figures" && [ -s "$folder/fan.svg" ] ||
    fail "$name: fancurve.exe gave no figures or plot: $figures"
  grep -q 'dpiAware' <<<"$("$arch-w64-mingw32-windres" -i "$folder/Rotalyx.exe" -O rc 2>/dev/null)" ||
    fail "Rotalyx.exe is not DPI aware"
  status=0
  usage=$(cd "$folder" && WINEPREFIX=$work/wine WINEDEBUG=-all wine ./Dutyramp.exe 2>&1 </dev/null) || status=$?
  [ "$status" -eq 2 ] || fail "$name: Dutyramp.exe with no arguments exited $status"
  grep -q 'Usage : Dutyramp ComPort WaitSec' <<<"$usage" || fail "$name: usage line missing: $usage"
  echo "$name: ok"
done
echo "packages ok"
