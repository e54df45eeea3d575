#!/usr/bin/env bash
# Builds the release packages into dist/:
#   fanbench_<version>_amd64.deb, fanbench-monitor_<version>_amd64.deb (CPack, Release,
#   stripped, hardened with Debian's build flags, dependencies from dpkg-shlibdeps), and
#   fanbench-<version>-windows-i686.zip, fanbench-<version>-windows-x86_64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows

root=$PWD
dist=$root/dist
jobs=$(nproc)
version=$(sed -n 's/^project(fanbench VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$dist"

echo "== Debian packages"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# A release is configured from scratch: nothing cached from an earlier configuration.
rm -f build-package/CMakeCache.txt build-package-*/CMakeCache.txt
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DFANBENCH_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package -j "$jobs"
rm -f "$dist"/fanbench_*.deb "$dist"/fanbench-monitor_*.deb
(cd build-package && cpack -G DEB -B "$dist/cpack" >/dev/null)
mv "$dist"/cpack/*.deb "$dist"/
rm -rf "$dist/cpack"

echo "== Windows zips"
crlf() { sed 's/\r*$/\r/' "$1"; }
for arch in i686 x86_64; do
  build=build-package-$arch
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DFANBENCH_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-$arch.cmake" >/dev/null
  cmake --build "$build" -j "$jobs" --target Dutyramp Rotalyx fancurve
  name=fanbench-$version-windows-$arch
  stage=$dist/stage/$name
  rm -rf "$stage" && mkdir -p "$stage"
  for exe in Dutyramp Rotalyx fancurve; do
    "$arch-w64-mingw32-strip" -o "$stage/$exe.exe" "$build/bin/$exe.exe"
  done
  crlf packaging/windows/README.txt | sed "s/@VERSION@/$version/; s/@ARCH@/$arch/" >"$stage/README.txt"
  crlf LICENSE >"$stage/LICENSE.txt"
  {
    cat packaging/windows/third-party-notices-head.txt
    for package in mingw-w64-common gcc-mingw-w64-base libsqlite3-0; do
      printf '\n\n==== %s: /usr/share/doc/%s/copyright ====\n\n' "$package" "$package"
      cat "/usr/share/doc/$package/copyright"
    done
  } | sed 's/\r*$/\r/' >"$stage/THIRD-PARTY-NOTICES.txt"
  rm -f "$dist/$name.zip"
  (cd "$dist/stage" && cmake -E tar cf "$dist/$name.zip" --format=zip --mtime=2026-12-12 "$name")
done
rm -rf "$dist/stage"

ls -l "$dist"
