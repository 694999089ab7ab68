// The two Runge-Kutta integrators, Cash-Karp 4(5) (RungeKutta.h, on the
// matrix layer's dcovector) and Feagin 10(8) (RK_Feagin_10_8.h, on plain
// arrays), under one typed suite: order on closed forms, step control,
// backward intervals and the event stop.  An adapter per integrator gives
// both one interface; the test systems are written once, on plain arrays,
// and come in lengths other than quastel's 24.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "numerics/RK_Feagin_10_8.h"
#include "numerics/RungeKutta.h"
#include "alloc_counter.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// ---- adapters ----------------------------------------------------------
//
// Each owns its integrator and the state x (dim values) that the calls
// integrate in place, as the simulators do with their Variables.  A system
// offers operator()(const double* x, double t, double* dxdt) and
// EventsCheck().

class CashKarp {
 public:
  static constexpr int kOrder = 5;     // of the solution that advances the state
  static constexpr int kEmbedded = 4;  // of the embedded one
  static constexpr int kStages = 6;    // evaluations per step attempt
  // sum_i c_i a_i^5 - 1/6 of the published fractions: the quadrature error
  // of the fifth-order weights on t^5.
  static constexpr double kQuadratureResidual = 250.0 / 621 * (243.0 / 100000) +
                                                125.0 / 594 * (243.0 / 3125) +
                                                512.0 / 1771 * (16807.0 / 32768) - 1.0 / 6;
  // Fixed steps of the order test: from the start of the asymptotic range
  // to well above rounding.
  static std::vector<double> halving_steps() { return {1.0 / 8, 1.0 / 16, 1.0 / 32, 1.0 / 64}; }
  // Observed orders of the halvings lie within these bounds of kOrder.
  static constexpr double kOrderBelow = 0.3, kOrderAbove = 0.3;
  // One step at which the embedded error is far above rounding and the
  // propagated solution's error far below it.
  static constexpr double kEstimateStep = 0.02;
  // Error of x' = 1 over a unit interval in steps of binary fractions: none,
  // since the weights' double values add up to exactly 1.
  static constexpr double kUnitRateError = 0.0;

  CashKarp(int dim, double error_requested) : rk_(error_requested, dim), x_(dim) {}

  double* x() { return x_.data(); }
  // Every step accepted at length h, no adaptation.
  void fix_step(double h) {
    rk_.TimeStep = h;
    rk_.TimeStep_Max = 1e9;
    rk_.AcceptRatio = kInf;
    rk_.LowRatio = 0.0;
    rk_.HighRatio = kInf;
  }
  void set_next_step(double h) { rk_.TimeStep = h; }

  template <class System>
  double integrate(System& sys, double t0, double tint, bool events) {
    OnVector<System> v{sys};
    return rk_.Integrate(v, x_, t0, tint, events);
  }

  // What the last call reports.
  int steps() const { return rk_.StepCounter; }
  int fails() const { return rk_.FailCounter; }
  int sings() const { return rk_.SingCounter; }
  bool event() const { return rk_.EventFlag; }
  double last_step() const { return std::fabs(rk_.LastStep); }
  double next_step() const { return std::fabs(rk_.TimeStep); }
  double max_step() const { return rk_.TimeStep_Max; }
  // Magnitude of the call's estimate, which Cash-Karp keeps signed.
  double integration_error() const { return std::fabs(rk_.IntegrationError); }
  // Embedded solution minus the propagated one, entry n, of the last step:
  // y4 - y5 = -h (sum_i dc_i k_i).
  double embedded_difference(int n) const { return -rk_.LastStep * rk_.ErrorEstimate.data()[n]; }

 private:
  template <class System>
  struct OnVector {
    System& sys;
    void operator()(dcovector& x, double t, dcovector& dxdt) { sys(x.data(), t, dxdt.data()); }
    bool EventsCheck() { return sys.EventsCheck(); }
  };
  RungeKuttaCKAdaptive rk_;
  dcovector x_;
};

