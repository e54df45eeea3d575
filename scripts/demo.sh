#!/usr/bin/env bash
# A complete 0 %..100 % sweep against the simulated fan tester; no hardware needed.
#   scripts/demo.sh            the plain sweep of a 4-pin fan
#   scripts/demo.sh --updown   up and back down with the spread of each step, on a fan that
#                              stops at 20 % and starts again only at 35 %
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build >/dev/null

bin=build/bin
out=build/demo
mkdir -p "$out"
# A private port map, so the demo never touches the user's own COM links.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
com=7
name=sweep
sim_args=()
sweep_args=()
if [ "${1:-}" = --updown ]; then
  name=updown
  sim_args=(--fan 4pin-stop --stop-duty 20 --start-duty 35 --noise 2)
  sweep_args=(--updown --stats)
fi
"$bin/fantester-sim" --com "$com" --interval "${DEMO_INTERVAL_MS:-500}" "${sim_args[@]}" >"$out/sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$XDG_CONFIG_HOME"' EXIT
for _ in $(seq 50); do grep -q "is /dev/" "$out/sim.log" 2>/dev/null && break; sleep 0.1; done
cat "$out/sim.log"

# Progress goes to the terminal as it happens; the table goes to a file, shown at the end.
"$bin/Dutyramp" "${sweep_args[@]}" "$com" 2 </dev/null >"$out/$name.tsv"
echo
cat "$out/$name.tsv"
echo
(cd "$out" && "$OLDPWD/$bin/fancurve" "$name.tsv" -o "$name.svg")
echo "The table is in $out/$name.tsv, its plot in $out/$name.svg"
