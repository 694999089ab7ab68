#!/usr/bin/env bash
# Plots a map walk's convergence: the distance between successive section
# states (the largest change of a map coordinate in one iteration) per
# iteration, on a logarithmic scale; the walk converges when it falls to 1e-12.
#
#   scripts/plot/walk.sh [MON_WALK [OUT.png]]
#
# MON_WALK has one line per iteration: iteration, time, distance, separated
# by white space (lines starting with # are skipped); it defaults to
# files_out/mon_walk.txt, OUT.png to walk.png beside it. Distances of 0
# cannot be drawn on the log scale and are left out. Prints the path of the
# picture.
set -euo pipefail
. "$(dirname "$0")/common.sh"
walk=${1:-files_out/mon_walk.txt}
out=${2:-$(dirname "$walk")/walk.png}
[ -s "$walk" ] || { echo "walk: no iterations in $walk" >&2; exit 2; }
# whole iterations on the x axis; the tolerance line clear of the bottom
n=$(awk '!/^#/ && NF >= 3 { n++ } END { print n + 0 }' "$walk")
ymin=$(awk 'BEGIN { m = 1e-12 } !/^#/ && NF >= 3 && $3 > 0 && $3 < m { m = $3 }
            END { printf "%g", 10 ^ (int(log(m) / log(10) - 1.5)) }' "$walk")
xtics=""
[ "$n" -gt 20 ] || xtics="set xtics 1"
plot_png "$out" "
$xtics
set logscale y
set yrange [$ymin:*]
set format y '%.0e'
set xlabel 'iteration'
set ylabel 'distance between successive section states'
set title '$(basename "$walk"): convergence of the map walk'
set key top right
plot '$walk' using 1:(\$3 > 0 ? \$3 : 1/0) with linespoints pointtype 7 title 'distance', \\
     1e-12 with lines dashtype 2 linecolor rgb 'gray40' title 'tolerance 1e-12'
"
