#!/usr/bin/env bash
# Runs a model program (tolbin9 by default) with HOME set to a sandbox, so that its
# installation lands in <sandbox>/home/cpp/Trevolt and <sandbox>/home/py/Pirouel
# instead of the real home directory.
#
# usage: run_tolbin9_sandbox.sh [program [sandbox-dir]]
#   program      the model program (default: build/models/tolbin9 of this checkout)
#   sandbox-dir  directory to create (default: a new directory under /tmp); an existing one
#                is used only when it is empty or an earlier run of this script made it
#
# Layout of the sandbox:
#   home/cpp/Trevolt/{cfiles,files_init,files_out,scripts}, home/py/Pirouel
#   work/        working directory of the program: cfiles/, auto_temporary_declares.h,
#                and afterwards the two LaTeX logs
#   stdout.txt   the program's standard output (also shown on the terminal)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../build/models/tolbin9}
[ -x "$prog" ] || { echo "run_tolbin9_sandbox: no program at $prog (build it first)" >&2; exit 2; }
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")

if [ $# -ge 2 ]; then
  box=$2
  if [ -e "$box" ]; then
    if [ ! -f "$box/.model_sandbox" ] && [ -n "$(ls -A "$box")" ]; then
      echo "run_tolbin9_sandbox: $box exists, is not empty and is no sandbox" >&2
      exit 2
    fi
    rm -rf -- "$box/home" "$box/work" "$box/stdout.txt"
  fi
  mkdir -p "$box"
else
  box=$(mktemp -d /tmp/tolbin9-sandbox.XXXXXX)
fi
box=$(cd "$box" && pwd)
touch "$box/.model_sandbox"
mkdir -p "$box"/home/cpp/Trevolt/{cfiles,files_init,files_out,scripts} "$box/home/py/Pirouel" "$box/work/cfiles"
cp "$here/auto_temporary_declares.h" "$box/work/"

set +e
(cd "$box/work" && HOME="$box/home" "$prog") | tee "$box/stdout.txt"
status=${PIPESTATUS[0]}
set -e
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
