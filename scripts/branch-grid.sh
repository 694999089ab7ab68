#!/usr/bin/env bash
# One branch of a tool's fixed point in parameter NAME (FROM to TO in STEPS
# steps) for each VALUE of a second parameter NAME2, each in a working
# directory of its own, run through GNU parallel; then one joined table and a
# heat map of the largest multiplier modulus over the two parameters.
#
#   scripts/branch-grid.sh [options] NAME FROM TO STEPS NAME2 VALUE...
#
# options:
#   -j N                 N branches at a time on this machine (default: one per core)
#   --sshloginfile FILE  spread the branches over the machines listed in FILE (GNU
#                        parallel's format); every machine must see the tool and the
#                        grid directory at the same paths (a shared file system)
#   --tool PATH          the branch tool (default: build/tools/branch of this checkout;
#                        branch_tolbinN, branch_quastel alike)
#   --init DIR           where vars.init, pars.init, mapindex.init come from
#                        (default: ./files_init)
#   --out DIR            the grid directory (default: ./branch-grid)
#   --tol TOL            passed to every branch as its TOL
#
# Every run directory DIR/run_K (K = 1, 2, ... in the order of the values) gets
# files_init/ with the three init files, NAME2 set to the K-th value in its
# pars.init; no saved state is copied, since it would override pars.init.
# Outputs: DIR/branch_grid.tsv (NAME2, then the columns of branch.tsv, every
# row of every branch in the order of the values), DIR/branch_grid.png, and per
# run the tool's console (branch.out) and exit status (branch.status).
# Exit status 0 when every branch reached TO, 2 when one ended early, 1 when
# the grid could not be run (bad arguments, a refused branch).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tool="$here/build/tools/branch"
init="files_init"
out="branch-grid"
tol=""
mode=()

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    -j) [ $# -ge 2 ] || usage; mode=(-j "$2"); shift 2 ;;
    --sshloginfile) [ $# -ge 2 ] || usage; mode=(--sshloginfile "$2"); shift 2 ;;
    --tool) [ $# -ge 2 ] || usage; tool="$2"; shift 2 ;;
    --init) [ $# -ge 2 ] || usage; init="$2"; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out="$2"; shift 2 ;;
    --tol) [ $# -ge 2 ] || usage; tol="$2"; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "branch-grid: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -ge 6 ] || usage
name="$1" from="$2" to="$3" steps="$4" name2="$5"
shift 5
values=("$@")

command -v parallel > /dev/null || { echo "branch-grid: GNU parallel is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$tool" ] || { echo "branch-grid: no branch tool at $tool" >&2; exit 1; }
for f in vars.init pars.init mapindex.init; do
  [ -f "$init/$f" ] || { echo "branch-grid: $init/$f is missing" >&2; exit 1; }
done
# The names as the tools read them (runtime/core/init_entries.h): of every line that is not
# blank and does not begin with "#", the text before the first "=", without the blanks around
# it; a CR before the line end is no part of the line.
entries_awk='
  { sub(/\r$/, ""); entry = 0; k = "" }
  !/^[ \t\r\v\f]*(#|$)/ && index($0, "=") > 0 {
    entry = 1; k = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t\r\v\f]+|[ \t\r\v\f]+$/, "", k)
  }'
names="$(awk "$entries_awk"' entry { print k }' "$init/pars.init")"
if ! grep -qxF -- "$name2" <<< "$names"; then
  echo "branch-grid: no parameter named \"$name2\" in $init/pars.init; the parameters are:" $names >&2
  exit 1
fi
if [ "$name2" = "$name" ]; then
  echo "branch-grid: NAME and NAME2 are the same parameter" >&2
  exit 1
fi

tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
dirs=()
k=0
for v in "${values[@]}"; do
  k=$((k + 1))
  d="$out/run_$k"
  rm -rf "$d"
  mkdir -p "$d/files_init" "$d/files_out"
  cp "$init/vars.init" "$init/mapindex.init" "$d/files_init/"
  awk -v n="$name2" -v v="$v" '{ line = $0 }'"$entries_awk"'
    entry && k == n { sep = ($0 ~ /,[ \t]*$/) ? "  , " : " "; print k " = " v sep; next }
    { print line }' "$init/pars.init" > "$d/files_init/pars.init"
  dirs+=("$d")
done

args=("$name" "$from" "$to" "$steps")
[ -z "$tol" ] || args+=("$tol")
# Each job records the tool's status itself, so that parallel's own status
# counts only jobs that could not be run.
printf '%s\n' "${dirs[@]}" |
  parallel --will-cite "${mode[@]}" \
    "cd {} && $(printf '%q ' "$tool" "${args[@]}") > branch.out 2>&1; echo \$? > branch.status"

status=0
k=0
for d in "${dirs[@]}"; do
  k=$((k + 1))
  s="$(cat "$d/branch.status" 2> /dev/null || echo missing)"
  case "$s" in
    0) ;;
    2) echo "branch-grid: $name2 = ${values[$((k - 1))]}: the branch ended early (see $d/branch.out)"
       [ $status -eq 1 ] || status=2 ;;
    *) echo "branch-grid: $name2 = ${values[$((k - 1))]}: the branch failed with status $s:" >&2
       cat "$d/branch.out" >&2 2> /dev/null || true
       status=1 ;;
  esac
done
[ $status -ne 1 ] || exit 1

table="$out/branch_grid.tsv"
{
  printf '%s\t' "$name2"
  head -n 1 "${dirs[0]}/files_out/branch.tsv"
  k=0
  for d in "${dirs[@]}"; do
    v="${values[$k]}"
    k=$((k + 1))
    tail -n +2 "$d/files_out/branch.tsv" | awk -v v="$v" '{ print v "\t" $0 }'
  done
} > "$table"

# the column of the largest modulus, counted in the joined table
col="$(head -n 1 "$table" | tr '\t' '\n' | grep -nx max_modulus | cut -d: -f1)"
# the palette's middle at modulus 1: a range symmetric about 1
range="$(awk -F'\t' -v c="$col" 'NR > 1 && $c != "nan" { d = $c - 1; if (d < 0) d = -d; if (d > m) m = d }
                                 END { if (m == 0) m = 0.1; printf "%.6g:%.6g", 1 - m, 1 + m }' "$table")"
cat > "$out/branch_grid.gp" << EOF
set terminal pngcairo noenhanced size 900,640
set output '$out/branch_grid.png'
set datafile separator '\t'
set datafile missing 'nan'
set xlabel '$name'
set ylabel '$name2'
set cblabel 'largest modulus of the multipliers'
set cbrange [$range]
set palette defined (0 'blue', 1 'white', 2 'red')
set title 'white: modulus 1'
plot '$table' skip 1 using 2:1:$col with points pt 5 ps 4 palette notitle
EOF
if gnuplot "$out/branch_grid.gp" 2> "$out/branch_grid.gp.log"; then
  echo "heat map: $out/branch_grid.png"
else
  echo "branch-grid: gnuplot did not draw $out/branch_grid.png (see $out/branch_grid.gp.log)" >&2
fi
echo "table: $table"
exit $status
