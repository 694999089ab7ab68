#!/usr/bin/env bash
# Whole-program timings from a cold start, an older build against a newer one
# in the same run: velkor on the shipped planar data, pontrel 10, quastel 50
# on its shipped data and quastel 30 on a leaning, turning wheel on level
# ground (quastel_turning/). Every run starts in a fresh working directory
# with the shipped init files, and the two builds alternate (the order swaps
# each repetition). Prints per case the median wall and CPU (user + system)
# time of each build and new/old, and whether the state vectors of the map
# records (hyb_maps.txt) and the saved final state agree bit for bit, else
# their largest absolute difference (and of velkor's fixed points, eigen-
# and singular values).
#
#   bench/programs/run.sh OLD NEW [REPS]
#
# OLD and NEW are build directories (with tools/velkor, tools/pontrel,
# quastel/quastel), or git revisions, which are built first in a scratch
# directory (targets velkor, pontrel, quastel). REPS defaults to 11.
set -euo pipefail

usage="usage: run.sh OLD NEW [REPS]"
src=$(cd "$(dirname "$0")/../.." && pwd)
old=${1:?$usage}
new=${2:?$usage}
reps=${3:-11}
py=/usr/bin/python3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-programs.XXXXXX")

# A build directory for $1: itself, or a build of that revision.
build_of() {
  if [ -d "$1" ]; then
    (cd "$1" && pwd)
    return
  fi
  local rev=$1 dir="$scratch/rev-$(echo "$1" | tr '/:' '__')"
  mkdir -p "$dir/src"
  git -C "$src" archive "$rev" | tar -x -C "$dir/src"
  echo "run.sh: building $rev in $dir" >&2
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir/build" -j8 --target velkor pontrel quastel >/dev/null
  echo "$dir/build"
}

old_build=$(build_of "$old")
new_build=$(build_of "$new")
for b in "$old_build" "$new_build"; do
  for t in tools/velkor tools/pontrel quastel/quastel; do
    [ -x "$b/$t" ] || { echo "run.sh: $b/$t not found" >&2; exit 2; }
  done
done

# name, init files, program, arguments
cases=(
  "velkor|$src/simmodels/planar/files_init|tools/velkor|"
  "pontrel 10|$src/simmodels/planar/files_init|tools/pontrel|10"
  "quastel 50|$src/quastel/files_init|quastel/quastel|50"
  "quastel 30 turning|$src/bench/programs/quastel_turning/files_init|quastel/quastel|30"
)

echo "old: $old_build"
echo "new: $new_build"
echo "repetitions: $reps (cold start each)"
"$py" - "$scratch" "$old_build" "$new_build" "$reps" "${cases[@]}" <<'PY'
import filecmp, os, resource, shutil, statistics, subprocess, sys, time
scratch, old, new, reps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
cases = [c.split('|') for c in sys.argv[5:]]

def cold_dir(path, init):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(os.path.join(path, 'files_init'))
    os.makedirs(os.path.join(path, 'files_out'))
    for f in ('vars.init', 'pars.init', 'mapindex.init'):
        shutil.copy(os.path.join(init, f), os.path.join(path, 'files_init', f))

def run(build, prog, args, init, path):
    cold_dir(path, init)
    cmd = [os.path.join(build, prog)] + ([args] if args else [])
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, cwd=path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - t0
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)

def numbers(path):
    vals = []
    for line in open(path):
        for field in line.replace('=', ' ').replace(',', ' ').split():
            try:
                vals.append(float(field))
            except ValueError:
                pass
    return vals

# Largest difference of the first `state` values of every line (the state
# vector), or of all values.
def compare(a, b, state=None):
    if filecmp.cmp(a, b, shallow=False):
        return 'identical'
    if state:
        x, y = [], []
        for la, lb in zip(open(a), open(b)):
            x += [float(v) for v in la.split(',')[:state]]
            y += [float(v) for v in lb.split(',')[:state]]
    else:
        x, y = numbers(a), numbers(b)
    if len(x) != len(y) or not x:
        return 'differ in shape'
    scale = max([abs(v) for v in x] + [1e-300])
    worst = max(abs(p - q) for p, q in zip(x, y))
    return 'max abs diff %.3g (largest entry %.3g)' % (worst, scale)

print('%-20s %9s %9s %8s %9s %9s %8s   %s' % ('case', 'old wall', 'new wall', 'new/old',
                                             'old cpu', 'new cpu', 'new/old', 'results [s]'))
for name, init, prog, args in cases:
    times = {old: [], new: []}
    for r in range(reps):
        order = (old, new) if r % 2 == 0 else (new, old)
        for b in order:
            times[b].append(run(b, prog, args, init, os.path.join(scratch, 'work-' + ('old' if b == old else 'new'))))
    med = lambda b, k: statistics.median(t[k] for t in times[b])
    mo, mn, co, cn = med(old, 0), med(new, 0), med(old, 1), med(new, 1)
    wo, wn = os.path.join(scratch, 'work-old'), os.path.join(scratch, 'work-new')
    state = sum(1 for _ in open(os.path.join(init, 'vars.init')))
    maps = compare(os.path.join(wo, 'files_out', 'hyb_maps.txt'), os.path.join(wn, 'files_out', 'hyb_maps.txt'), state) \
        if os.path.getsize(os.path.join(wo, 'files_out', 'hyb_maps.txt')) else 'no map records'
    final = compare(os.path.join(wo, 'files_init', 'Hyb_Variables.init'), os.path.join(wn, 'files_init', 'Hyb_Variables.init'))
    print('%-20s %9.3f %9.3f %8.3f %9.3f %9.3f %8.3f   map states: %s; final state: %s'
          % (name, mo, mn, mn / mo, co, cn, cn / co, maps, final))
    # velkor's fixed points, multipliers and singular values
    for f, cols in (('mon_roots.txt', state), ('mon_eigvals.txt', None), ('mon_singvals.txt', None)):
        a, b = os.path.join(wo, 'files_out', f), os.path.join(wn, 'files_out', f)
        if os.path.exists(a) and os.path.getsize(a):
            print('%-20s %s: %s' % ('', f, compare(a, b, cols)))
    keep = os.path.join(scratch, name.replace(' ', '_'))
    shutil.rmtree(keep, ignore_errors=True)
    os.makedirs(keep)
    shutil.move(wo, os.path.join(keep, 'old'))
    shutil.move(wn, os.path.join(keep, 'new'))
print('last runs kept in', scratch)
PY
