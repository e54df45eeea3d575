#!/usr/bin/env bash
# A complete 0 %..100 % sweep against the simulated fan tester; no hardware needed.
#   scripts/demo.sh            the plain sweep of a 4-pin fan
#   scripts/demo.sh --updown   up and back down with the spread of each step, on a fan that
#                              stops at 20 % and starts again only at 35 %
# It installs and builds only what the programs need (in build-demo/, without the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo

dir=build-demo
mkdir -p "$dir"
log=$dir/build.log
echo "Building Dutyramp, fantester-sim, fancurve, fanstore and Rotalyx in $dir/ (the first build takes about a minute on 2 cores, later ones seconds)..."
# The build's own output goes to its log, one progress figure to the terminal.
show_progress() {
  local line percent=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    # make reports each target's share; the figure shown only grows.
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" -gt "$percent" ]; then
      percent=${BASH_REMATCH[1]}
      [ -t 1 ] && printf '\r  %s %%' "$percent"
    fi
  done
  [ -t 1 ] && printf '\r  done  \n'
  return 0
}
: >"$log"
if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFANBENCH_BUILD_TESTS=OFF &&
       cmake --build "$dir" -j "$(nproc)" --target Dutyramp fantester-sim fancurve fanstore Rotalyx; } \
     2>&1 | show_progress; then
  echo
  tail -n 30 "$log"
  echo "The build failed; the lines above say why (the whole output is in $log)." >&2
  exit 1
fi

bin=$dir/bin
out=$dir/demo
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

# Progress goes to the terminal as it happens (a * for each report); the table goes to a
# file, shown at the end.
"$bin/Dutyramp" "$com" 2 "${sweep_args[@]}" </dev/null >"$out/$name.tsv"
echo
cat "$out/$name.tsv"
echo
(cd "$out" && "$OLDPWD/$bin/fancurve" "$name.tsv" -o "$name.png" --title "fantester-sim, COM$com")
echo "The table is in $out/$name.tsv, its plot in $out/$name.png"
