#!/usr/bin/env bash
# Whole-program timings of the Jacobian's work, an older build against a newer
# one from a cold start (a fresh working directory with the shipped init files
# for every run; the builds alternate, the order swapping each repetition):
#   velkor on the planar data with TREVOLT_THREADS=4,
#   branch EI 0.4491 0.3491 10 (the machine's threads), and
#   quastel 30 on quastel's data.
# Prints per case the median wall and CPU (user + system) times and new/old,
# and the map records (hyb_maps.txt lines) of the last runs.
#
#   bench/jacobian/run.sh OLD_BUILD NEW_BUILD [REPS]     (REPS defaults to 7)
set -euo pipefail
usage="usage: run.sh OLD_BUILD NEW_BUILD [REPS]"
src=$(cd "$(dirname "$0")/../.." && pwd)
old=$(cd "${1:?$usage}" && pwd)
new=$(cd "${2:?$usage}" && pwd)
reps=${3:-7}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-jacobian.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
planar=$src/simmodels/planar/files_init
/usr/bin/python3 - "$scratch" "$old" "$new" "$reps" \
  "velkor, 4 threads|$planar|tools/velkor||4" \
  "branch EI 10 points|$planar|tools/branch|EI 0.4491 0.3491 10|" \
  "quastel 30|$src/quastel/files_init|quastel/quastel|30|" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time
scratch, old, new, reps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def run(build, prog, args, init, threads, path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(os.path.join(path, 'files_init'))
    os.makedirs(os.path.join(path, 'files_out'))
    for f in ('vars.init', 'pars.init', 'mapindex.init'):
        shutil.copy(os.path.join(init, f), os.path.join(path, 'files_init', f))
    env = dict(os.environ, HOME=path)
    env.pop('TREVOLT_THREADS', None)
    if threads:
        env['TREVOLT_THREADS'] = threads
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run([os.path.join(build, prog)] + args.split(), cwd=path, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)

print('%-22s %9s %9s %8s %9s %9s %8s  %s' % ('case', 'old wall', 'new wall', 'new/old',
                                            'old cpu', 'new cpu', 'new/old', 'map records old/new'))
for case in sys.argv[5:]:
    name, init, prog, args, threads = case.split('|')
    times = {old: [], new: []}
    for r in range(reps):
        for b in ((old, new) if r % 2 == 0 else (new, old)):
            times[b].append(run(b, prog, args, init, threads, os.path.join(scratch, 'old' if b == old else 'new')))
    med = lambda b, k: statistics.median(t[k] for t in times[b])
    records = [sum(1 for _ in open(os.path.join(scratch, w, 'files_out', 'hyb_maps.txt'))) for w in ('old', 'new')]
    print('%-22s %9.3f %9.3f %8.3f %9.3f %9.3f %8.3f  %d/%d' % (name, med(old, 0), med(new, 0),
          med(new, 0) / med(old, 0), med(old, 1), med(new, 1), med(new, 1) / med(old, 1), *records))
PY
