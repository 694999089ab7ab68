#!/usr/bin/env bash
# Runs a model program (any of tolbin2 .. tolbin9, or a test's own) with HOME set to a sandbox,
# so that its installation lands in <sandbox>/home/cpp/Trevolt and <sandbox>/home/py/Pirouel
# instead of the real home directory. The build (simmodels/run_in_sandbox.cmake), the main job
# and the tests (tests/support/sandbox_layout.h) all lay out their sandboxes here.
#
# usage: run_in_sandbox.sh [--declares FILE] [--quiet] program [sandbox-dir]
#        run_in_sandbox.sh [--declares FILE] --layout-only [--no-work-cfiles] sandbox-dir
#   program         the model program to run in the sandbox's work/ with HOME=<sandbox>/home
#   sandbox-dir     directory to create (default: a new directory under /tmp); an existing one
#                   is used only when it is empty or an earlier run of this script made it
#   --declares      the declarations file copied into work/ (default: the one beside this script)
#   --quiet         the program's output goes to stdout.txt only, and no summary is printed
#   --layout-only   lay out the sandbox and run nothing (a caller runs the program itself)
#   --no-work-cfiles  leave out work/cfiles/, where the program writes its fragments
#
# Layout of the sandbox:
#   home/cpp/Trevolt/{cfiles,files_init,files_out,scripts}, home/py/Pirouel
#   work/        working directory of the program: cfiles/, auto_temporary_declares.h,
#                and afterwards the two LaTeX logs
#   stdout.txt   the program's standard output (also shown on the terminal)
# The exit status is the program's (2 for a bad call).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
me=$(basename "$0" .sh)
declares=$here/auto_temporary_declares.h
layout_only=0 work_cfiles=1 quiet=0
while [ $# -gt 0 ]; do
  case $1 in
    --declares) [ $# -ge 2 ] || { echo "$me: --declares needs a file" >&2; exit 2; }
                declares=$2; shift 2 ;;
    --layout-only) layout_only=1; shift ;;
    --no-work-cfiles) work_cfiles=0; shift ;;
    --quiet) quiet=1; shift ;;
    --) shift; break ;;
    -*) echo "$me: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -f "$declares" ] || { echo "$me: no declarations file $declares" >&2; exit 2; }

if [ "$layout_only" = 1 ]; then
  [ $# -eq 1 ] || { echo "usage: $me --layout-only [--no-work-cfiles] sandbox-dir" >&2; exit 2; }
  box_arg=$1
else
  [ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $me [--declares FILE] [--quiet] program [sandbox-dir]" >&2; exit 2; }
  prog=$1
  [ -x "$prog" ] || { echo "$me: no program at $prog (build it first)" >&2; exit 2; }
  prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
  box_arg=${2:-}
fi

if [ -n "$box_arg" ]; then
  box=$box_arg
  if [ -e "$box" ]; then
    if [ ! -f "$box/.model_sandbox" ] && [ -n "$(ls -A "$box")" ]; then
      echo "$me: $box exists, is not empty and is no sandbox" >&2
      exit 2
    fi
    rm -rf -- "$box/home" "$box/work" "$box/stdout.txt"
  fi
  mkdir -p "$box"
else
  box=$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$prog")-sandbox.XXXXXX")
fi
box=$(cd "$box" && pwd)
touch "$box/.model_sandbox"
mkdir -p "$box"/home/cpp/Trevolt/{cfiles,files_init,files_out,scripts} "$box/home/py/Pirouel" "$box/work"
[ "$work_cfiles" = 0 ] || mkdir -p "$box/work/cfiles"
cp "$declares" "$box/work/auto_temporary_declares.h"
[ "$layout_only" = 0 ] || exit 0

set +e
if [ "$quiet" = 1 ]; then
  (cd "$box/work" && HOME="$box/home" "$prog") > "$box/stdout.txt"
  status=$?
else
  (cd "$box/work" && HOME="$box/home" "$prog") | tee "$box/stdout.txt"
  status=${PIPESTATUS[0]}
fi
set -e
[ "$quiet" = 1 ] && exit "$status"
echo
echo "$(basename "$prog") exited with status $status; output in the sandbox $box:"
echo "  fragments and function files  $box/home/cpp/Trevolt/cfiles"
echo "  init files                    $box/home/cpp/Trevolt/files_init"
echo "  data_keys.gp                  $box/home/cpp/Trevolt/files_out"
# tolbin2 and tolbin3 move their script into the project directory itself
shellinit_dir=$box/home/cpp/Trevolt/scripts
[ -e "$box/home/cpp/Trevolt/shellinit.sh" ] && shellinit_dir=$box/home/cpp/Trevolt
echo "  shellinit.sh                  $shellinit_dir"
echo "  data_keys.py                  $box/home/py/Pirouel"
echo "  LaTeX logs                    $box/work"
exit "$status"
