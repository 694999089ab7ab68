#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool-chain's main job:
#  1. the model program tolbin9 generates its model in a sandbox (HOME in a temporary
#     directory, so nothing lands in the real home);
#  2. pontrel walks the planar model's return map from the shipped data, then velkor
#     finds its fixed point and reports eigenvalues and singular values; the model's
#     column-key lists (data_keys.py, data_keys.gp) are copied beside the records;
#  3. quastel walks on level ground (converges) and on the shipped slope (does not);
#  4. the pictures of these runs are drawn, and branch follows the planar fixed point
#     down in gamma, round the fold onto the other sheet; every path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

echo
echo "==== tolbin9: generating the model (sandboxed HOME)"
./models/run_in_sandbox.sh build/models/tolbin9 | tail -n 12

# every run's working directory, and the pictures, under one directory
jobdir=$(mktemp -d "${TMPDIR:-/tmp}/main-job.XXXXXX")

echo
echo "==== velkor and pontrel on the planar model's default data"
./tools/run_demo.sh build "$jobdir/planar"

# quastel walks the rolling-contact model's return map, one wheel revolution per
# iteration, and shows the walk's verdict with what it means: first on level
# ground, where the wheel settles into steady rolling and the walk converges,
# then on the shipped slope, whose fixed point is unstable (a multiplier of 1.0067),
# so the walk drifts and does not converge.
echo
echo "==== quastel on level ground (the shipped data with slope 0)"
./quastel/run_demo.sh build "$jobdir/quastel_level" 5 0
echo
echo "==== quastel on the rolling-contact model's default data (slope 0.05)"
./quastel/run_demo.sh build "$jobdir/quastel_slope"

# Pictures of the runs (scripts/plot/), one path per line. A walk's convergence
# comes from files_out/mon_walk.txt when the walk wrote one, else from its map
# records.
echo
echo "==== pictures of the runs"
pics=$jobdir/pictures
mkdir -p "$pics"
walk_picture() {  # run directory, records directory, start state or "", picture
  local walk=$2/mon_walk.txt
  if [ ! -s "$walk" ]; then
    walk=$pics/$(basename "$4" .png).txt
    ./scripts/plot/walk_from_maps.sh "$2/hyb_maps.txt" "$1/files_init/mapindex.init" ${3:+"$3"} > "$walk"
  fi
  ./scripts/plot/walk.sh "$walk" "$4"
}
./scripts/plot/columns.sh "$jobdir/planar/pontrel_out/hyb_states.txt" HybClock guard_footz "$pics/planar_foot_height.png"
./scripts/plot/multipliers.sh "$jobdir/planar/files_out/mon_eigvals.txt" "$pics/planar_multipliers.png"
walk_picture "$jobdir/planar" "$jobdir/planar/pontrel_out" "" "$pics/planar_walk.png"
for run in quastel_level quastel_slope; do
  ./scripts/plot/columns.sh "$jobdir/$run/files_out/hyb_states.txt" HybClock TE "$pics/${run}_energy.png"
  walk_picture "$jobdir/$run" "$jobdir/$run/files_out" "$jobdir/$run/files_init/Hyb_Variables.last" \
    "$pics/${run}_walk.png"
done

# branch follows the planar model's fixed point down in gamma from the shipped value,
# past the flip and round the fold onto the other sheet, in a directory of its own, and
# draws the multipliers' moduli and the bifurcation diagram.
echo
echo "==== branch: the planar model's fixed point from gamma = 0.079 round the fold (24 points)"
branch_demo="$jobdir/branch"
mkdir -p "$branch_demo/files_init" "$branch_demo/files_out"
cp simmodels/planar/files_init/{vars,pars,mapindex}.init "$branch_demo/files_init/"
branch_tool="$PWD/build/tools/branch"
# status 2: the branch ended early, which it reports itself; anything else fails the job
(cd "$branch_demo" && "$branch_tool" --max-points 24 gamma 0.079 0.02 12 | grep -v "^gamma = ") || {
  s=$?
  echo "branch ended with status $s"
  [ "$s" -eq 2 ] || exit "$s"
}
echo "branch crossings: $branch_demo/files_out/branch_events.tsv"
echo "branch plot: $branch_demo/files_out/branch.png"
echo "branch diagram: $branch_demo/files_out/branch_diagram.png"
