// Cash-Karp integrator on small test systems with known solutions: its
// table, constants, step-size rules and failure reports.  What it shares
// with the Feagin integrator (order, step control, backward intervals, the
// event stop) is tested for both in test_integrators.cpp.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "numerics/RungeKutta.h"
#include "run_in_child.h"

namespace {

// y' = lambda y, y(t) = y0 exp(lambda (t - t0)).
struct Exponential {
  double lambda;
  int calls;
  std::vector<double> times;  // time argument of every evaluation
  void operator()(dcovector& x, double t, dcovector& dxdt) {
    ++calls;
    times.push_back(t);
    dxdt(0) = lambda * x(0);
  }
  bool EventsCheck() {
    ADD_FAILURE() << "event test called without events";
    return false;
  }
};

// x'' = -w^2 x as (x, v); x = cos(w t), v = -w sin(w t) from (1, 0) at 0.
struct Oscillator {
  double w;
  void operator()(dcovector& x, double, dcovector& dxdt) {
    dxdt(0) = x(1);
    dxdt(1) = -w * w * x(0);
  }
  bool EventsCheck() { return false; }
};

// Derivative NaN in the chosen entries.
struct Poisoned {
  std::vector<bool> bad;
  void operator()(dcovector& x, double, dcovector& dxdt) {
    for (long k = 0; k < x.l; ++k)
      dxdt(k) = bad[k] ? std::numeric_limits<double>::quiet_NaN() : 0.0;
  }
  bool EventsCheck() { return false; }
};

dcovector vec(std::initializer_list<double> v) {
  dcovector r(static_cast<long>(v.size()));
  long k = 0;
  for (double d : v) r(k++) = d;
  return r;
}

// Fixed step h: every sub-step accepted, scaling always 1.
void fix_step(RungeKuttaCKAdaptive& rk, double h) {
  rk.TimeStep = h;
  rk.TimeStep_Max = 1e9;
  rk.AcceptRatio = std::numeric_limits<double>::infinity();
  rk.LowRatio = 0.0;
  rk.HighRatio = std::numeric_limits<double>::infinity();
}

const double kInit = 0.00231209 / 10.0;

}  // namespace

