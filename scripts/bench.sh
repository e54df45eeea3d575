#!/usr/bin/env bash
# Benchmarks of the real programs over pseudo-terminals; prints a table for Dutyramp,
# one for --settle against fixed WaitSec (settle-bench, 25 times faster than one report
# a second: about 25 minutes on 2 cores), one for fancurve on a long table (fancurve-bench)
# and one for Rotalyx. Options pass through: --idle-seconds N (both), --flood-seconds N,
# --sweeps N, --reaction-only (Dutyramp), --samples N, --cycles N (Rotalyx).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build >/dev/null
build/bin/fanbench-bench "$@"
for arg in "$@"; do
    [[ $arg == --reaction-only ]] && exit 0
done
echo
build/bin/settle-bench --scale 25
echo
build/bin/fancurve-bench
echo
exec build/bin/rotalyx-bench "$@"
