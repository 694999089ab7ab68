# Shared by the plot scripts: run a gnuplot program that draws one PNG.
#   plot_png OUT.png 'gnuplot commands ...'
plot_png() {
  local out=$1 program=$2
  command -v gnuplot > /dev/null || { echo "plot: gnuplot not found (scripts/install-deps.sh installs gnuplot-nox)" >&2; return 2; }
  gnuplot <<GNUPLOT
set terminal pngcairo size 900,600 noenhanced
set output '$out'
set grid
$program
GNUPLOT
  [ -s "$out" ] || { echo "plot: gnuplot wrote no $out" >&2; return 1; }
  echo "$out"
}
