// quastel's model: Hybrid::operator() (assembly of the 12 + m system and its
// LAPACK solve) in each state, and one step of the fixed-step Feagin 10(8)
// integrator (17 evaluations) on a rolling state.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "../../tests/support/temp_dir.h"
#include "quastel_fixture.h"

namespace {

// One simulator for all runs, built from the shipped data in a scratch
// directory that is removed at exit; nullptr when none could be made.
Hybrid* Simulator() {
  static support::scratch_simulator<Hybrid> s;
  if (!s.sim && s.dir.empty()) {
    s.dir = support::make_temp_dir("quastel-bench-");
    if (s.dir.empty()) return nullptr;
    quastel_test::LayOutWorkDir(s.dir);
    std::filesystem::current_path(s.dir);
    std::streambuf* out = std::cout.rdbuf(nullptr);  // the integrators' construction lines
    s.sim = std::make_unique<Hybrid>();
    std::cout.rdbuf(out);
  }
  return s.sim.get();
}

// The simulator with the shipped wheel rolling at speed 3, leaning, with a
// swinging seat; nullptr (and the benchmark skipped) without a scratch
// directory.
Hybrid* RollingWheel(benchmark::State& st) {
  Hybrid* h = Simulator();
  if (!h) {
    st.SkipWithError("no scratch directory");
    return nullptr;
  }
  h->Parameters = h->ParametersInit;
  quastel_test::PlaceRolling(*h, 0.1, 0.5, 0.2, 3.0,
                             {3, 0.1, 0, 0.05, 3, 0.02, 3, 0.1, 0, 0.05, 0.4, 0.02});
  return h;
}

void BM_EquationsOfMotion(benchmark::State& st) {
  Hybrid* sim = RollingWheel(st);
  if (!sim) return;
  Hybrid& h = *sim;
  const Hybrid::StateList s = Hybrid::StateList(st.range(0));
  h.ChangeState(s, true);
  h(h.Variables.data(), 0.0, h.VariablesTemp.data());
  bool ok = h.MAT.m == h.CurrentSysDim && h.MAT(4, 4) == h.Parameters(2);
  for (int i = 0; i < 24; ++i) ok = ok && std::isfinite(h.VariablesTemp(i));
  if (!ok) {
    st.SkipWithError("the evaluation gives a wrong system");
    return;
  }
  for (auto _ : st) {
    h(h.Variables.data(), 0.0, h.VariablesTemp.data());
    benchmark::DoNotOptimize(h.VariablesTemp.data());
    benchmark::ClobberMemory();
  }
  st.SetLabel(h.StateNames[s] + " (system " + std::to_string(h.CurrentSysDim) + ")");
}
BENCHMARK(BM_EquationsOfMotion)->DenseRange(0, 2);

// One accepted step of 0.005 (the fixed-step integrator's length): 17
// evaluations and the stage sums.
void BM_FeaginStep(benchmark::State& st) {
  Hybrid* sim = RollingWheel(st);
  if (!sim) return;
  Hybrid& h = *sim;
  const dcovector start = h.Variables;
  RK_Feagin_10_8& rk = h.RKIntegratorFixed;
  double x[24];
  for (int i = 0; i < 24; ++i) x[i] = start(i);
  const double r = rk.Integrate(h, x, x, 0.0, rk.TimeStep, false);
  if (r != rk.TimeStep || rk.StepCounter != 1 || !std::isfinite(x[0])) {
    st.SkipWithError("the step was not taken");
    return;
  }
  for (auto _ : st) {
    for (int i = 0; i < 24; ++i) x[i] = start(i);
    benchmark::DoNotOptimize(rk.Integrate(h, x, x, 0.0, rk.TimeStep, false));
    benchmark::ClobberMemory();
  }
  st.counters["evaluations/s"] =
      benchmark::Counter(17.0 * st.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FeaginStep);

}  // namespace
