#!/usr/bin/env bash
# Runs the planar model's analysis on the shipped default data in a scratch
# working directory (files_init/ and files_out/): a few map iterations with
# pontrel, then velkor's fixed point with the eigenvalues, their magnitudes
# and the singular values of the map's Jacobian there. The model's column-key
# lists (data_keys.py, data_keys.gp) go into files_out/ beside the records;
# pontrel's records, which velkor's run would truncate, are kept with a copy
# of the lists in pontrel_out/.
#
#   tools/run_demo.sh BUILD_DIR [WORK_DIR [ITERATIONS]]
#
# WORK_DIR defaults to a new temporary directory, ITERATIONS to 5. Exit status
# 1 when velkor's Newton search did not converge.
set -euo pipefail

usage="usage: run_demo.sh BUILD_DIR [WORK_DIR [ITERATIONS]]"
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?$usage}
build=$(cd "$build" && pwd)
work=${2:-}
iters=${3:-5}

for tool in pontrel velkor; do
  if [ ! -x "$build/tools/$tool" ]; then
    echo "run_demo: $build/tools/$tool not found (build the targets pontrel and velkor first)" >&2
    exit 2
  fi
done
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/planar-demo.XXXXXX")
fi
mkdir -p "$work/files_init" "$work/files_out"
# Start from the shipped data: drop any state saved by an earlier run.
rm -f "$work/files_init/Hyb_Variables.init" "$work/files_init/Hyb_Parameters.init"
cp "$src/simmodels/planar/files_init/vars.init" \
   "$src/simmodels/planar/files_init/pars.init" \
   "$src/simmodels/planar/files_init/mapindex.init" "$work/files_init/"
cp "$src/simmodels/planar/data_keys.py" "$src/simmodels/planar/data_keys.gp" "$work/files_out/"
cd "$work"
echo "Working directory: $work"

echo
echo "== pontrel $iters (map walk from the shipped initial state)"
"$build/tools/pontrel" "$iters" || echo "(pontrel exited with status $?)"
grep '^WalkToFixedPoint' files_out/mon.log || echo "(no verdict in files_out/mon.log)"
rm -rf pontrel_out
mkdir pontrel_out
cp files_out/hyb_* files_out/mon* files_out/data_keys.* pontrel_out/
echo "pontrel's records and column keys: $work/pontrel_out"

echo
echo "== velkor (Newton fixed point, eigen- and singular values)"
"$build/tools/velkor" | tee velkor_console.txt || echo "(velkor exited with status $?)"

echo "== result"
grep '^FindRoot' files_out/mon.log
# The fixed point: the section coordinates (mapindex.init) of the saved state.
awk -F'=' '
  FNR == NR { gsub(/[^0-9-]/, "", $2); idx[n++] = $2; next }
  { name = $1; gsub(/ /, "", name); val = $2; sub(/ *,.*/, "", val); v[FNR - 1] = val; nm[FNR - 1] = name }
  END {
    printf "fixed point (section state):"
    for (j = 0; j < n; ++j) printf " %s=%s", nm[idx[j]], v[idx[j]]
    printf "\n"
  }' files_init/mapindex.init files_init/Hyb_Variables.init
awk '/^eigenvalues       :/ { getline; print "eigenvalues:" $0 }
     /^eigenvalues mag   :/ { getline; print "eigenvalue magnitudes:" $0 }
     /^singularvalues    :/ { getline; print "singular values:" $0 }' velkor_console.txt
echo "Output files: $work/files_out"
grep -q '^FindRoot: status 0$' files_out/mon.log
