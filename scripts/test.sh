#!/usr/bin/env bash
# Builds every flavour and runs the whole test suite: plain, ASan+UBSan, fuzzing, the
# threaded tests under ThreadSanitizer, the Windows builds under wine and the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# Each stage's wall time, said when the next one starts and at the end.
stage_name=""
stage_started=$SECONDS
stage() {
  if [ -n "$stage_name" ]; then
    echo "== $stage_name: $((SECONDS - stage_started)) s"
  fi
  stage_name=$1
  stage_started=$SECONDS
  [ -n "$1" ] && echo "== $1"
  return 0
}

stage "plain build"
scripts/build.sh build
ctest --test-dir build -j "$jobs" -LE wine --output-on-failure

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp" \
  ctest --test-dir build-asan -j "$jobs" -LE wine --output-on-failure

stage "fuzzing (libFuzzer, ASan+UBSan, bounded)"
scripts/fuzz.sh "${FUZZ_SECONDS:-30}"

stage "ThreadSanitizer (threaded tests)"
scripts/build.sh build-tsan thread
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/cmake/tsan.supp" \
  ctest --test-dir build-tsan -j "$jobs" -L threaded --output-on-failure

stage "Windows build (mingw-w64, 32- and 64-bit) under wine"
scripts/test-windows.sh

stage "release packages: lintian, install, run, remove; Windows zips under wine"
scripts/test-packages.sh
stage ""
