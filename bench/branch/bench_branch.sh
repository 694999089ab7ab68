#!/usr/bin/env bash
# Cost per point of branch against one velkor run per point done the way a
# hand-written study does it (pars.init edited, the saved state removed,
# velkor run), on the same parameter values, from a cold start with the
# shipped init files each time. Counts the map iterations (one record each in
# files_out/hyb_maps.txt) and the wall time.
#
#   bench/branch/bench_branch.sh [BUILD_DIR [NAME FROM TO STEPS]]
#
# Default: EI from the shipped 0.4491 down to 0.3491 in 10 steps on the planar
# model (no crossing there, so every map iteration of branch belongs to a point).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
name="${2:-EI}" from="${3:-0.4491}" to="${4:-0.3491}" steps="${5:-10}"
init="$here/simmodels/planar/files_init"
work="$(mktemp -d "${TMPDIR:-/tmp}/bench_branch_XXXXXX")"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
fresh() { # fresh run directory with the shipped init files, NAME set to $2
  rm -rf "$1"; mkdir -p "$1/files_init" "$1/files_out"
  cp "$init/vars.init" "$init/mapindex.init" "$1/files_init/"
  awk -F'=' -v n="$name" -v v="$2" '{ k = $1; gsub(/^[ \t,;]+|[ \t]+$/, "", k)
      if (NF > 1 && k == n) { sep = ($0 ~ /,[ \t]*$/) ? "  , " : " "; print k " = " v sep } else print }' \
    "$init/pars.init" > "$1/files_init/pars.init"
}

# branch: one process for the whole branch
fresh "$work/branch" "$from"
t0="$(now)"
(cd "$work/branch" && "$build/tools/branch" "$name" "$from" "$to" "$steps" > console.txt) || true
t1="$(now)"
points="$(tail -n +2 "$work/branch/files_out/branch.tsv" | wc -l)"
converged="$(tail -n +2 "$work/branch/files_out/branch.tsv" | awk -F'\t' '$2 == "converged"' | wc -l)"
crossings="$(tail -n +2 "$work/branch/files_out/branch_events.tsv" | wc -l)"
bmaps="$(wc -l < "$work/branch/files_out/hyb_maps.txt")"
btime="$(echo "$t1 - $t0" | bc -l)"

# velkor: one cold run per value of the branch's table
vmaps=0 vtime=0 vok=0 n=0
for v in $(tail -n +2 "$work/branch/files_out/branch.tsv" | cut -f1); do
  d="$work/velkor_$n"; n=$((n + 1))
  fresh "$d" "$v"
  t0="$(now)"
  (cd "$d" && "$build/tools/velkor" > console.txt)
  t1="$(now)"
  m="$(wc -l < "$d/files_out/hyb_maps.txt")"
  grep -q "FindRoot: status 0" "$d/files_out/mon.log" && vok=$((vok + 1))
  vmaps=$((vmaps + m))
  vtime="$(echo "$vtime + $t1 - $t0" | bc -l)"
  printf '  velkor %s = %-8s map iterations %4d\n' "$name" "$v" "$m"
done

printf 'values: %d (%s from %s to %s, %d steps); crossings located by branch: %d\n' \
  "$points" "$name" "$from" "$to" "$steps" "$crossings"
printf 'branch: %5d map iterations, %6.1f per point, %6.2f s, %d of %d searches converged\n' \
  "$bmaps" "$(echo "$bmaps / $points" | bc -l)" "$btime" "$converged" "$points"
printf 'velkor: %5d map iterations, %6.1f per point, %6.2f s, %d of %d searches converged\n' \
  "$vmaps" "$(echo "$vmaps / $points" | bc -l)" "$vtime" "$vok" "$points"
printf 'ratio (velkor / branch): %.2f in map iterations, %.2f in time\n' \
  "$(echo "$vmaps / $bmaps" | bc -l)" "$(echo "$vtime / $btime" | bc -l)"