class Feagin {
 public:
  static constexpr int kOrder = 10;
  static constexpr int kEmbedded = 8;
  static constexpr int kStages = 17;
  // sum_i c_i a_i^10 - 1/11 of the published 60-digit table (mpmath).
  static constexpr double kQuadratureResidual = 1.7178588607160035731e-6;
  // Two halvings fit between the start of the asymptotic range and rounding.
  static std::vector<double> halving_steps() { return {1.0 / 4, 1.0 / 8, 1.0 / 16}; }
  // In that range the error terms of orders 11 and 12 still weigh against
  // the order-10 one.
  static constexpr double kOrderBelow = 0.5, kOrderAbove = 2.0;
  static constexpr double kEstimateStep = 0.25;
  // The weights' double values add up to 1 within an ulp, not exactly.
  static constexpr double kUnitRateError = 1e-15;

  Feagin(int dim, double error_requested) : rk_(quiet(dim, error_requested)), x_(dim) {}

  double* x() { return x_.data(); }
  void fix_step(double h) {
    rk_.FixedTimeStep = true;
    rk_.TimeStep = h;
    rk_.AcceptRatio = kInf;
  }
  void set_next_step(double h) { rk_.TimeStep = h; }

  template <class System>
  double integrate(System& sys, double t0, double tint, bool events) {
    return rk_.Integrate(sys, x_.data(), x_.data(), t0, tint, events);
  }

  int steps() const { return rk_.StepCounter; }
  int fails() const { return rk_.FailCounter; }
  int sings() const { return rk_.SingCounter; }
  bool event() const { return rk_.EventFlag; }
  double last_step() const { return rk_.LastStep; }
  double next_step() const { return rk_.TimeStep; }
  double max_step() const { return rk_.TimeStep_Max; }
  double integration_error() const { return rk_.IntegrationError; }
  // y8 - y10 = c_error hs (k1 - k15).
  double embedded_difference(int n) const { return rk_.yerr[n]; }

 private:
  // The construction lines kept off the test output.
  static RK_Feagin_10_8 quiet(int dim, double error_requested) {
    testing::internal::CaptureStdout();
    RK_Feagin_10_8 rk(dim, false, error_requested);
    testing::internal::GetCapturedStdout();
    return rk;
  }
  RK_Feagin_10_8 rk_;
  std::vector<double> x_;
};

// ---- systems with closed-form solutions ---------------------------------

// y' = lambda y, y = y0 exp(lambda (t - t0)); records every evaluation's time.
struct Exponential {
  double lambda;
  int calls = 0;
  std::vector<double> times;
  void operator()(const double* x, double t, double* dxdt) {
    ++calls;
    times.push_back(t);
    dxdt[0] = lambda * x[0];
  }
  bool EventsCheck() {
    ADD_FAILURE() << "event test called without events";
    return false;
  }
  // from y = 1 at t = 0
  void exact(double t, double* x) const { x[0] = std::exp(lambda * t); }
};

// m independent oscillators x_k'' = -w_k^2 x_k, positions then speeds
// (2m values), w_k from w0 to w0 + spread; x_k = A_k cos(w_k t + p_k) with
// A_k = 1 + k / 10, p_k = 3k / 10.  With m = 1: x = cos(w0 t) from (1, 0).
struct Oscillators {
  int m;
  double w0;
  double spread;
  double w(int k) const { return w0 + spread * k / std::max(1, m - 1); }
  void operator()(const double* x, double, double* dxdt) {
    for (int k = 0; k < m; ++k) {
      dxdt[k] = x[m + k];
      dxdt[m + k] = -w(k) * w(k) * x[k];
    }
  }
  bool EventsCheck() { return false; }
  void exact(double t, double* x) const {
    for (int k = 0; k < m; ++k) {
      const double a = 1.0 + 0.1 * k, p = 0.3 * k;
      x[k] = a * std::cos(w(k) * t + p);
      x[m + k] = -a * w(k) * std::sin(w(k) * t + p);
    }
  }
};

