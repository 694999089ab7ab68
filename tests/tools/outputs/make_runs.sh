#!/usr/bin/env bash
# Makes the real output that the output tests read, under OUT:
#   quastel_slope/, quastel_level/  quastel's demo on the shipped slope and on level ground
#   planar/                         the planar demo (pontrel, then velkor)
#   box2/ .. box9/                  each model program run in a sandbox
# with each command's standard output in OUT/<name>.out.
#
#   make_runs.sh SOURCE_DIR BUILD_DIR OUT
set -euo pipefail
src=$1
build=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
bash "$src/quastel/run_demo.sh" "$build" "$out/quastel_slope" 4 > "$out/quastel_slope.out"
bash "$src/quastel/run_demo.sh" "$build" "$out/quastel_level" 4 0 > "$out/quastel_level.out"
bash "$src/tools/run_demo.sh" "$build" "$out/planar" 3 > "$out/planar.out"
for n in 2 3 4 5 6 7 8 9; do
  bash "$src/models/run_in_sandbox.sh" "$build/models/tolbin$n" "$out/box$n" \
    > "$out/box$n.out" 2> "$out/box$n.err"
done
touch "$out/done"
