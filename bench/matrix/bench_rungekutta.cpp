// One Cash-Karp sub-step of a 12-entry state whose derivative solves a
// 9 x 9 bordered system per stage, as the planar model's equations of
// motion do, against the six solves alone.
#include <benchmark/benchmark.h>

#include <cmath>

#include "numerics/RungeKutta.h"

namespace {

struct BorderedSystem {
  dgematrix MAT{9, 9}, MATTemp{9, 9};
  dcovector RHS{9}, LHS_EOM{9};

  BorderedSystem() {
    const double mass[6] = {0.4, 3.0, 3.0, 0.05, 0.6, 0.6};
    for (int k = 0; k < 6; ++k) MAT(k, k) = mass[k];
    // The factor r - 5 is 1, 2, 3 for rows 6, 7, 8, so the three constraint rows vary at different
    // rates along c.
    for (int r = 6; r < 9; ++r)
      for (int c = 0; c < 6; ++c) MAT(r, c) = MAT(c, r) = std::sin(1.0 + 0.37 * r * r + 1.3 * c * (r - 5));
  }
  void solve(const dcovector& x) {
    // The index wraps: entries 6 to 8 take -x(0) to -x(2).
    for (int k = 0; k < 9; ++k) RHS(k) = -x(k % 6);
    // dgesv overwrites both its matrix and its right-hand side, so it works on copies and MAT
    // stays intact for the next stage.
    MATTemp = MAT;
    LHS_EOM = RHS;
    MATTemp.dgesv(LHS_EOM);
  }
  void operator()(dcovector& x, double, dcovector& dxdt) {
    solve(x);
    // The state is six coordinates, then their six velocities; solution entries 6 to 8, the
    // constraint multipliers, are left out.
    for (int k = 0; k < 6; ++k) {
      dxdt(k) = x(6 + k);
      dxdt(6 + k) = LHS_EOM(k);
    }
  }
  bool EventsCheck() { return false; }
};

void BM_CashKarpSubStep12(benchmark::State& state) {
  RungeKuttaCKAdaptive rk(1e-10);
  BorderedSystem sys;
  dcovector x(12);
  for (int k = 0; k < 12; ++k) x(k) = 0.01 * k;
  const dcovector x0(x);
  for (auto _ : state) {
    x = x0;
    // Set again before each call, equal to the interval, so that step-length control from the
    // previous call cannot change the work timed.
    rk.TimeStep = 1e-3;
    rk.Integrate(sys, x, 0.0, 1e-3, false);
    benchmark::DoNotOptimize(x.data());
  }
  if (rk.StepCounter != 1) state.SkipWithError("expected one sub-step");
}
BENCHMARK(BM_CashKarpSubStep12);

void BM_SixSolves9(benchmark::State& state) {
  BorderedSystem sys;
  dcovector x(12);
  for (int k = 0; k < 12; ++k) x(k) = 0.01 * k;
  for (auto _ : state) {
    for (int s = 0; s < 6; ++s) sys.solve(x);
    benchmark::DoNotOptimize(sys.LHS_EOM.data());
  }
}
BENCHMARK(BM_SixSolves9);

}  // namespace
