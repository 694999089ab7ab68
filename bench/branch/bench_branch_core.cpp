// The continuation's cost per point on a stand-in map (the three-dimensional
// path of the tests, fixed point (p, p^2, sin p)): pseudo-arclength against
// natural-parameter stepping over the same range, p from 0.3 to 0.9 in 6
// steps. The counters give the map iterations per converged point, the
// cost that counts on a simulated model, where one map iteration takes
// milliseconds; the time is that of the continuation's own arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>

#include "analysis/branch.h"
#include "branch_maps.h"

namespace {

using branch_maps::attach;
using branch_maps::make_system;

// The branch's points at the closed-form fixed point (checked once before timing).
bool on_the_path(const BranchResult& r)
{
    if (!r.completed) return false;
    for (const BranchPoint& p : r.points) {
        if (!p.converged) continue;
        const double v = p.value;
        if (std::fabs(p.x(0) - v) > 1e-7 || std::fabs(p.x(1) - v * v) > 1e-7 || std::fabs(p.x(2) - std::sin(v)) > 1e-7)
            return false;
    }
    return true;
}

void follow(benchmark::State& state, bool arclength)
{
    const auto run = [&](int& maps, int& points) {
        StubSystem sys = make_system(branch_maps::cubic_path());
        attach(sys, branch_maps::cubic_path());
        std::ostringstream log;
        Branch<StubSystem> branch(sys, 0, BranchSettings(), log);
        const BranchResult r = arclength ? branch.RunArclength(0.3, 0.9, 6) : branch.Run(0.3, 0.9, 6);
        maps = sys.map_calls;
        points = 0;
        for (const BranchPoint& p : r.points) points += p.converged;
        return r;
    };
    int maps = 0, points = 0;
    if (!on_the_path(run(maps, points))) {
        state.SkipWithError("the branch left the closed-form path");
        return;
    }
    for (auto _ : state) {
        const BranchResult r = run(maps, points);
        benchmark::DoNotOptimize(r.points.data());
    }
    state.counters["points"] = points;
    state.counters["maps_per_point"] = static_cast<double>(maps) / points;
    state.counters["time_per_point"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void Natural(benchmark::State& state) { follow(state, false); }
void Arclength(benchmark::State& state) { follow(state, true); }

BENCHMARK(Natural);
BENCHMARK(Arclength);

} // namespace
