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
# The tests that drive the Windows programs are Linux programs, built in a folder of their
# own: the plain build/ is left as its configuration made it.
cmake -S . -B build-wine -DFANBENCH_WINE_TESTS=ON -DFANBENCH_WINEPREFIX="$prefix" \
  -DFANBENCH_WINDOWS_BUILD_32="$PWD/build-win32" -DFANBENCH_WINDOWS_BUILD_64="$PWD/build-win64" >/dev/null
cmake --build build-wine -j "$(nproc)" --target dutyramp_wine_tests rotalyx_wine_tests fancurve_wine_tests
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build-wine -L wine --output-on-failure
