#!/usr/bin/env bash
# One branch of a tool's fixed point in parameter NAME (FROM towards TO, a
# first step of (TO - FROM) / STEPS) for each VALUE of a second parameter
# NAME2, each in a working directory of its own, run through GNU parallel;
# then one joined table, the joined crossings and a heat map of the largest
# multiplier modulus over the two parameters with the crossings marked.
#
#   scripts/branch-grid.sh [options] NAME FROM TO STEPS NAME2 VALUE...
#
# options:
#   -j N                 N branches at a time on this machine, a whole number from 1
#                        (default: one per core)
#   --sshloginfile FILE  spread the branches over the machines listed in FILE (GNU
#                        parallel's format); every machine must see the tool and the
#                        grid directory at the same paths (a shared file system)
#   --tool PATH          the branch tool (default: build/tools/branch of this checkout;
#                        branch_tolbinN, branch_quastel alike)
#   --init DIR           where vars.init, pars.init, mapindex.init come from
#                        (default: ./files_init)
#   --out DIR            the grid directory (default: ./branch-grid)
#   --tol TOL            passed to every branch as its TOL
#   --curve TABLE        draw a curve of a fold or flip over the heat map: a
#                        branch_curve.tsv whose columns NAME and NAME2 are its points
#   -h, --help           this text
#
# Reads the three init files and the tool; needs GNU parallel (scripts/install-deps.sh)
# and gnuplot for the heat map. Every run directory DIR/run_K (K = 1, 2, ... in the
# order of the values) gets files_init/ with the three init files, NAME2 set to the
# K-th value in its pars.init; no saved state is copied, since it would override
# pars.init. Writes DIR/branch_grid.tsv (NAME2, then the columns of branch.tsv, every
# row of every branch in the order of the values), DIR/branch_grid_events.tsv (NAME2,
# then the columns of branch_events.tsv), DIR/branch_grid.png and its script
# DIR/branch_grid.gp, and per run the tool's console (branch.out), exit status
# (branch.status) and files_out/.
# Exit status 0 when every branch ended as it should, 2 when one ended early, 1 when
# the grid could not be run (bad arguments, a refused branch), 3 when an output was
# lost (the heat map not drawn, a table not written), named on standard error.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tool="$here/build/tools/branch"
init="files_init"
out="branch-grid"
tol=""
mode=()

help() { sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
# One line on standard error that says what was refused, the usage on standard
# output, as the tools do; status 1.
refuse() {
  echo "branch-grid: $1" >&2
  echo "usage:$(help | grep -m 1 'scripts/branch-grid.sh \[options\]')"
  exit 1
}
# A value of an option; refused when missing.
need() { [ "$2" -ge 2 ] || refuse "$1 needs a value"; }

curve=""
while [ $# -gt 0 ]; do
  case "$1" in
    -j) need "$1" $#
        [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -ge 1 ] ||
          refuse "-j \"$2\" refused: a whole number of branches at a time, from 1, is needed"
        mode=(-j "$((10#$2))"); shift 2 ;;
    --sshloginfile) need "$1" $#; mode=(--sshloginfile "$2"); shift 2 ;;
    --tool) need "$1" $#; tool="$2"; shift 2 ;;
    --init) need "$1" $#; init="$2"; shift 2 ;;
    --out) need "$1" $#; out="$2"; shift 2 ;;
    --tol) need "$1" $#; tol="$2"; shift 2 ;;
    --curve) need "$1" $#; curve="$2"; shift 2 ;;
    -h|--help) help; exit 0 ;;
    -*) refuse "unknown option \"$1\"; the options are -j, --sshloginfile, --tool, --init, --out, --tol, --curve, -h, --help" ;;
    *) break ;;
  esac
done
[ $# -ge 6 ] || refuse "too few arguments ($#): NAME FROM TO STEPS NAME2 and at least one VALUE are needed"
name="$1" from="$2" to="$3" steps="$4" name2="$5"
shift 5
values=("$@")
# paths and names go into the heat map's gnuplot script: no control characters
for v in "$out" "$name" "$name2" "$curve"; do
  [[ "$v" != *[[:cntrl:]]* ]] || refuse "a path or name with a control character (a line end) is refused"
done
[ -z "$curve" ] || [ -f "$curve" ] || refuse "--curve \"$curve\": no such file"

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
lost=0
k=0
for d in "${dirs[@]}"; do
  k=$((k + 1))
  s="$(cat "$d/branch.status" 2> /dev/null || echo missing)"
  case "$s" in
    0) ;;
    2) echo "branch-grid: $name2 = ${values[$((k - 1))]}: the branch ended early (see $d/branch.out)"
       [ $status -eq 1 ] || status=2 ;;
    3) echo "branch-grid: $name2 = ${values[$((k - 1))]}: the branch lost an output (see $d/branch.out)" >&2
       lost=1 ;;
    *) echo "branch-grid: $name2 = ${values[$((k - 1))]}: the branch failed with status $s:" >&2
       cat "$d/branch.out" >&2 2> /dev/null || true
       status=1 ;;
  esac