// y' = 3 cos(3t) y, y = exp(sin(3t)) from 1 at 0: the time enters.
struct Periodic {
  void operator()(const double* x, double t, double* dxdt) {
    dxdt[0] = 3.0 * std::cos(3.0 * t) * x[0];
  }
  bool EventsCheck() { return false; }
  void exact(double t, double* x) const { x[0] = std::exp(std::sin(3.0 * t)); }
};

// y' = (p + 1) t^p, y = t^(p+1) + const: a quadrature.  Over one step of h
// weights exact up to degree p - 1 miss by (p + 1) h^(p+1) r_p, with r_p =
// sum_i c_i a_i^p - 1/(p+1), whatever the start.
struct Monomial {
  int p;
  void operator()(const double*, double t, double* dxdt) { dxdt[0] = (p + 1) * std::pow(t, p); }
  bool EventsCheck() { return false; }
};

// x0' = 1, the other values at rest.  The event test reads the integrated
// state, as the simulators' tests read their Variables, and holds from
// x0 >= threshold on.
struct Clock {
  const double* state = nullptr;
  double threshold = kInf;
  int calls = 0;
  int checks = 0;
  std::vector<double> seen;   // x0 at each event test
  std::vector<double> times;  // time of each evaluation
  int dim = 1;
  void operator()(const double*, double t, double* dxdt) {
    ++calls;
    times.push_back(t);
    for (int n = 0; n < dim; ++n) dxdt[n] = 0.0;
    dxdt[0] = 1.0;
  }
  bool EventsCheck() {
    ++checks;
    seen.push_back(state[0]);
    return state[0] >= threshold;
  }
};

// y' = -r(t) y with an event test that never holds, counted.  Without an
// onset r = 30; with one r rises smoothly from about 0 to 30 around it,
// r = 15 (1 + tanh((t - onset) / 0.05)), and y = exp(R(0) - R(t)) from
// y(0) = 1, R(t) = 15 (t + 0.05 ln cosh((t - onset) / 0.05)).
struct Decay {
  bool late = false;
  double onset = 0.0;
  int checks = 0;
  double rate(double t) const { return late ? 15.0 * (1.0 + std::tanh((t - onset) / 0.05)) : 30.0; }
  void operator()(const double* x, double t, double* dxdt) { dxdt[0] = -rate(t) * x[0]; }
  bool EventsCheck() {
    ++checks;
    return false;
  }
  double exact(double t) const {
    if (!late) return std::exp(-30.0 * t);
    auto R = [&](double s) { return 15.0 * (s + 0.05 * std::log(std::cosh((s - onset) / 0.05))); };
    return std::exp(R(0.0) - R(t));
  }
};

double max_diff(const double* a, const double* b, int n) {
  double m = 0.0;
  for (int k = 0; k < n; ++k) m = std::fmax(m, std::fabs(a[k] - b[k]));
  return m;
}

template <class Rk>
class Integrators : public testing::Test {};

struct Names {
  template <class Rk>
  static std::string GetName(int) {
    return std::is_same<Rk, CashKarp>::value ? "CashKarp" : "Feagin";
  }
};

using Both = testing::Types<CashKarp, Feagin>;
TYPED_TEST_SUITE(Integrators, Both, Names);

}  // namespace

// ---- order ---------------------------------------------------------------

TYPED_TEST(Integrators, PolynomialsBelowTheOrderAreExact) {
  // One step of 0.5 from t = 1: exact for p below the order (within the
  // rounding of the stage sums, a few ulps of the result), off by the
  // closed-form quadrature error at p = order.
  using Rk = TypeParam;
  const double h = 0.5;
  for (int p = 0; p <= Rk::kOrder; ++p) {
    SCOPED_TRACE(p);
    Rk rk(1, 1e-10);
    rk.fix_step(1.0);
    Monomial sys{p};
    rk.x()[0] = 0.0;
    EXPECT_EQ(rk.integrate(sys, 1.0, h, false), h);
    EXPECT_EQ(rk.steps(), 1);
    const double exact = std::pow(1.0 + h, p + 1) - 1.0;
    const double error = rk.x()[0] - exact;
    if (p < Rk::kOrder) {
      EXPECT_LE(std::fabs(error), 4 * std::numeric_limits<double>::epsilon() * exact);
    } else {
      const double miss = (p + 1) * std::pow(h, p + 1) * Rk::kQuadratureResidual;
      EXPECT_NEAR(error, miss, 1e-3 * std::fabs(miss));
    }
  }
}

