#!/usr/bin/env bash
# check_wings.sh on small trees: a clean one passes, and each include against the direction
# of the house fails it.
set -u
check=${1:?usage: check_wings_catches.sh CHECK_WINGS}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check_wings.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0

# tree NAME FILE LINE: a clean tree with LINE added to FILE
tree() {
  local t=$scratch/$1
  mkdir -p "$t"/platform "$t"/runtime/numerics "$t"/runtime/core "$t"/runtime/analysis "$t"/generator
  printf '#include <unistd.h>\n#include "platform/other.h"\n' > "$t/platform/a.h"
  printf '#include "numerics/m.h"\n#include "platform/a.h"\n' > "$t/runtime/core/c.h"
  printf '#include "core/c.h"\n' > "$t/runtime/analysis/b.h"
  printf '#include "platform/a.h"\n' > "$t/generator/g.h"
  [ -z "$2" ] || echo "$3" >> "$t/$2"
  echo "$t"
}

expect() {
  local want=$1 name=$2 t
  t=$(tree "$name" "${3:-}" "${4:-}")
  bash "$check" "$t" > "$scratch/$name.out" 2>&1
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "check_wings_catches: $name: status $got, expected $want"
    cat "$scratch/$name.out"
    status=1
  fi
}

expect 0 clean
expect 1 platform_includes_core platform/a.h '#include "core/c.h"'
expect 1 platform_includes_generator platform/a.h '#include "hcg_install.h"'
expect 1 platform_by_relative_path platform/a.h '#include "../runtime/core/c.h"'
expect 1 core_includes_analysis runtime/core/c.h '#include "analysis/b.h"'
expect 1 numerics_includes_drivers runtime/numerics/m.h '#include "drivers/d.h"'
expect 1 generator_includes_core generator/g.h '#include "core/c.h"'
[ $status -eq 0 ] && echo "check_wings_catches: every wrong include is caught"
exit $status
