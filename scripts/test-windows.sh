#!/usr/bin/env bash
# Builds Dutyramp.exe, Rotalyx.exe and fancurve.exe (32- and 64-bit) and runs their end-to-end tests
# under wine, in a wine prefix made fresh for this run, with Rotalyx's windows on a
# virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh
for dir in build-win32 build-win64; do
  cmake --build "$dir" -j "$(nproc)" --target rotalyx-uidriver
done
prefix=$(mktemp -d /tmp/fanbench-wine-XXXXXX)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
echo "== booting a wine prefix"
WINEPREFIX=$prefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1
scripts/wine-japanese-fonts.sh "$prefix"
WINEPREFIX=$prefix wineserver -w
cmake -S . -B build -DFANBENCH_WINE_TESTS=ON -DFANBENCH_WINEPREFIX="$prefix" >/dev/null
cmake --build build -j "$(nproc)" --target dutyramp_wine_tests rotalyx_wine_tests fancurve_wine_tests
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build -L wine --output-on-failure
