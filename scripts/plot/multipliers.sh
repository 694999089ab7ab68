#!/usr/bin/env bash
# Plots the multipliers of a fixed point (the eigenvalues of the map's
# Jacobian, velkor's files_out/mon_eigvals.txt) in the complex plane with the
# unit circle: inside it a multiplier's direction is stable.
#
#   scripts/plot/multipliers.sh [MON_EIGVALS [OUT.png]]
#
# The file holds blocks of lines "re im block 1.0 1.0 index"; the last block
# is drawn. MON_EIGVALS defaults to files_out/mon_eigvals.txt, OUT.png to
# multipliers.png beside it. Prints the path of the picture.
set -euo pipefail
. "$(dirname "$0")/common.sh"
eig=${1:-files_out/mon_eigvals.txt}
out=${2:-$(dirname "$eig")/multipliers.png}
[ -s "$eig" ] || { echo "multipliers: no eigenvalues in $eig" >&2; exit 2; }
block=$(awk 'NF >= 6 { b = $3 } END { print b }' "$eig")
plot_png "$out" "
set size ratio -1
set xlabel 'real part'
set ylabel 'imaginary part'
set title 'multipliers (block $block of $(basename "$eig")) and the unit circle'
set parametric
set trange [0:2*pi]
set samples 400
plot cos(t), sin(t) with lines linecolor rgb 'gray40' title 'unit circle', \\
     '$eig' using 1:(\$3 == $block ? \$2 : 1/0) with points pointtype 7 pointsize 1.5 linecolor rgb 'red' title 'multipliers'
"