TYPED_TEST(Integrators, StepHalvingShowsTheOrder) {
  // Fixed steps halved: the global error falls as h^order, and the error
  // estimate, the embedded error per unit step, as h^embedded.  The error is
  // the largest on the way over the interval, taken after every step: an
  // oscillator's error at one instant mixes terms whose constants partly
  // cancel, its largest error does not.
  using Rk = TypeParam;
  enum Kind { kExponential, kPeriodic, kOscillators };
  struct Row {
    const char* name;
    Kind kind;
    int oscillators;
    double w0, spread;
  };
  const Row rows[] = {{"exponential", kExponential, 0, 0.0, 0.0},
                      {"periodic", kPeriodic, 0, 0.0, 0.0},
                      {"oscillator", kOscillators, 1, 3.0, 0.0},
                      {"three_oscillators", kOscillators, 3, 1.0, 2.0},
                      {"fifteen_oscillators", kOscillators, 15, 1.0, 2.0}};
  const double T = 2.0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int dim = row.kind == kOscillators ? 2 * row.oscillators : 1;
    const std::vector<double> steps = Rk::halving_steps();
    std::vector<double> errors, estimates;
    for (double h : steps) {
      Rk rk(dim, 1e-10);
      rk.fix_step(h);
      std::vector<double> exact(dim);
      double error = 0.0, estimate = 0.0;
      // One call per step, from the exact start at t = 0.
      auto run = [&](auto& sys) {
        sys.exact(0.0, rk.x());
        const int n = static_cast<int>(std::lround(T / h));
        double t = 0.0;
        for (int k = 0; k < n; ++k) {
          const double covered = rk.integrate(sys, t, h, false);
          EXPECT_EQ(covered, h);
          t += covered;
          sys.exact(t, exact.data());
          error = std::fmax(error, max_diff(rk.x(), exact.data(), dim));
          estimate += rk.integration_error() / n;
        }
        EXPECT_EQ(t, T);
      };
      if (row.kind == kExponential) {
        Exponential sys{-2.0, 0, {}};
        run(sys);
      } else if (row.kind == kPeriodic) {
        Periodic sys;
        run(sys);
      } else {
        Oscillators sys{row.oscillators, row.w0, row.spread};
        run(sys);
      }
      EXPECT_EQ(rk.steps(), 1);
      EXPECT_EQ(rk.next_step(), h);
      errors.push_back(error);
      estimates.push_back(estimate);
    }
    for (std::size_t k = 1; k < steps.size(); ++k) {
      SCOPED_TRACE("h = " + std::to_string(steps[k]));
      const double order = std::log2(errors[k - 1] / errors[k]);
      EXPECT_GE(order, Rk::kOrder - Rk::kOrderBelow) << errors[k - 1] << " -> " << errors[k];
      EXPECT_LE(order, Rk::kOrder + Rk::kOrderAbove) << errors[k - 1] << " -> " << errors[k];
      const double estimate_order = std::log2(estimates[k - 1] / estimates[k]);
      EXPECT_GE(estimate_order, Rk::kEmbedded - 0.5) << estimates[k - 1] << " -> " << estimates[k];
      EXPECT_LE(estimate_order, Rk::kEmbedded + 2.0) << estimates[k - 1] << " -> " << estimates[k];
    }
  }
}

// ---- step control ----------------------------------------------------------

