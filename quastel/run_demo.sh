#!/usr/bin/env bash
# Runs quastel on the rolling-contact model's shipped default data in a
# scratch working directory (files_init/ and files_out/): a walk of a few
# revolutions of the return map, then its verdict from files_out/mon.log and
# the map state at the end of each revolution.
#
#   quastel/run_demo.sh BUILD_DIR [WORK_DIR [ITERATIONS]]
#
# WORK_DIR defaults to a new temporary directory, ITERATIONS to 5. Exit
# status 1 when the walk reports no verdict.
set -euo pipefail

usage="usage: run_demo.sh BUILD_DIR [WORK_DIR [ITERATIONS]]"
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?$usage}
build=$(cd "$build" && pwd)
work=${2:-}
iters=${3:-5}

tool="$build/quastel/quastel"
if [ ! -x "$tool" ]; then
  echo "run_demo: $tool not found (build the target quastel first)" >&2
  exit 2
fi
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/quastel-demo.XXXXXX")
fi
mkdir -p "$work/files_init" "$work/files_out"
# Start from the shipped data: drop any state saved by an earlier run.
rm -f "$work/files_init/Hyb_Variables.init" "$work/files_init/Hyb_Parameters.init"
cp "$src/quastel/files_init/vars.init" "$src/quastel/files_init/pars.init" \
   "$src/quastel/files_init/mapindex.init" "$work/files_init/"
cd "$work"
echo "Working directory: $work"

echo
echo "== quastel $iters (map walk, one revolution of the wheel per iteration)"
"$tool" "$iters" > quastel_console.txt || echo "(quastel exited with status $?)"
echo "verdict: $(grep '^WalkToFixedPoint' files_out/mon.log || echo '(none)')"
# Map state (the entries of Variables named by mapindex.init) per revolution,
# from the map records: column i of a record is Variables(i).
awk -F'=' '
  FNR == NR { gsub(/[^0-9-]/, "", $2); idx[n++] = $2; next }
  FILENAME ~ /vars.init$/ { name = $1; gsub(/ /, "", name); key[FNR - 1] = name; next }
  {
    split($0, f, ", ")
    printf "revolution %d, t=%.6f:", FNR, f[112]
    for (j = 0; j < n; ++j) printf " %s=%.10g", key[idx[j]], f[idx[j] + 1]
    printf "\n"
  }' files_init/mapindex.init files_init/vars.init files_out/hyb_maps.txt
echo "Output files: $work/files_out"
grep -q '^WalkToFixedPoint' files_out/mon.log
