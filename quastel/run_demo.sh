#!/usr/bin/env bash
# Runs quastel on the rolling-contact model's shipped default data in a
# scratch working directory (files_init/ and files_out/): a walk of a few
# revolutions of the return map, then its verdict from files_out/mon.log with
# what it means, and the map state at the end of each revolution. The column
# keys of the records (data_keys.py, data_keys.gp) go into files_out/.
#
#   quastel/run_demo.sh BUILD_DIR [WORK_DIR [ITERATIONS [SLOPE]]]
#
# WORK_DIR defaults to a new temporary directory (also when given as ""),
# ITERATIONS to 5. SLOPE replaces the slope angle of the shipped pars.init in
# the working directory (0 is level ground, where the wheel settles into
# steady rolling). Exit status 1 when the walk reports no verdict.
set -euo pipefail

usage="usage: run_demo.sh BUILD_DIR [WORK_DIR [ITERATIONS [SLOPE]]]"
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?$usage}
build=$(cd "$build" && pwd)
work=${2:-}
iters=${3:-5}
slope=${4:-}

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
cp "$src/quastel/data_keys.py" "$src/quastel/data_keys.gp" "$work/files_out/"
if [ -n "$slope" ]; then
  # the parameter file is read by position; only the value of slope changes
  value=$(printf '%.16e' "$slope")
  sed -i "s/^slope = [^ ]*/slope = $value/" "$work/files_init/pars.init"
  grep -q "^slope = $value " "$work/files_init/pars.init"
fi
cd "$work"
echo "Working directory: $work"

echo
echo "== quastel $iters (map walk, one revolution of the wheel per iteration)"
[ -z "$slope" ] || echo "slope angle set to $slope in files_init/pars.init"
"$tool" "$iters" > quastel_console.txt || echo "(quastel exited with status $?)"
verdict=$(grep '^WalkToFixedPoint' files_out/mon.log || echo '(none)')
echo "verdict: $verdict"
case "$verdict" in
  *"converged with"*)
    echo "meaning: the last revolution changed no map coordinate by more than 1e-12 (diffmag): the wheel has settled into a periodic motion, a fixed point of the map; its state is saved in files_init/Hyb_Variables.init" ;;
  *"reached max steps"*)
    # the slope angle is the 13th parameter
    angle=$(awk -F'=' 'NR == 13 { print $2 + 0 }' files_init/pars.init)
    why=""
    [ "$angle" = 0 ] || why=" (on a slope of $angle the wheel can gain speed every revolution: on the shipped slope it does, and the map has no fixed point)"
    echo "meaning: the last revolution still changed a map coordinate by diffmag, more than 1e-12: not settled within $iters revolutions$why" ;;
  *"map iteration failed"*)
    echo "meaning: a revolution did not come round to the section, for the reason given (details in files_out/hyb.log); the walk stopped there" ;;
esac
# Map state (the entries of Variables named by mapindex.init) per revolution,
# from the map records: column i of a record is Variables(i). The time column
# comes from the key list (gnuplot's, counted from 1 like awk's fields).
clock=$(sed -n 's/^HybClock=//p' files_out/data_keys.gp)
awk -F'=' -v clock="$clock" '
  FNR == NR { gsub(/[^0-9-]/, "", $2); idx[n++] = $2; next }
  FILENAME ~ /vars.init$/ { name = $1; gsub(/ /, "", name); key[FNR - 1] = name; next }
  {
    split($0, f, ", ")
    printf "revolution %d, t=%.6f:", FNR, f[clock]
    for (j = 0; j < n; ++j) printf " %s=%.10g", key[idx[j]], f[idx[j] + 1]
    printf "\n"
  }' files_init/mapindex.init files_init/vars.init files_out/hyb_maps.txt
echo "Output files: $work/files_out"
grep -q '^WalkToFixedPoint' files_out/mon.log
