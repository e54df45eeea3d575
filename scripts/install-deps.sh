#!/usr/bin/env bash
# Installs the Debian 12 packages fanbench builds and tests with, if any are missing.
#   scripts/install-deps.sh           programs and test suite
#   scripts/install-deps.sh demo      only what the programs need
#   scripts/install-deps.sh windows   the test suite and the Windows cross builds
set -euo pipefail

# What the programs need to build and run, then what the test suite adds.
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev fonts-ipafont-gothic
  libsqlite3-dev libpq-dev librsvg2-dev
)
if [ "${1:-}" != demo ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev
    clang libclang-rt-14-dev
    xvfb x11-apps imagemagick xdotool
    groff-base man-db lintian desktop-file-utils appstream dpkg-dev
    postgresql
  )
fi

# "windows" adds the cross compilers and wine (32-bit wine needs the i386 architecture).
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386 fonts-wine tcl)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    [ "$(id -u)" -eq 0 ] && dpkg --add-architecture i386 || sudo dpkg --add-architecture i386
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
install() {
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
if [ "${1:-}" = demo ]; then
  # The demo says what it does in one line; apt's own output only when it fails.
  echo "Installing ${#missing[@]} Debian packages the programs need (a few minutes the first time)..."
  log=$(mktemp)
  if ! install >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "Installing the packages failed (the lines above say why): ${missing[*]}" >&2
    exit 1
  fi
  rm -f "$log"
else
  echo "Installing: ${missing[*]}"
  install
fi
