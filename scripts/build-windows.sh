#!/usr/bin/env bash
# Cross-builds Dutyramp.exe, Rotalyx.exe and fancurve.exe for 32-bit (i686) and 64-bit (x86_64) Windows with mingw-w64:
# build-win32/bin/ and build-win64/bin/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
# SQLite for the results store, from Debian's own sqlite3 source package (made once).
scripts/sqlite-amalgamation.sh build-win-sqlite
for arch in i686 x86_64; do
  dir=build-win$([ "$arch" = i686 ] && echo 32 || echo 64)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFANBENCH_BUILD_TESTS=OFF \
    -DFANBENCH_SQLITE_AMALGAMATION="$PWD/build-win-sqlite" \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-$arch.cmake" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target Dutyramp Rotalyx fancurve
done
