#!/usr/bin/env bash
# Cost per point of branch by pseudo-arclength against branch --natural on
# the same range, and against one velkor run per point done the way a
# hand-written study does it (pars.init edited, the saved state removed,
# velkor run) on the natural grid's values; each run from a cold start with
# the shipped init files. Counts the map iterations (one record each in
# files_out/hyb_maps.txt), the converged points and the wall time.
#
#   bench/branch/bench_branch.sh [BUILD_DIR [NAME FROM TO STEPS]]
#
# Default: EI from the shipped 0.4491 down to 0.3491 in 10 steps on the planar
# model (no crossing there, so every map iteration belongs to a point).
# Near the period doubling: bench_branch.sh build EI 0.31 0.25 10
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
# converged points of a branch table (one row per point: orbit point 1)
converged() { tail -n +2 "$1" | awk -F'\t' '$2 == "converged" && $NF == 1' | wc -l; }

# one branch run in one process; sets maps, points, secs, crossings
branch_run() {
  local d="$work/$1"; shift
  fresh "$d" "$from"
  local t0 t1
  t0="$(now)"
  (cd "$d" && "$build/tools/branch" "$@" "$name" "$from" "$to" "$steps" > console.txt 2>&1) || true
  t1="$(now)"
  maps="$(wc -l < "$d/files_out/hyb_maps.txt")"
  points="$(converged "$d/files_out/branch.tsv")"
  crossings="$(tail -n +2 "$d/files_out/branch_events.tsv" | wc -l)"
  secs="$(echo "$t1 - $t0" | bc -l)"
}

branch_run arclength
amaps=$maps apoints=$points atime=$secs acrossings=$crossings
branch_run natural --natural
nmaps=$maps npoints=$points ntime=$secs ncrossings=$crossings

# velkor: one cold run per value of the natural branch's table
vmaps=0 vtime=0 vok=0 n=0
for v in $(tail -n +2 "$work/natural/files_out/branch.tsv" | awk -F'\t' '$2 == "converged" && $NF == 1 { print $1 }'); do
  d="$work/velkor_$n"; n=$((n + 1))
  fresh "$d" "$v"
  t0="$(now)"
  (cd "$d" && "$build/tools/velkor" > console.txt 2>&1) || true
  t1="$(now)"
  m="$(wc -l < "$d/files_out/hyb_maps.txt")"
  grep -q "FindRoot: status 0" "$d/files_out/mon.log" && vok=$((vok + 1))
  vmaps=$((vmaps + m))
  vtime="$(echo "$vtime + $t1 - $t0" | bc -l)"
done

printf '%s from %s to %s, %d steps\n' "$name" "$from" "$to" "$steps"
printf '%-28s %6s %6s %9s %10s %10s %9s\n' "" points maps "maps/pt" "time (s)" "s/point" crossings
line() { printf '%-28s %6d %6d %9.1f %10.2f %10.3f %9s\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)" "$4" \
  "$(echo "$4 / $2" | bc -l)" "$5"; }
line "branch (pseudo-arclength)" "$apoints" "$amaps" "$atime" "$acrossings"
line "branch --natural" "$npoints" "$nmaps" "$ntime" "$ncrossings"
line "velkor per value" "$n" "$vmaps" "$vtime" "-"
printf 'per point, pseudo-arclength / natural: %.2f in map iterations, %.2f in time\n' \
  "$(echo "($amaps / $apoints) / ($nmaps / $npoints)" | bc -l)" "$(echo "($atime / $apoints) / ($ntime / $npoints)" | bc -l)"
printf 'whole range, pseudo-arclength / natural: %.2f in map iterations, %.2f in time\n' \
  "$(echo "$amaps / $nmaps" | bc -l)" "$(echo "$atime / $ntime" | bc -l)"
printf 'per point, velkor / natural: %.2f in map iterations (%d of %d velkor searches converged)\n' \
  "$(echo "($vmaps / $n) / ($nmaps / $npoints)" | bc -l)" "$vok" "$n"
