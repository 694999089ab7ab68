#!/usr/bin/env bash
# Writes a map walk's convergence in the format of files_out/mon_walk.txt
# (iteration, time, distance) from its map records, for walk.sh: the distance
# of an iteration is the largest change of a map coordinate (the entries of
# the state named by mapindex.init) from the previous map record.
#
#   scripts/plot/walk_from_maps.sh MAPS MAPINDEX [START] > walk.txt
#
# MAPS is files_out/hyb_maps.txt with the key list data_keys.gp beside it
# (for the time column), MAPINDEX files_init/mapindex.init. START, a saved
# state (files_init/Hyb_Variables.last of the same run), gives the first
# iteration its start; without it the lines begin at iteration 2.
set -euo pipefail
usage="usage: walk_from_maps.sh MAPS MAPINDEX [START]"
maps=${1:?$usage}
mapindex=${2:?$usage}
start=${3:-/dev/null}
keys=$(dirname "$maps")/data_keys.gp
clock=$(sed -n 's/^HybClock=//p' "$keys" 2> /dev/null || true)
[ -n "$clock" ] || { echo "walk_from_maps: no HybClock in $keys" >&2; exit 2; }
awk -v clock="$clock" '
  function dist(   j, d, m) {
    m = 0
    for (j = 0; j < n; ++j) { d = cur[j] - prev[j]; if (d < 0) d = -d; if (d > m) m = d }
    return m
  }
  FILENAME == ARGV[1] { sub(/^[^=]*=/, ""); idx[n++] = $0 + 0; next }
  FILENAME == ARGV[2] { sub(/^[^=]*=/, ""); v[FNR - 1] = $0 + 0; have_start = 1; next }
  {
    split($0, f, ", ")
    for (j = 0; j < n; ++j) cur[j] = f[idx[j] + 1]
    if (FNR == 1 && have_start) for (j = 0; j < n; ++j) prev[j] = v[idx[j]]
    if (FNR > 1 || have_start) printf "%d %.16g %.10g\n", FNR, f[clock], dist()
    for (j = 0; j < n; ++j) prev[j] = cur[j]
  }' "$mapindex" "$start" "$maps"