TYPED_TEST(Integrators, EstimateIsTheEmbeddedSolutionsError) {
  // One step from the exact start: the embedded solution, the propagated one
  // plus the estimate's difference, misses exp(h) by about that difference,
  // since the propagated solution is orders more accurate.
  using Rk = TypeParam;
  const double h = Rk::kEstimateStep;
  Rk rk(1, 1e-10);
  rk.fix_step(1.0);
  Exponential sys{1.0, 0, {}};
  rk.x()[0] = 1.0;
  rk.integrate(sys, 0.0, h, false);
  const double d = rk.embedded_difference(0);
  const double embedded = rk.x()[0] + d;
  EXPECT_NEAR((embedded - std::exp(h)) / d, 1.0, 0.05);
  EXPECT_LT(std::fabs(rk.x()[0] - std::exp(h)), 0.05 * std::fabs(d));
  // One step over the whole interval: the call's estimate is that step's
  // error per unit step.
  EXPECT_DOUBLE_EQ(rk.integration_error(), std::fabs(d) / h);
}

TYPED_TEST(Integrators, AdaptiveRunMeetsTheTolerance) {
  // The error bound applies per unit step, so over 10 time units the state
  // error stays below 10 times the bound; the estimate of every accepted
  // step, and so their mean, is within the bound.
  using Rk = TypeParam;
  struct Row {
    const char* name;
    int m;
    double w0, spread;
  };
  const Row rows[] = {{"oscillator", 1, 2.0, 0.0},
                      {"three_oscillators", 3, 1.0, 2.0},
                      {"fifteen_oscillators", 15, 1.0, 2.0}};
  const double T = 10.0;
  for (const Row& row : rows) {
    for (double tol : {1e-6, 1e-8, 1e-10}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(tol));
      const int dim = 2 * row.m;
      Rk rk(dim, tol);
      Oscillators sys{row.m, row.w0, row.spread};
      sys.exact(0.0, rk.x());
      EXPECT_EQ(rk.integrate(sys, 0.0, T, false), T);
      std::vector<double> exact(dim);
      sys.exact(T, exact.data());
      EXPECT_LE(max_diff(rk.x(), exact.data(), dim), T * tol);
      EXPECT_GT(rk.steps(), 10);
      EXPECT_LE(rk.integration_error(), tol);
      EXPECT_LE(rk.next_step(), rk.max_step());
    }
  }
}

// ---- backward intervals ------------------------------------------------------

TYPED_TEST(Integrators, NegativeIntervalIntegratesBackwards) {
  using Rk = TypeParam;
  Rk rk(1, 1e-10);
  Exponential sys{1.0, 0, {}};
  rk.x()[0] = 1.0;
  EXPECT_EQ(rk.integrate(sys, 3.0, -1.5, false), -1.5);
  EXPECT_NEAR(rk.x()[0], std::exp(-1.5), 1e-9);
  // Stage times run from 3 down to 1.5.
  for (double t : sys.times) {
    EXPECT_LE(t, 3.0);
    EXPECT_GE(t, 1.5 - 1e-12);
  }
  EXPECT_EQ(sys.times.front(), 3.0);
  EXPECT_LT(sys.times[1], 3.0);
  // A following forward interval runs forwards.
  sys.times.clear();
  EXPECT_EQ(rk.integrate(sys, 1.5, 0.5, false), 0.5);
  EXPECT_GT(sys.times[1], 1.5);
  EXPECT_NEAR(rk.x()[0], std::exp(-1.0), 1e-9);
}

TYPED_TEST(Integrators, ForwardThenBackReturnsToStart) {
  using Rk = TypeParam;
  Rk rk(2, 1e-10);
  Oscillators sys{1, 1.5, 0.0};
  rk.x()[0] = 0.3;
  rk.x()[1] = -0.7;
  EXPECT_EQ(rk.integrate(sys, 0.0, 4.0, false), 4.0);
  EXPECT_EQ(rk.integrate(sys, 4.0, -4.0, false), -4.0);
  EXPECT_NEAR(rk.x()[0], 0.3, 1e-8);
  EXPECT_NEAR(rk.x()[1], -0.7, 1e-8);
}