done
[ $status -ne 1 ] || exit 1

table="$out/branch_grid.tsv"
events="$out/branch_grid_events.tsv"
# the rows of every run's TABLE with NAME2's value in front, under one header
join_tables() {
  local file="$1" k=0 d v
  printf '%s\t' "$name2"
  head -n 1 "${dirs[0]}/files_out/$file"
  for d in "${dirs[@]}"; do
    v="${values[$k]}"
    k=$((k + 1))
    tail -n +2 "$d/files_out/$file" | awk -v v="$v" '{ print v "\t" $0 }'
  done
}
join_tables branch.tsv > "$table" || { echo "not written: $table: the runs' tables could not be joined" >&2; lost=1; }
join_tables branch_events.tsv > "$events" || { echo "not written: $events: the runs' crossings could not be joined" >&2; lost=1; }

# A text as a single-quoted gnuplot string: quotes doubled.
gp_quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/''/g")"; }
# The column (from 1) of a named header entry in a table.
column_of() { head -n 1 "$2" | tr '\t' '\n' | grep -nxF -- "$1" | head -n 1 | cut -d: -f1; }

col="$(column_of max_modulus "$table")"
param_col="$(column_of "$name" "$table")"
# the palette's middle at modulus 1: a range symmetric about 1
range="$(awk -F'\t' -v c="$col" 'NR > 1 && $c != "nan" { d = $c - 1; if (d < 0) d = -d; if (d > m) m = d }
                                 END { if (m == 0) m = 0.1; printf "%.6g:%.6g", 1 - m, 1 + m }' "$table")"
png="$out/branch_grid.png"
{
  echo "set terminal pngcairo noenhanced size 900,640"
  echo "set output $(gp_quote "$png")"
  echo "set datafile separator '\t'"
  echo "set xlabel $(gp_quote "$name")"
  echo "set ylabel $(gp_quote "$name2")"
  echo "set cblabel 'largest modulus of the multipliers'"
  echo "set cbrange [$range]"
  # blue inside the unit circle, pale yellow on it, red outside; a search
  # without a fixed point is a black cross (no colour of the scale is white)
  echo "set palette defined (0 'blue', 0.5 '#f4f0a0', 1 'red')"
  echo "set key outside bottom center horizontal"
  echo "set title 'pale yellow: modulus 1; x: no fixed point found'"
  printf 'plot %s skip 1 using %s:1:(strcol(%s) eq "nan" ? 1/0 : column(%s)) with points pt 5 ps 3 palette notitle' \
    "$(gp_quote "$table")" "$param_col" "$col" "$col"
  printf ', \\\n  %s skip 1 using %s:(strcol(%s) eq "nan" ? $1 : 1/0) with points pt 2 ps 1.5 lc rgb %s title %s' \
    "$(gp_quote "$table")" "$param_col" "$col" "'black'" "'no fixed point'"
  # the crossings by type: the events' second column is NAME, the first NAME2
  k=4
  for type in fold flip torus "branch point"; do
    printf ', \\\n  %s skip 1 using (strcol(2) eq %s ? $3 : 1/0):1 with points pt %s ps 2 lw 2 lc rgb %s title %s' \
      "$(gp_quote "$events")" "$(gp_quote "$type")" "$k" "'black'" "$(gp_quote "$type")"
    k=$((k + 2))
  done
  if [ -n "$curve" ]; then
    cx="$(column_of "$name" "$curve")" cy="$(column_of "$name2" "$curve")"
    if [ -z "$cx" ] || [ -z "$cy" ]; then
      echo "branch-grid: --curve $curve has no columns $name and $name2; it is not drawn" >&2
    else
      printf ', \\\n  %s skip 1 using %s:%s with linespoints lw 2 pt 7 ps 0.6 lc rgb %s title %s' \
        "$(gp_quote "$curve")" "$cx" "$cy" "'black'" "'curve'"
    fi
  fi
  echo
} > "$out/branch_grid.gp"
rm -f "$png"
if gnuplot "$out/branch_grid.gp" 2> "$out/branch_grid.gp.log" && [ -s "$png" ]; then
  echo "heat map: $png"
else
  if command -v gnuplot > /dev/null; then
    echo "not written: $png: gnuplot did not draw it (see $out/branch_grid.gp.log)" >&2
  else
    echo "not written: $png: gnuplot was not found (scripts/install-deps.sh installs it)" >&2
  fi
  lost=1
fi
echo "table: $table"
echo "crossings: $events"
[ $lost -eq 0 ] || exit 3
exit $status