TEST(RungeKuttaCK, FreshIntegratorHoldsItsConstants) {
  testing::internal::CaptureStdout();
  RungeKuttaCKAdaptive rk(1e-10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(rk.Dim, 12);
  EXPECT_EQ(rk.K1.l, 12);
  EXPECT_EQ(rk.StageState.l, 12);
  EXPECT_EQ(rk.ErrorEstimate.l, 12);
  EXPECT_EQ(rk.K6.l, 12);
  EXPECT_EQ(rk.TimeStep, 0.00023120900000000002);
  EXPECT_EQ(rk.LastStep, rk.TimeStep);
  EXPECT_EQ(rk.InitTimeStep, rk.TimeStep);
  EXPECT_EQ(rk.SavedTimeStep, rk.TimeStep);
  EXPECT_EQ(rk.TimeStep_Min, 1e-10);
  EXPECT_EQ(rk.TimeStep_Max, 0.1);
  EXPECT_EQ(rk.ScaleExponent, 0.25);
  EXPECT_EQ(rk.IntegrationError, 0.0);
  EXPECT_EQ(rk.Error_Requested, 1e-10);
  EXPECT_EQ(rk.AcceptRatio, 1.0);
  EXPECT_EQ(rk.LowRatio, 0.4);
  EXPECT_EQ(rk.HighRatio, 0.5);
  EXPECT_EQ(rk.MaxScale, 10.0);
  EXPECT_EQ(rk.StepCounter + rk.FailCounter + rk.SingCounter, 0);
  EXPECT_EQ(rk.MaxFails, 20);
  EXPECT_FALSE(rk.EventFlag);
  EXPECT_TRUE(rk.TimeStepStack.empty());
}

TEST(RungeKuttaCK, TableSatisfiesTheOrderConditions) {
  // The Butcher conditions sum b Phi(tree) = 1 / tree factorial for every
  // rooted tree: all 17 up to order 5 for the weights that advance the
  // state, the 8 up to order 4 for the embedded weights (b - dc), which
  // must miss order 5.  Linear test equations see only a few of these.
  using namespace rkck;
  const double A[6][6] = {{0, 0, 0, 0, 0, 0},
                          {b21, 0, 0, 0, 0, 0},
                          {b31, b32, 0, 0, 0, 0},
                          {b41, b42, b43, 0, 0, 0},
                          {b51, b52, b53, b54, 0, 0},
                          {b61, b62, b63, b64, b65, 0}};
  const double nodes[6] = {0.0, a2, a3, a4, a5, a6};
  const double b5[6] = {c1, 0.0, c3, c4, 0.0, c6};
  const double b4[6] = {c1 - dc1, 0.0, c3 - dc3, c4 - dc4, -dc5, c6 - dc6};
  using Vec = std::vector<double>;
  auto mul = [&](const Vec& v) {  // A v
    Vec r(6, 0.0);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) r[i] += A[i][j] * v[j];
    return r;
  };
  auto had = [](const Vec& u, const Vec& v) {  // entrywise product
    Vec r(6);
    for (int i = 0; i < 6; ++i) r[i] = u[i] * v[i];
    return r;
  };
  const Vec one(6, 1.0);
  // Row sums of A are the nodes.
  const Vec c = mul(one);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], nodes[i], 1e-15) << "row " << i;
  const Vec cc = had(c, c), ccc = had(cc, c), cccc = had(ccc, c);
  const Vec Ac = mul(c), Acc = mul(cc), AAc = mul(Ac);
  struct Tree {
    const char* name;
    Vec phi;
    double value;  // 1 / tree factorial
    int order;
  };
  const std::vector<Tree> trees = {
      {"1", one, 1.0, 1},
      {"c", c, 1.0 / 2, 2},
      {"c^2", cc, 1.0 / 3, 3},
      {"Ac", Ac, 1.0 / 6, 3},
      {"c^3", ccc, 1.0 / 4, 4},
      {"c Ac", had(c, Ac), 1.0 / 8, 4},
      {"Ac^2", Acc, 1.0 / 12, 4},
      {"AAc", AAc, 1.0 / 24, 4},
      {"c^4", cccc, 1.0 / 5, 5},
      {"c^2 Ac", had(cc, Ac), 1.0 / 10, 5},
      {"c Ac^2", had(c, Acc), 1.0 / 15, 5},
      {"c AAc", had(c, AAc), 1.0 / 30, 5},
      {"(Ac)^2", had(Ac, Ac), 1.0 / 20, 5},
      {"Ac^3", mul(ccc), 1.0 / 20, 5},
      {"A(c Ac)", mul(had(c, Ac)), 1.0 / 40, 5},
      {"AAc^2", mul(Acc), 1.0 / 60, 5},
      {"AAAc", mul(AAc), 1.0 / 120, 5},
  };
  double worst4 = 0.0;
  for (const Tree& t : trees) {
    SCOPED_TRACE(t.name);
    double s5 = 0.0, s4 = 0.0;
    for (int i = 0; i < 6; ++i) {
      s5 += b5[i] * t.phi[i];
      s4 += b4[i] * t.phi[i];
    }
    EXPECT_NEAR(s5, t.value, 2e-16);
    if (t.order <= 4)
      EXPECT_NEAR(s4, t.value, 2e-16);
    else
      worst4 = std::max(worst4, std::fabs(s4 - t.value));
  }
  EXPECT_GT(worst4, 1e-4);  // the embedded solution is of order 4 only
}