TYPED_TEST(Integrators, EmptyIntervalIsOneAttemptOfLengthZero) {
  // Nothing is learnt about the error over no time: no NaN, no new step,
  // and the only attempt is final, so the event test (which would hold)
  // is not run.
  using Rk = TypeParam;
  struct Row {
    int dim;
    double t0;
    double first;  // entry n starts at first + n
  };
  for (const Row& row : {Row{1, 5.0, 2.0}, Row{24, 1.0, 0.5}}) {
    for (bool fixed : {false, true}) {
      SCOPED_TRACE(std::to_string(row.dim) + (fixed ? " values, fixed" : " values, adaptive"));
      Rk rk(row.dim, 1e-10);
      const double step = rk.next_step();
      if (fixed) rk.fix_step(step);
      Clock sys;
      sys.dim = row.dim;
      sys.state = rk.x();
      sys.threshold = 0.0;
      for (int n = 0; n < row.dim; ++n) rk.x()[n] = row.first + n;
      EXPECT_EQ(rk.integrate(sys, row.t0, 0.0, true), 0.0);
      for (int n = 0; n < row.dim; ++n) EXPECT_EQ(rk.x()[n], row.first + n) << n;
      EXPECT_EQ(sys.calls, Rk::kStages);
      for (double t : sys.times) EXPECT_EQ(t, row.t0);
      EXPECT_EQ(rk.steps(), 1);
      EXPECT_EQ(rk.fails(), 0);
      EXPECT_EQ(rk.integration_error(), 0.0);
      EXPECT_EQ(rk.next_step(), step);
      EXPECT_EQ(rk.last_step(), 0.0);
      EXPECT_EQ(sys.checks, 0);
      EXPECT_FALSE(rk.event());
    }
  }
}

// ---- event stop ------------------------------------------------------------

TYPED_TEST(Integrators, EventTestRunsAfterAcceptedNonFinalForwardSteps) {
  // Fixed steps of 1/8 on x' = 1.  The test sees the state of each accepted
  // step and stops the call at the first that passes the threshold; the
  // final step is not tested (only the end state would show the event),
  // nor is any step of a backward call (the time advanced is never
  // positive) or of a call without events.
  using Rk = TypeParam;
  struct Row {
    const char* name;
    double x0, t0, tint;
    bool events;
    double threshold;
    double covered;
    int steps, checks;
    bool event;
  };
  const Row rows[] = {
      {"stops", 0.0, 0.0, 1.0, true, 0.3, 0.375, 3, 3, true},
      {"final_step_untested", 0.0, 0.0, 1.0, true, 0.99, 1.0, 8, 7, false},
      {"without_events", 1.0, 1.0, 1.0, false, 0.0, 1.0, 8, 0, false},
      {"backward", 1.0, 1.0, -1.0, true, -kInf, -1.0, 8, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rk rk(1, 1e-10);
    rk.fix_step(0.125);
    rk.x()[0] = row.x0;
    Clock sys;
    sys.state = rk.x();
    sys.threshold = row.threshold;
    EXPECT_EQ(rk.integrate(sys, row.t0, row.tint, row.events), row.covered);
    EXPECT_EQ(rk.event(), row.event);
    EXPECT_EQ(rk.steps(), row.steps);
    EXPECT_EQ(rk.last_step(), 0.125);
    EXPECT_EQ(sys.checks, row.checks);
    EXPECT_NEAR(rk.x()[0], row.x0 + row.covered, Rk::kUnitRateError);
    ASSERT_EQ(sys.seen.size(), static_cast<std::size_t>(row.checks));
    for (int k = 0; k < row.checks; ++k)
      EXPECT_NEAR(sys.seen[k], row.x0 + 0.125 * (k + 1), Rk::kUnitRateError) << k;
  }
}

TYPED_TEST(Integrators, EventTestOnlyAfterAcceptedSteps) {
  // A step far too long for the decay forces rejections, at the start or,
  // when the decay sets in at 0.25, after accepted steps; each accepted
  // non-final step is tested once and nothing else is.
  using Rk = TypeParam;
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "decay from 0.25" : "decay from the start");
    Rk rk(1, 1e-10);
    rk.set_next_step(0.1);
    rk.x()[0] = 1.0;
    Decay sys;
    sys.late = late;
    sys.onset = 0.25;
    EXPECT_EQ(rk.integrate(sys, 0.0, 0.5, true), 0.5);
    EXPECT_GT(rk.fails(), 0);
    EXPECT_EQ(sys.checks, rk.steps() - 1);
    EXPECT_NEAR(rk.x()[0], sys.exact(0.5), 1e-9);
  }
}

