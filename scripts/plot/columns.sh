#!/usr/bin/env bash
# Plots one column of a state-record file against another, both by key name.
#
#   scripts/plot/columns.sh RECORDS XKEY YKEY [OUT.png [KEYS.gp]]
#
# RECORDS is a record file (files_out/hyb_states.txt, hyb_maps.txt, ...),
# KEYS.gp the gnuplot key list of its model (default: data_keys.gp beside
# RECORDS; the planar model's is simmodels/planar/data_keys.gp, quastel's
# quastel/data_keys.gp). OUT.png defaults to RECORDS without .txt, then
# _YKEY_XKEY.png. Prints the path of the picture.
set -euo pipefail
. "$(dirname "$0")/common.sh"
usage="usage: columns.sh RECORDS XKEY YKEY [OUT.png [KEYS.gp]]"
records=${1:?$usage}
x=${2:?$usage}
y=${3:?$usage}
out=${4:-${records%.txt}_${y}_${x}.png}
keys=${5:-$(dirname "$records")/data_keys.gp}
[ -s "$records" ] || { echo "columns: no records in $records" >&2; exit 2; }
[ -f "$keys" ] || { echo "columns: no key list $keys" >&2; exit 2; }
for name in "$x" "$y"; do
  if ! [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || ! grep -q "^$name=[0-9]*$" "$keys"; then
    echo "columns: no column named '$name' in $keys" >&2
    exit 2
  fi
done
plot_png "$out" "
set datafile separator ','
load '$keys'
set xlabel '$x'
set ylabel '$y'
set title '$(basename "$records"): $y against $x'
plot '$records' using $x:$y with linespoints pointtype 7 pointsize 0.4 title '$y'
"
