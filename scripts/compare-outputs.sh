#!/usr/bin/env bash
# Runs every simulator tool of two builds on the shipped data and compares
# their outputs byte for byte:
#   velkor (no argument) and pontrel 5 on simmodels/planar/files_init,
#   quastel 50 on quastel/files_init,
#   pontrel_tolbinN 2 on the init files that model program tolbinN installed
#   in OLD_BUILD's sandbox (simmodels/tolbinN/sandbox/home/cpp/Trevolt).
# Each run starts in a fresh scratch directory holding only the shipped init
# files; afterwards every file of files_out/ and files_init/, standard output,
# standard error and the exit status are compared. The installed init files
# of both builds are compared too.
#
#   scripts/compare-outputs.sh OLD_BUILD NEW_BUILD
#
# Exit status 0 when everything is identical, 1 on any difference, 2 on a
# usage error or a missing program.
set -uo pipefail

usage="usage: compare-outputs.sh OLD_BUILD NEW_BUILD"
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/compare-outputs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

status=0
differs() {
  echo "DIFFERS: $*"
  status=1
}

# run NAME BUILD INITDIR PROGRAM [ARGS...]: one run in $scratch/NAME/BUILD
run() {
  local name=$1 tag=$2 initdir=$3 prog=$4
  shift 4
  local dir=$scratch/$name/$tag
  mkdir -p "$dir/files_init" "$dir/files_out"
  cp "$initdir/vars.init" "$initdir/pars.init" "$initdir/mapindex.init" "$dir/files_init/" || {
    echo "compare-outputs: cannot copy the init files from $initdir" >&2
    exit 2
  }
  (cd "$dir" && HOME="$dir" "$prog" "$@" >stdout.txt 2>stderr.txt; echo $? >status.txt)
}

# compare NAME INITDIR RELPROG ARGS...: runs RELPROG of both builds from INITDIR and diffs
compare() {
  local name=$1 initdir=$2 rel=$3
  shift 3
  for b in "$old" "$new"; do
    if [ ! -x "$b/$rel" ]; then
      echo "compare-outputs: $b/$rel not found" >&2
      exit 2
    fi
  done
  run "$name" old "$initdir" "$old/$rel" "$@"
  run "$name" new "$initdir" "$new/$rel" "$@"
  if diff -r "$scratch/$name/old" "$scratch/$name/new" >"$scratch/$name.diff"; then
    local n
    n=$(find "$scratch/$name/old" -type f | wc -l)
    echo "same: $name ($n files)"
  else
    differs "$name"
    head -20 "$scratch/$name.diff"
  fi
}

planar=$src/simmodels/planar/files_init
compare velkor "$planar" tools/velkor
compare pontrel_5 "$planar" tools/pontrel 5
compare quastel_50 "$src/quastel/files_init" quastel/quastel 50

found=0
for dir in "$old"/simmodels/tolbin*/; do
  model=$(basename "$dir")
  installed=$dir/sandbox/home/cpp/Trevolt/files_init
  [ -x "$dir/pontrel_$model" ] || continue
  found=1
  if [ ! -f "$installed/vars.init" ]; then
    echo "compare-outputs: no installed init files of $model in $installed" >&2
    exit 2
  fi
  newinstalled=$new/simmodels/$model/sandbox/home/cpp/Trevolt/files_init
  if ! diff -r "$installed" "$newinstalled" >/dev/null 2>&1; then
    differs "installed init files of $model"
  fi
  compare "pontrel_${model}_2" "$installed" "simmodels/$model/pontrel_$model" 2
done
[ $found -eq 1 ] || { echo "compare-outputs: no pontrel_tolbinN in $old" >&2; exit 2; }

if [ $status -eq 0 ]; then
  echo "compare-outputs: all outputs identical"
else
  echo "compare-outputs: outputs differ"
fi
exit $status