TYPED_TEST(Integrators, RequestedToleranceDecidesAcceptance) {
  // One attempt over the whole interval, whose estimate e (error per unit
  // step) is known from a first run: with the bound at e / 3 it is rejected
  // and retried shorter, with the bound at 3 e it is accepted as it stands.
  using Rk = TypeParam;
  const double h = Rk::kEstimateStep;
  Rk probe(1, 1.0);
  probe.fix_step(h);
  Exponential sys{1.0, 0, {}};
  probe.x()[0] = 1.0;
  probe.integrate(sys, 0.0, h, false);
  const double e = probe.integration_error();
  ASSERT_GT(e, 0.0);
  for (double factor : {1.0 / 3, 3.0}) {
    SCOPED_TRACE(factor);
    Rk rk(1, factor * e);
    rk.set_next_step(h);
    rk.x()[0] = 1.0;
    EXPECT_EQ(rk.integrate(sys, 0.0, h, false), h);
    if (factor < 1.0) {
      EXPECT_GE(rk.fails(), 1);
      EXPECT_GE(rk.steps(), 2);
      EXPECT_LT(rk.next_step(), h);
      EXPECT_NEAR(rk.x()[0], std::exp(h), 0.1 * e * h);
    } else {
      EXPECT_EQ(rk.fails(), 0);
      EXPECT_EQ(rk.steps(), 1);
      EXPECT_EQ(rk.x()[0], probe.x()[0]);
    }
  }
}

// ---- counters and allocation ---------------------------------------------------

TYPED_TEST(Integrators, CountersDescribeTheLastCall) {
  using Rk = TypeParam;
  Rk rk(1, 1e-10);
  rk.set_next_step(0.1);
  Exponential sys{-30.0, 0, {}};
  rk.x()[0] = 1.0;
  rk.integrate(sys, 0.0, 0.5, false);
  // Every attempt, accepted or not, evaluates every stage once.
  EXPECT_EQ(sys.calls, Rk::kStages * (rk.steps() + rk.fails()));
  EXPECT_GT(rk.fails(), 0);
  EXPECT_EQ(rk.sings(), 0);
  const int first_steps = rk.steps();
  // A second, easy call starts its counters from 0.
  sys.calls = 0;
  rk.integrate(sys, 0.5, 1e-3, false);
  EXPECT_EQ(rk.steps(), 1);
  EXPECT_EQ(rk.fails(), 0);
  EXPECT_EQ(sys.calls, Rk::kStages);
  EXPECT_EQ(rk.last_step(), 1e-3);
  EXPECT_LT(rk.steps(), first_steps);
}

TYPED_TEST(Integrators, CallsAllocateNothing) {
  // The work arrays are the integrator's own; a system that allocates
  // nothing keeps a call off the heap, forwards and backwards, with and
  // without events, on states of 2 and 30 values.
  using Rk = TypeParam;
  for (int m : {1, 15}) {
    Rk rk(2 * m, 1e-10);
    Oscillators sys{m, 2.0, 1.0};
    sys.exact(0.0, rk.x());
    const long before = alloc_counter::count();
    rk.integrate(sys, 0.0, 3.0, true);
    rk.integrate(sys, 3.0, -1.0, false);
    const long after = alloc_counter::count();
    EXPECT_EQ(after - before, 0) << 2 * m << " values";
    EXPECT_GT(rk.steps(), 0);
  }
}
