#!/usr/bin/env bash
# The wings of the house include downward only: platform/ (durable files, locks) below
# everything, then numerics, the simulator core, analysis, and the tools' drivers. A header that names a wing above its own fails the test,
# as does one that reaches a wing by a relative path instead of its folder name.
set -u
src=${1:?usage: check_wings.sh SOURCE_DIR}
status=0
# wing, then the wings its headers must not include
check() {
  local dir=$1
  shift
  local banned
  for f in "$src/$dir"/*.h "$src/$dir"/*/*.h; do
    [ -e "$f" ] || continue
    for banned in "$@"; do
      if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"([./]*/)?$banned/" "$f"; then
        echo "check_wings: ${f#"$src/"} includes a header of $banned/, a wing above its own"
        status=1
      fi
    done
    if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"\.\./' "$f"; then
      echo "check_wings: ${f#"$src/"} includes by a relative path; name the wing instead"
      status=1
    fi
  done
}
check runtime/numerics core analysis drivers
check runtime/core analysis drivers
check runtime/analysis drivers
# the model programs' library stands apart from the simulators
for f in "$src"/generator/*.h; do
  if grep -nE '#[[:space:]]*include[[:space:]]+"(numerics|core|analysis|drivers)/' "$f"; then
    echo "check_wings: ${f#"$src/"} includes a simulator header"
    status=1
  fi
done
# the bottom of the house, below the generator and the runtime: the C and C++ libraries and
# its own headers only
for f in "$src"/platform/*.h; do
  [ -e "$f" ] || continue
  if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$f" | grep -vE '"platform/[^"/]+\.h"'; then
    echo "check_wings: ${f#"$src/"} includes a project header; platform/ stands below every wing"
    status=1
  fi
done
[ $status -eq 0 ] && echo "check_wings: every wing includes downward only"
exit $status
