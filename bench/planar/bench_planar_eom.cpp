// Hybrid::operator() of the planar model: one evaluation (assembly, force
// hooks, 7 x 7 to 9 x 9 solve) per contact state, SD 0 and SD 10.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "planar_fixture.h"

namespace {

// One simulator for all runs, in a scratch directory that is removed at exit
// after the simulator has saved its final state there; nullptr when no
// scratch directory could be made.
Hybrid* Simulator() {
  static support::scratch_simulator<Hybrid> s;
  if (!s.sim && s.dir.empty()) {
    s.dir = planar_test::EnterScratchDir();
    if (!s.dir.empty()) s.sim = std::make_unique<Hybrid>(false);
  }
  return s.sim.get();
}

void BM_EquationsOfMotion(benchmark::State& st) {
  if (!Simulator()) {
    st.SkipWithError("no scratch directory");
    return;
  }
  Hybrid& h = *Simulator();
  const Hybrid::StateList s = Hybrid::StateList(st.range(0));
  h.Variables = h.VariablesInit;
  h.Parameters = h.ParametersInit;
  h.Parameters(16) = double(st.range(1));   // SD
  h.Parameters(27) = 0.3;                   // FootMu: cslide is regular
  h.Parameters(20) = (s == Hybrid::sliding) ? 1.0 : 0.0;  // sliding force on in sliding
  planar_test::EvaluateIn(h, s);
  // check once: the mass block and a finite solution
  bool ok = h.MAT(0, 0) == h.Parameters(1) && h.MAT(1, 1) == h.Parameters(0);
  for (int i = 0; i < 12; ++i) ok = ok && std::isfinite(h.VariablesTemp(i));
  if (!ok) {
    st.SkipWithError("equations of motion give a wrong system");
    return;
  }
  for (auto _ : st) {
    h(h.Variables, h.Time, h.VariablesTemp);
    benchmark::DoNotOptimize(h.VariablesTemp.data());
    benchmark::ClobberMemory();
  }
  st.SetLabel(std::string(h.StateNames[s]) + (s == Hybrid::sliding ? " (sliding force on)" : "") +
              (st.range(1) > 0 ? " SD 10" : " SD 0"));
}
BENCHMARK(BM_EquationsOfMotion)->ArgsProduct({{0, 1, 2, 3}, {0, 10}});

}  // namespace