TEST(RungeKuttaCK, StepHalvingShowsFifthOrder) {
  // Global error over a fixed interval shrinks by 2^5 per halving of h.
  struct Case {
    const char* name;
    std::function<double(double)> error;  // error at step h
  };
  const std::vector<Case> cases = {
      {"exponential",
       [](double h) {
         RungeKuttaCKAdaptive rk(1e-10, 1);
         fix_step(rk, h);
         Exponential sys{-2.0, 0, {}};
         dcovector y = vec({1.0});
         rk.Integrate(sys, y, 0.0, 2.0, false);
         return std::fabs(y(0) - std::exp(-4.0));
       }},
      {"oscillator",
       [](double h) {
         RungeKuttaCKAdaptive rk(1e-10, 2);
         fix_step(rk, h);
         Oscillator sys{3.0};
         dcovector y = vec({1.0, 0.0});
         rk.Integrate(sys, y, 0.0, 2.0, false);
         return std::hypot(y(0) - std::cos(6.0), y(1) + 3.0 * std::sin(6.0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double h[] = {1.0 / 8, 1.0 / 16, 1.0 / 32, 1.0 / 64};
    for (int k = 0; k + 1 < 4; ++k) {
      const double order = std::log2(c.error(h[k]) / c.error(h[k + 1]));
      EXPECT_NEAR(order, 5.0, 0.3) << "h = " << h[k];
    }
  }
}

TEST(RungeKuttaCK, BackwardCallKeepsSignedSteps) {
  // The stored and the last step carry the direction; the first trial step
  // has the stored magnitude.
  RungeKuttaCKAdaptive rk(1e-10, 1);
  Exponential sys{1.0, 0, {}};
  dcovector y = vec({1.0});
  EXPECT_EQ(rk.Integrate(sys, y, 3.0, -1.5, false), -1.5);
  EXPECT_LT(rk.LastStep, 0.0);
  EXPECT_LT(rk.TimeStep, 0.0);
  EXPECT_NEAR(sys.times[1], 3.0 - kInit / 5.0, 1e-15);
}

TEST(RungeKuttaCK, ProposalsBelowTheMinimumAreCounted) {
  // y' = -5y with bound 1e-12: the error ratio is about 0.7 at h = 1e-3, so
  // every proposal after an accepted step falls just below a minimum of 1e-3
  // and is raised to it.
  RungeKuttaCKAdaptive rk(1e-12, 1);
  rk.TimeStep_Min = 1e-3;
  rk.TimeStep = 0.0123;
  Exponential sys{-5.0, 0, {}};
  dcovector y = vec({1.0});
  EXPECT_EQ(rk.Integrate(sys, y, 0.0, 0.02, false), 0.02);
  EXPECT_GT(rk.SingCounter, 5);
  EXPECT_GT(rk.FailCounter, 0);
  EXPECT_EQ(std::fabs(rk.TimeStep), 1e-3);
  EXPECT_NEAR(y(0), std::exp(-0.1), 1e-12);
}

TEST(RungeKuttaCK, StepAtTheMinimumStillObeysTheBound) {
  // Only steps strictly below the minimum pass whatever their error: a
  // step raised to the minimum that is still too coarse fails MaxFails times.
  RungeKuttaCKAdaptive rk(1e-12, 1);
  rk.TimeStep_Min = 0.01;
  rk.TimeStep = 0.2;
  Exponential sys{-5.0, 0, {}};
  dcovector y = vec({1.0});
  testing::internal::CaptureStdout();
  EXPECT_EQ(rk.Integrate(sys, y, 0.0, 0.1, false), 0.1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rk.StepCounter, 0);
  EXPECT_EQ(rk.FailCounter, 20);
  EXPECT_EQ(rk.SingCounter, 19);  // every proposal after the first trial
  EXPECT_EQ(y(0), 1.0);
  EXPECT_EQ(out.rfind("ERROR: Integrate(): too many failed step attempts", 0), 0u);
}

TEST(RungeKuttaCK, ShortIntervalIsOneSubStepAndKeepsTheStoredStep) {
  RungeKuttaCKAdaptive rk(1e-10, 2);
  Oscillator sys{1.0};
  dcovector y = vec({1.0, 0.0});
  const double tint = kInit / 4;
  EXPECT_EQ(rk.Integrate(sys, y, 0.0, tint, false), tint);
  EXPECT_EQ(rk.StepCounter, 1);
  EXPECT_EQ(rk.LastStep, tint);
  EXPECT_EQ(rk.TimeStep, kInit);
  EXPECT_NEAR(y(0), std::cos(tint), 1e-15);
}

TEST(RungeKuttaCK, AdaptedStepCarriesToTheNextCall) {
  RungeKuttaCKAdaptive rk(1e-10, 1);
  Exponential sys{-1.0, 0, {}};
  dcovector y = vec({1.0});
  rk.Integrate(sys, y, 0.0, 1.0, false);
  const double carried = rk.TimeStep;
  EXPECT_GT(carried, 10 * kInit);  // a smooth problem lets the step grow
  sys.times.clear();
  rk.Integrate(sys, y, 1.0, 1.0, false);
  // The first trial sub-step of the second call has the carried size.
  EXPECT_EQ(sys.times[0], 1.0);
  EXPECT_NEAR(sys.times[1], 1.0 + carried / 5.0, 1e-15);
  EXPECT_NEAR(y(0), std::exp(-2.0), 1e-9);
}

TEST(RungeKuttaCK, NaNDerivativeIsReportedAfterMaxFails) {
  RungeKuttaCKAdaptive rk(1e-10, 2);
  Poisoned sys{{true, true}};
  dcovector y = vec({1.0, 2.0});
  testing::internal::CaptureStdout();
  const double done = rk.Integrate(sys, y, 0.0, 1.0, true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(done, 1.0);  // time covered (0) plus tint
  EXPECT_EQ(y(0), 1.0);
  EXPECT_EQ(y(1), 2.0);
  EXPECT_EQ(rk.FailCounter, 20);
  EXPECT_EQ(rk.StepCounter, 0);
  EXPECT_EQ(rk.TimeStep, kInit);  // NaN ratio: scaling 1
  EXPECT_EQ(out,
            "ERROR: Integrate(): too many failed step attempts, possible singularity"
            " Called with tint=1 TimeStep=0.000231209 err_ratio=nan Variables= 1 2\n"
            "\n"
            " tint=1 clk=0 h=0.000231209 err_ratio=nan scaling=1 StepCounter=0"
            " FailCounter=20 localfails=20 lastfailed=1 SingCounter=0\n"
            " ******* artificially returning time+tint **********\n");
}

TEST(RungeKuttaCK, NaNInOneEntryRejectsTheSubStep) {
  // The finite entry alone would pass the error test.
  RungeKuttaCKAdaptive rk(1e-10, 2);
  Poisoned sys{{false, true}};
  dcovector y = vec({1.0, 2.0});
  testing::internal::CaptureStdout();
  rk.Integrate(sys, y, 0.0, 1.0, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rk.StepCounter, 0);
  EXPECT_EQ(y(1), 2.0);
}

TEST(RungeKuttaCK, ErrorVectorIsFilledPastANaNEntry) {
  // Entry 0 is poisoned; entry 1, y' = t^5, still gets this trial's error
  // sum dc_i (a_i h)^5, written out here from the table's fractions.
  struct Mixed {
    void operator()(dcovector&, double t, dcovector& dxdt) {
      dxdt(0) = std::numeric_limits<double>::quiet_NaN();
      dxdt(1) = std::pow(t, 5);
    }
    bool EventsCheck() { return false; }
  } sys;
  RungeKuttaCKAdaptive rk(1e-10, 2);
  rk.TimeStep = 0.5;
  rk.MaxFails = 1;
  dcovector y = vec({0.0, 0.0});
  testing::internal::CaptureStdout();
  rk.Integrate(sys, y, 0.0, 0.5, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rk.StepCounter, 0);
  EXPECT_TRUE(std::isnan(rk.ErrorEstimate(0)));
  const double h = 0.5;
  const double nodes[6] = {0.0, 1.0 / 5, 3.0 / 10, 3.0 / 5, 1.0, 7.0 / 8};
  const double err[6] = {37.0 / 378 - 2825.0 / 27648,  0.0,
                         250.0 / 621 - 18575.0 / 48384, 125.0 / 594 - 13525.0 / 55296,
                         -277.0 / 14336,               512.0 / 1771 - 1.0 / 4};
  double want = 0.0;
  for (int i = 0; i < 6; ++i) want += err[i] * std::pow(nodes[i] * h, 5);
  EXPECT_NEAR(rk.ErrorEstimate(1), want, 1e-15);
  EXPECT_NE(rk.ErrorEstimate(1), 0.0);
}

TEST(RungeKuttaCK, MaxFailsAfterProgressAddsTint) {
  // Poisoned after t = 0.5: the report returns the covered time plus tint.
  struct Late {
    void operator()(dcovector& x, double t, dcovector& dxdt) {
      dxdt(0) = t > 0.5 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
      (void)x;
    }
    bool EventsCheck() { return false; }
  } sys;
  RungeKuttaCKAdaptive rk(1e-10, 1);
  fix_step(rk, 0.25);
  rk.AcceptRatio = 1.0;  // NaN still rejects
  dcovector y = vec({0.0});
  testing::internal::CaptureStdout();
  const double done = rk.Integrate(sys, y, 0.0, 1.0, false);
  const std::string out = testing::internal::GetCapturedStdout();
  // Sub-steps from 0 and 0.25 are clean; the one from 0.5 never is.
  EXPECT_EQ(done, 0.5 + 1.0);
  EXPECT_EQ(y(0), 0.5);
  EXPECT_EQ(rk.StepCounter, 2);
  EXPECT_NE(out.find(" clk=0.5 "), std::string::npos) << out;
  EXPECT_NE(out.find(" StepCounter=2 FailCounter=20 localfails=20 lastfailed=1"),
            std::string::npos) << out;
}

TEST(RungeKuttaCK, StepSizeStack) {
  RungeKuttaCKAdaptive rk(1e-10);
  rk.PushState();
  rk.TimeStep = 0.01;
  rk.PushState();
  rk.TimeStep = 0.02;
  rk.TopState();
  EXPECT_EQ(rk.TimeStep, 0.01);
  EXPECT_EQ(rk.TimeStepStack.size(), 2u);
  rk.TimeStep = 0.03;
  rk.PopState();
  EXPECT_EQ(rk.TimeStep, 0.01);
  EXPECT_EQ(rk.TimeStepStack.size(), 1u);
  rk.TopState();
  EXPECT_EQ(rk.TimeStep, kInit);

  const auto r = support::run_in_child([] {
    RungeKuttaCKAdaptive full(1e-10);
    for (int k = 0; k < 100; ++k) full.PushState();
    std::cout << "pushed 100" << std::endl;
    full.PushState();
  });
  EXPECT_EQ(r.status, 1);  // an overflow is a failure
  EXPECT_EQ(r.out, "pushed 100\nintegrator PushState ERROR, stack overflow\n");
}

TEST(RungeKuttaCK, IntegrationErrorWeighsSubStepsByLength) {
  // Two equal sub-steps: the mean of their signed largest error entries.
  RungeKuttaCKAdaptive one(1e-10, 2), two(1e-10, 2), whole(1e-10, 2);
  fix_step(one, 1.0);
  fix_step(two, 1.0);
  fix_step(whole, 0.25);
  Oscillator sys{3.0};
  dcovector a = vec({1.0, 0.0});
  one.Integrate(sys, a, 0.0, 0.25, false);
  const double e1 = damax(one.ErrorEstimate);
  // One sub-step over the whole interval: the call's error is that entry,
  // with its sign.
  EXPECT_DOUBLE_EQ(one.IntegrationError, e1);
  two.Integrate(sys, a, 0.25, 0.25, false);
  const double e2 = damax(two.ErrorEstimate);
  dcovector b = vec({1.0, 0.0});
  whole.Integrate(sys, b, 0.0, 0.5, false);
  EXPECT_EQ(whole.StepCounter, 2);
  EXPECT_NEAR(whole.IntegrationError, 0.5 * (e1 + e2), 1e-15 * std::fabs(e1 + e2));
  EXPECT_EQ(b(0), a(0));
}

TEST(RungeKuttaCK, ShortIntervalWithLargeErrorShrinksTheStoredStep) {
  RungeKuttaCKAdaptive rk(1e-10, 1);
  rk.TimeStep = 0.05;
  Exponential sys{-40.0, 0, {}};
  dcovector y = vec({1.0});
  EXPECT_EQ(rk.Integrate(sys, y, 0.0, 0.04, false), 0.04);
  EXPECT_LT(rk.TimeStep, 0.04);
  EXPECT_NEAR(y(0), std::exp(-1.6), 1e-9);
}

TEST(RungeKuttaCK, IntervalPassedFromTheIntegratorsOwnStep) {
  // tint is a reference; the interval is fixed at entry even when it names
  // TimeStep, which the call adapts.
  RungeKuttaCKAdaptive rk(1e-10, 1);
  rk.TimeStep = 0.3;  // far too coarse: the first trial shrinks TimeStep
  Exponential sys{-30.0, 0, {}};
  dcovector y = vec({1.0});
  EXPECT_EQ(rk.Integrate(sys, y, 0.0, rk.TimeStep, false), 0.3);
  EXPECT_GT(rk.FailCounter, 0);
  EXPECT_NEAR(y(0), std::exp(-9.0), 1e-10);
}
