// RK_Feagin_10_8::Integrate over one step (17 evaluations) on the chain of
// twelve coupled oscillators, the simulator's state size, and the chain's
// evaluation alone, so that the integrator's own share shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>

#include "numerics/RK_Feagin_10_8.h"
#include "feagin_systems.h"

namespace {

using feagin_systems::N;
using feagin_systems::OscillatorChain;

RK_Feagin_10_8 Make(bool fixed) {
  // The construction lines would land among the benchmark's figures.
  std::cout.setstate(std::ios::failbit);
  RK_Feagin_10_8 rk(N, fixed, 1e-14);
  std::cout.clear();
  return rk;
}

// Check once: 200 steps of 0.05 keep the chain's energy to 1e-13.
bool ConservesEnergy(RK_Feagin_10_8& rk) {
  OscillatorChain chain;
  double x[N];
  OscillatorChain::start(x);
  const double e0 = OscillatorChain::energy(x);
  double t = 0.0;
  for (int k = 0; k < 200; ++k) t += rk.Integrate(chain, x, x, t, 0.05, false);
  return std::fabs(t - 10.0) < 1e-12 && std::fabs(OscillatorChain::energy(x) - e0) < 1e-13;
}

// evaluations: all evaluations of the timed loop.  Shown as evaluations per
// step and as time per evaluation, the integrator's share included.
void Report(benchmark::State& st, int evaluations) {
  st.counters["evals"] = benchmark::Counter(evaluations, benchmark::Counter::kAvgIterations);
  st.counters["time_per_eval"] = benchmark::Counter(
      evaluations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One call over an interval of 0.005, one attempt.  range(0) 1: fixed mode.
// range(0) 0: adaptive mode at the simulator's tolerance, with TimeStep put
// back to 0.01 before each call, so that every call is one whole-interval
// step followed by the step-length control.
void BM_FeaginStep(benchmark::State& st) {
  const bool fixed = st.range(0) != 0;
  RK_Feagin_10_8 rk = Make(fixed);
  if (!ConservesEnergy(rk)) {
    st.SkipWithError("integration is wrong");
    return;
  }
  OscillatorChain chain;
  double x[N];
  OscillatorChain::start(x);
  double t = 0.0;
  const double h = 0.005;
  for (auto _ : st) {
    rk.TimeStep = fixed ? h : 0.01;
    t += rk.Integrate(chain, x, x, t, h, false);
    benchmark::DoNotOptimize(x);
  }
  if (rk.FailCounter != 0) st.SkipWithError("the step was rejected");
  Report(st, chain.calls);
}

void BM_ChainEvaluation(benchmark::State& st) {
  OscillatorChain chain;
  double x[N], dxdt[N];
  OscillatorChain::start(x);
  for (auto _ : st) {
    chain(x, 0.0, dxdt);
    benchmark::DoNotOptimize(dxdt);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_FeaginStep)->ArgName("fixed")->Arg(1)->Arg(0);
BENCHMARK(BM_ChainEvaluation);
