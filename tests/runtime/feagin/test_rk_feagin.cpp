// Feagin 10(8) integrator: its table against the published digits and the
// order conditions, its order on quastel-sized systems with closed-form
// solutions, and the rules of its step partition, step-length control, event
// stop and failure report.  What it shares with the Cash-Karp integrator is
// tested for both, on states of other lengths, in
// tests/runtime/numerics/test_integrators.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/RK_Feagin_10_8.h"
#include "feagin_systems.h"
#include "alloc_counter.h"

namespace {

using feagin_systems::N;
using feagin_systems::Kepler;
using feagin_systems::OscillatorChain;
using feagin_systems::Oscillators;

const double kPi = std::acos(-1.0);
const double kUpMax = std::pow(2.0, 0.1);  // largest growth of one step-length change

// An integrator for states of dim values, built with its construction lines
// kept off the test output.
RK_Feagin_10_8 quiet(bool fixed, double error_requested, int dim = N) {
  testing::internal::CaptureStdout();
  RK_Feagin_10_8 rk(dim, fixed, error_requested);
  testing::internal::GetCapturedStdout();
  return rk;
}

// Fixed steps of length h that are never rejected.
RK_Feagin_10_8 fixed_steps(double h) {
  RK_Feagin_10_8 rk = quiet(true, 1.0);
  rk.TimeStep = h;
  rk.AcceptRatio = std::numeric_limits<double>::infinity();
  return rk;
}

double max_diff(const double* a, const double* b) {
  double m = 0.0;
  for (int n = 0; n < N; ++n) m = std::fmax(m, std::fabs(a[n] - b[n]));
  return m;
}

// Every stage derivative is a unit vector, e_n for the n-th evaluation, so
// that with y0 = 0 and a step of 1 the stage states are the rows of the
// coupling table and the result is the weight vector, read off exactly.
struct Probe {
  int calls = 0;
  double times[17];
  double states[17][N];
  void operator()(double* x, double t, double* dxdt) {
    if (calls < 17) {
      times[calls] = t;
      for (int n = 0; n < N; ++n) states[calls][n] = x[n];
    }
    for (int n = 0; n < N; ++n) dxdt[n] = (n == calls) ? 1.0 : 0.0;
    ++calls;
  }
  bool EventsCheck() { return false; }
};

// The table as the integrator uses it, taken from one step of the probe.
struct Tableau {
  double a[17] = {};      // nodes, a[0] = 0
  double b[17][17] = {};  // couplings b[i][j], j < i
  double c[17] = {};      // weights
  double c_error = 0.0;   // factor of k1 - k15 in the error vector
};

Tableau extract_tableau() {
  RK_Feagin_10_8 rk = fixed_steps(1.0);
  Probe p;
  double x[N] = {};
  EXPECT_EQ(rk.Integrate(p, x, x, 0.0, 1.0, false), 1.0);
  EXPECT_EQ(p.calls, 17);
  Tableau tab;
  for (int i = 0; i < 17; ++i) {
    tab.a[i] = p.times[i];
    for (int j = 0; j < N; ++j) {
      if (j < i)
        tab.b[i][j] = p.states[i][j];
      else
        EXPECT_EQ(p.states[i][j], 0.0) << "stage " << i << " reads k" << j;
    }
    tab.c[i] = x[i];
  }
  for (int j = 17; j < N; ++j) EXPECT_EQ(x[j], 0.0);
  tab.c_error = rk.yerr[1];
  for (int n = 0; n < N; ++n) {
    if (n != 1 && n != 15) {
      EXPECT_EQ(rk.yerr[n], 0.0) << n;
    }
  }
  EXPECT_EQ(rk.yerr[15], -tab.c_error);
  return tab;
}

// name -> value of the published table, each read as the nearest double.
std::map<std::string, double> published_table() {
  std::map<std::string, double> tab;
  std::ifstream in(FEAGIN_TABLE);
  EXPECT_TRUE(in) << FEAGIN_TABLE;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, digits;
    fields >> name >> digits;
    tab[name] = std::strtod(digits.c_str(), nullptr);
  }
  return tab;
}

// Rooted trees up to a given order, each with its elementary weight vector
// Phi (one entry per stage), the same with absolute values (for the
// rounding bound) and its density gamma.  The order condition of a tree t
// is sum_i w_i Phi_i(t) = 1 / gamma(t).
struct Tree {
  int order;
  long double gamma;
  std::vector<long double> phi, absphi;
  std::vector<long double> aphi, absaphi;  // A Phi and |A| |Phi|
};

std::vector<Tree> rooted_trees(const Tableau& tab, int max_order) {
  std::vector<Tree> trees;
  std::vector<int> first_of_order(max_order + 2, 0);
  auto finish = [&](Tree& t) {
    t.aphi.assign(17, 0.0L);
    t.absaphi.assign(17, 0.0L);
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < i; ++j) {
        t.aphi[i] += static_cast<long double>(tab.b[i][j]) * t.phi[j];
        t.absaphi[i] += std::fabs(static_cast<long double>(tab.b[i][j])) * t.absphi[j];
      }
    trees.push_back(t);
  };
  // Children of a root: a multiset of earlier trees, taken in
  // non-decreasing index order, whose orders add up to the budget.
  std::vector<int> children;
  std::function<void(int, int, int)> grow = [&](int budget, int from, int order) {
    if (budget == 0) {
      Tree t{order, static_cast<long double>(order), std::vector<long double>(17, 1.0L),
             std::vector<long double>(17, 1.0L), {}, {}};
      for (int ch : children) {
        t.gamma *= trees[ch].gamma;
        for (int i = 0; i < 17; ++i) {
          t.phi[i] *= trees[ch].aphi[i];
          t.absphi[i] *= trees[ch].absaphi[i];
        }
      }
      finish(t);
      return;
    }
    for (int k = from; k < first_of_order[order]; ++k) {
      if (trees[k].order > budget) continue;
      children.push_back(k);
      grow(budget - trees[k].order, k, order);
      children.pop_back();
    }
  };
  for (int order = 1; order <= max_order; ++order) {
    first_of_order[order] = static_cast<int>(trees.size());
    grow(order - 1, 0, order);
  }
  return trees;
}

struct ConditionCheck {
  long double worst_scaled = 0.0L;  // largest residual over its rounding bound
  long double worst = 0.0L;         // largest residual
};

// Residuals of the order conditions of the trees of orders lo to hi for the
// weights w.  The bound of a residual from the rounding of the table to
// double: each coefficient is off by at most 2^-53 of itself, a tree of
// order n multiplies at most n of them, so the weight sum moves by at most
// about n 2^-53 sum_i |w_i| |Phi_i|.
ConditionCheck check_conditions(const std::vector<Tree>& trees, const double* w, int lo, int hi) {
  ConditionCheck r;
  for (const Tree& t : trees) {
    if (t.order < lo || t.order > hi) continue;
    long double sum = 0.0L, abssum = 0.0L;
    for (int i = 0; i < 17; ++i) {
      sum += static_cast<long double>(w[i]) * t.phi[i];
      abssum += std::fabs(static_cast<long double>(w[i])) * t.absphi[i];
    }
    const long double res = std::fabs(sum - 1.0L / t.gamma);
    const long double bound = (t.order + 1) * std::ldexp(1.0L, -53) * abssum;
    r.worst = std::fmax(r.worst, res);
    r.worst_scaled = std::fmax(r.worst_scaled, res / bound);
  }
  return r;
}

}  // namespace

// --- construction -------------------------------------------------------

TEST(RKFeagin, ConstructionPrintsItsTwoLines) {
  const std::string second =
      "# Epsilon=1.11022e-16 TimeStep_Min=1e-08 TimeStep_Max=0.3 ScalingDownMax=0.398107 "
      "ScalingUpMax=1.07177 HRemainderFactor=1.1\n";
  struct Row {
    int dim;
    bool fixed;
    double error_requested;
    std::string text;
  };
  const Row rows[] = {
      {24, false, 1e-14,
       "# Dim=24 TimeStep=0.005 Error_Requested=1e-14 FixedTimeStep=0\n" + second},
      {24, true, 1e-14,
       "# Dim=24 TimeStep=0.005 Error_Requested=1e-14 FixedTimeStep=1\n" + second},
      {24, false, 0.0,
       "ERROR: good luck with trying Error_Requested=0\n"
       "# Dim=24 TimeStep=0.005 Error_Requested=0 FixedTimeStep=0\n" +
           second},
      {1, true, 1e-10, "# Dim=1 TimeStep=0.005 Error_Requested=1e-10 FixedTimeStep=1\n" + second},
      {30, false, 1e-12, "# Dim=30 TimeStep=0.005 Error_Requested=1e-12 FixedTimeStep=0\n" + second},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    testing::internal::CaptureStdout();
    RK_Feagin_10_8 rk(row.dim, row.fixed, row.error_requested);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.text);
    EXPECT_EQ(rk.Dim, row.dim);
    EXPECT_EQ(rk.FixedTimeStep, row.fixed);
    EXPECT_EQ(rk.Error_Requested, row.error_requested);
  }
}

TEST(RKFeagin, WorkArraysHoldDimValuesEach) {
  for (int dim : {1, 7, 24, 30}) {
    SCOPED_TRACE(dim);
    const RK_Feagin_10_8 rk = quiet(false, 1e-14, dim);
    EXPECT_EQ(rk.Dim, dim);
    const std::vector<double>* const arrays[] = {
        &rk.y,   &rk.yerr, &rk.y0,  &rk.k0,  &rk.y1,  &rk.k1,  &rk.y2,  &rk.k2,  &rk.y3,
        &rk.k3,  &rk.y4,   &rk.k4,  &rk.y5,  &rk.k5,  &rk.y6,  &rk.k6,  &rk.y7,  &rk.k7,
        &rk.y8,  &rk.k8,   &rk.y9,  &rk.k9,  &rk.y10, &rk.k10, &rk.y11, &rk.k11, &rk.y12,
        &rk.k12, &rk.y13,  &rk.k13, &rk.y14, &rk.k14, &rk.y15, &rk.k15, &rk.y16, &rk.k16};
    for (const std::vector<double>* a : arrays) EXPECT_EQ(a->size(), static_cast<std::size_t>(dim));
  }
}

TEST(RKFeagin, FreshIntegratorHoldsItsSettings) {
  const RK_Feagin_10_8 rk = quiet(false, 1e-14);
  EXPECT_EQ(rk.Dim, 24);
  EXPECT_EQ(rk.y.size(), 24u);
  EXPECT_EQ(rk.k16.size(), 24u);
  EXPECT_EQ(rk.Order, 10.0);
  EXPECT_EQ(rk.Order_Embedded, 8.0);
  // Halving g until 1 + g == 1 in double ends at 2^-53.
  EXPECT_EQ(rk.Epsilon, std::ldexp(1.0, -53));
  EXPECT_EQ(rk.TimeStep, 0.005);
  EXPECT_EQ(rk.LastStep, 0.005);
  EXPECT_EQ(rk.InitTimeStep, 0.005);
  EXPECT_EQ(rk.TimeStep_Min, 1e-8);
  EXPECT_EQ(rk.TimeStep_Max, 0.3);
  // 10000^(-1/10) = 10^(-2/5), 2^(1/10), 1/10 + 1.
  EXPECT_DOUBLE_EQ(rk.ScalingDownMax, 0.3981071705534972);
  EXPECT_DOUBLE_EQ(rk.ScalingUpMax, 1.0717734625362931);
  EXPECT_DOUBLE_EQ(rk.HRemainderFactor, 1.1);
  EXPECT_EQ(rk.IntegrationError, 0.0);
  EXPECT_EQ(rk.AcceptRatio, 1.0);
  EXPECT_EQ(rk.ErrorSafety, 0.1);
  EXPECT_EQ(rk.ErrorExponent, 0.99);
  EXPECT_EQ(rk.StepCounter + rk.FailCounter + rk.SingCounter, 0);
  EXPECT_EQ(rk.MaxFails, 20);
  EXPECT_FALSE(rk.EventFlag);
}

// --- the table ----------------------------------------------------------

TEST(RKFeagin, TableIsThePublishedOneRoundedToDouble) {
  const Tableau tab = extract_tableau();
  const auto pub = published_table();
  ASSERT_EQ(pub.size(), 117u);
  auto value = [&](const std::string& name) {
    const auto it = pub.find(name);
    return it == pub.end() ? 0.0 : it->second;
  };
  EXPECT_EQ(tab.a[0], 0.0);
  int couplings = 0;
  for (int i = 1; i < 17; ++i) {
    EXPECT_EQ(tab.a[i], value("a_" + std::to_string(i))) << "a_" << i;
    for (int j = 0; j < i; ++j) {
      const std::string name = "b_" + std::to_string(i) + "_" + std::to_string(j);
      EXPECT_EQ(tab.b[i][j], value(name)) << name;
      if (tab.b[i][j] != 0.0) ++couplings;
    }
  }
  EXPECT_EQ(couplings, 86);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(tab.c[i], value("c_" + std::to_string(i))) << "c_" << i;
  EXPECT_EQ(tab.c_error, value("c_error"));
}

TEST(RKFeagin, TableHasThePublishedCheckValues) {
  const Tableau t = extract_tableau();
  EXPECT_DOUBLE_EQ(t.a[1], 0.1);
  EXPECT_DOUBLE_EQ(t.a[2], 0.5393578408029818);
  EXPECT_DOUBLE_EQ(t.a[6], 0.8333333333333334);
  EXPECT_DOUBLE_EQ(t.b[1][0], 0.1);
  EXPECT_DOUBLE_EQ(t.b[2][0], -0.9151765613752915);
  EXPECT_DOUBLE_EQ(t.b[2][1], 1.4545344021782731);
  // Stages 12 to 16 come back to earlier nodes and to the step's end.
  EXPECT_EQ(t.a[12], t.a[6]);
  EXPECT_EQ(t.a[13], t.a[4]);
  EXPECT_EQ(t.a[14], t.a[2]);
  EXPECT_EQ(t.a[15], t.a[1]);
  EXPECT_EQ(t.a[16], 1.0);
  struct Weight {
    int i;
    double value;
  };
  const Weight weights[] = {{0, 1.0 / 30},  {1, 0.025},  {2, 1.0 / 30},
                            {3, 0.0},       {4, 0.05},   {5, 0.0},
                            {6, 0.04},      {7, 0.0},    {8, 0.1892374781489235},
                            {9, 0.2774291885177432},     {10, 0.2774291885177432},
                            {11, 0.1892374781489235},    {12, -0.04},
                            {13, -0.05},    {14, -1.0 / 30}, {15, -0.025},
                            {16, 1.0 / 30}};
  for (const Weight& w : weights) EXPECT_DOUBLE_EQ(t.c[w.i], w.value) << "c_" << w.i;
  EXPECT_DOUBLE_EQ(t.c_error, 1.0 / 360);
}

TEST(RKFeagin, RowSumsOfTheCouplingsAreTheNodes) {
  const Tableau t = extract_tableau();
  for (int i = 1; i < 17; ++i) {
    long double sum = 0.0L, abssum = 0.0L;
    for (int j = 0; j < i; ++j) {
      sum += t.b[i][j];
      abssum += std::fabs(t.b[i][j]);
    }
    // Each coupling is within half an ulp of its exact value.
    EXPECT_NEAR(static_cast<double>(sum), t.a[i],
                static_cast<double>((abssum + 1.0L) * std::ldexp(1.0L, -53)))
        << "row " << i;
  }
}

TEST(RKFeagin, TableMeetsTheOrderConditions) {
  const Tableau tab = extract_tableau();
  const std::vector<Tree> trees = rooted_trees(tab, 11);
  // Rooted trees per order (OEIS A000081): the enumeration is complete.
  const int counts[12] = {0, 1, 1, 2, 4, 9, 20, 48, 115, 286, 719, 1842};
  std::vector<int> seen(12, 0);
  for (const Tree& t : trees) ++seen[t.order];
  for (int n = 1; n <= 11; ++n) EXPECT_EQ(seen[n], counts[n]) << "order " << n;

  // The order-10 weights meet all 1205 conditions up to order 10, within
  // the rounding of the table to double, and miss order 11.
  const ConditionCheck to10 = check_conditions(trees, tab.c, 1, 10);
  EXPECT_LE(to10.worst_scaled, 1.0L) << "largest residual " << static_cast<double>(to10.worst);
  EXPECT_GT(check_conditions(trees, tab.c, 11, 11).worst, 1e-8L);

  // The embedded weights, c with c_error moved onto k1 and off k15, so that
  // the error vector is their solution minus the order-10 one: all 200
  // conditions up to order 8, not those of order 9.
  double embedded[17];
  for (int i = 0; i < 17; ++i) embedded[i] = tab.c[i];
  embedded[1] += tab.c_error;
  embedded[15] -= tab.c_error;
  const ConditionCheck to8 = check_conditions(trees, embedded, 1, 8);
  EXPECT_LE(to8.worst_scaled, 1.0L) << "largest residual " << static_cast<double>(to8.worst);
  EXPECT_GT(check_conditions(trees, embedded, 9, 9).worst, 1e-8L);
}

// --- accuracy -----------------------------------------------------------

struct OrderCase {
  const char* name;
  bool kepler;
  double T;                  // interval
  std::vector<double> steps;  // halving sequence
};

class RKFeaginOrder : public testing::TestWithParam<OrderCase> {};

// Fixed steps halved: the global error falls as h^10 and the embedded
// estimate, the mean error norm per unit step of the order-8 solution, as
// h^8.  The step ranges keep the errors between the start of the
// asymptotic range and round-off.
TEST_P(RKFeaginOrder, StepHalvingShowsOrderTenAndAFallingEstimate) {
  const OrderCase& c = GetParam();
  Oscillators osc;
  Kepler kep;
  std::vector<double> errors, estimates;
  for (double h : c.steps) {
    RK_Feagin_10_8 rk = fixed_steps(h);
    double x[N], exact[N];
    if (c.kepler)
      kep.exact(0.0, x);
    else
      osc.exact(0.0, x);
    const double covered = c.kepler ? rk.Integrate(kep, x, x, 0.0, c.T, false)
                                    : rk.Integrate(osc, x, x, 0.0, c.T, false);
    EXPECT_NEAR(covered, c.T, 1e-13);
    EXPECT_EQ(rk.StepCounter, static_cast<int>(std::lround(c.T / h)));
    EXPECT_EQ(rk.TimeStep, h);
    if (c.kepler)
      kep.exact(covered, exact);
    else
      osc.exact(covered, exact);
    errors.push_back(max_diff(x, exact));
    estimates.push_back(rk.IntegrationError);
  }
  for (std::size_t k = 1; k < errors.size(); ++k) {
    SCOPED_TRACE("h = " + std::to_string(c.steps[k]));
    const double order = std::log2(errors[k - 1] / errors[k]);
    EXPECT_GE(order, 9.5) << errors[k - 1] << " -> " << errors[k];
    EXPECT_LE(order, 12.0) << errors[k - 1] << " -> " << errors[k];
    const double estimate_order = std::log2(estimates[k - 1] / estimates[k]);
    EXPECT_GE(estimate_order, 7.5) << estimates[k - 1] << " -> " << estimates[k];
    EXPECT_LE(estimate_order, 10.0) << estimates[k - 1] << " -> " << estimates[k];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, RKFeaginOrder,
    testing::Values(OrderCase{"oscillators", false, 6.4, {0.8, 0.4, 0.2, 0.1}},
                    OrderCase{"kepler_e05", true, 2 * kPi,
                              {kPi / 10, kPi / 20, kPi / 40, kPi / 80}}),
    [](const testing::TestParamInfo<OrderCase>& i) { return std::string(i.param.name); });

TEST(RKFeagin, AdaptiveAtTheSimulatorsToleranceTracksAKeplerOrbit) {
  // Chained intervals of 0.05, as the simulator's steps ask for them, over
  // one period of the e = 0.5 orbits at Error_Requested 1e-14.
  RK_Feagin_10_8 rk = quiet(false, 1e-14);
  Kepler kep;
  double x[N], exact[N];
  kep.exact(0.0, x);
  double t = 0.0;
  int steps = 0, attempts = 0;
  for (int call = 0; call < 126; ++call) {
    t += rk.Integrate(kep, x, x, t, 0.05, false);
    steps += rk.StepCounter;
    attempts += rk.StepCounter + rk.FailCounter;
  }
  EXPECT_EQ(kep.calls, 17 * attempts);
  EXPECT_NEAR(t, 6.3, 1e-12);
  kep.exact(t, exact);
  EXPECT_LT(max_diff(x, exact), 2e-13);
  EXPECT_GT(steps, 126);  // the pericentre passages need steps below 0.05
}

struct RoundTrip {
  const char* name;
  bool kepler;
  bool adaptive;
  double param;  // fixed step length, or Error_Requested
};

class RKFeaginRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(RKFeaginRoundTrip, ForwardThenBackReturnsToTheStart) {
  const RoundTrip& c = GetParam();
  RK_Feagin_10_8 rk = c.adaptive ? quiet(false, c.param) : fixed_steps(c.param);
  Kepler kep;
  Oscillators osc;
  const double T = c.kepler ? 2 * kPi : 6.4;
  double start[N], x[N], exact[N];
  if (c.kepler)
    kep.exact(0.0, start);
  else
    osc.exact(0.0, start);
  for (int n = 0; n < N; ++n) x[n] = start[n];
  auto integrate = [&](double t0, double tint) {
    return c.kepler ? rk.Integrate(kep, x, x, t0, tint, false)
                    : rk.Integrate(osc, x, x, t0, tint, false);
  };
  const double forward = integrate(0.0, T);
  EXPECT_NEAR(forward, T, 1e-13);
  if (c.kepler)
    kep.exact(forward, exact);
  else
    osc.exact(forward, exact);
  const double forward_error = max_diff(x, exact);
  const double back = integrate(forward, -forward);
  EXPECT_NEAR(back, -forward, 1e-13);
  // The way back makes an error of the same size as the way out; the two
  // add up or cancel in part.
  EXPECT_LE(max_diff(x, start), 2.0 * forward_error) << "forward error " << forward_error;
}

INSTANTIATE_TEST_SUITE_P(Modes, RKFeaginRoundTrip,
                         testing::Values(RoundTrip{"kepler_fixed", true, false, kPi / 20},
                                         RoundTrip{"oscillators_fixed", false, false, 0.2},
                                         RoundTrip{"oscillators_adaptive", false, true, 1e-10}),
                         [](const testing::TestParamInfo<RoundTrip>& i) {
                           return std::string(i.param.name);
                         });

// --- step partition and step-length control ----------------------------

namespace {

// x0' = 1, x1' = lambda(t) x1 with lambda = 0 before t_stiff and lambda_stiff
// from there on, all other values at rest.  Before t_stiff the error vector
// is exactly zero.  The event test reads the integrated array, as the
// simulator's reads its Variables, and fires when x0 passes a threshold.
struct Clock {
  double t_stiff = std::numeric_limits<double>::infinity();
  double lambda_stiff = 0.0;
  const double* state = nullptr;
  double threshold = std::numeric_limits<double>::infinity();
  int calls = 0;
  int checks = 0;
  double step_starts[64];  // time of each attempt's first evaluation
  int attempts = 0;
  double first_attempt_end = 0.0;  // time of the first attempt's last stage
  double tmin = std::numeric_limits<double>::infinity();
  double tmax = -std::numeric_limits<double>::infinity();
  void operator()(double* x, double t, double* dxdt) {
    if (calls % 17 == 0 && attempts < 64) step_starts[attempts++] = t;
    if (calls == 16) first_attempt_end = t;
    ++calls;
    tmin = std::fmin(tmin, t);
    tmax = std::fmax(tmax, t);
    for (int n = 0; n < N; ++n) dxdt[n] = 0.0;
    dxdt[0] = 1.0;
    dxdt[1] = (t >= t_stiff ? lambda_stiff : 0.0) * x[1];
  }
  bool EventsCheck() {
    ++checks;
    return state && state[0] >= threshold;
  }
};

}  // namespace

struct PartitionCase {
  const char* name;
  bool fixed;
  double tint;
  std::vector<double> lengths;  // expected step lengths
  double timestep_after;
};

class RKFeaginPartition : public testing::TestWithParam<PartitionCase> {};

TEST_P(RKFeaginPartition, StepsCoverTheIntervalAsTheRulesSay) {
  const PartitionCase& c = GetParam();
  RK_Feagin_10_8 rk = quiet(c.fixed, 1e-14);
  Clock sys;
  double x[N] = {};
  const double t0 = 2.0;
  const double covered = rk.Integrate(sys, x, x, t0, c.tint, false);
  EXPECT_DOUBLE_EQ(covered, c.tint);
  EXPECT_DOUBLE_EQ(x[0], c.tint);
  ASSERT_EQ(rk.StepCounter, static_cast<int>(c.lengths.size()));
  EXPECT_EQ(rk.FailCounter, 0);
  ASSERT_EQ(sys.attempts, rk.StepCounter);
  const double dir = c.tint < 0 ? -1.0 : 1.0;
  double expected_start = t0;
  for (std::size_t k = 0; k < c.lengths.size(); ++k) {
    EXPECT_NEAR(sys.step_starts[k], expected_start, 1e-15) << "step " << k;
    expected_start += dir * c.lengths[k];
  }
  // Stage times stay inside the interval, on its side of t0.
  EXPECT_NEAR(sys.tmin, std::fmin(t0, t0 + c.tint), 1e-15);
  EXPECT_NEAR(sys.tmax, std::fmax(t0, t0 + c.tint), 1e-15);
  EXPECT_NEAR(rk.LastStep, c.lengths.back(), 1e-15);
  EXPECT_DOUBLE_EQ(rk.TimeStep, c.timestep_after);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RKFeaginPartition,
    testing::Values(
        // 0.012 = 0.005 + 0.005 + a shortened rest of 0.002.
        PartitionCase{"fixed_shortened_rest", true, 0.012, {0.005, 0.005, 0.002}, 0.005},
        // A rest of 0.0054, at most 1.1 step lengths, is one final step.
        PartitionCase{"fixed_long_rest", true, 0.0104, {0.005, 0.0054}, 0.005},
        PartitionCase{"fixed_backward", true, -0.012, {0.005, 0.005, 0.002}, 0.005},
        PartitionCase{"fixed_short_interval", true, 0.003, {0.003}, 0.005},
        // The error vector is zero: each scaled step grows by 2^(1/10), and
        // the shortened rest leaves TimeStep alone.
        PartitionCase{"adaptive_growing",
                      false,
                      0.012,
                      {0.005, 0.005 * kUpMax, 0.012 - 0.005 - 0.005 * kUpMax},
                      0.005 * kUpMax * kUpMax},
        // An interval shorter than TimeStep is one step; TimeStep still scales.
        PartitionCase{"adaptive_short_interval", false, 0.003, {0.003}, 0.005 * kUpMax}),
    [](const testing::TestParamInfo<PartitionCase>& i) { return std::string(i.param.name); });

TEST(RKFeagin, ZeroErrorVectorCountsAsEpsilonAndGrowsTheStepToItsCap) {
  RK_Feagin_10_8 rk = quiet(false, 1e-14);
  Clock sys;
  double x[N] = {};
  rk.Integrate(sys, x, x, 0.0, 0.003, false);
  for (int n = 0; n < N; ++n) EXPECT_EQ(rk.yerr[n], 0.0);
  EXPECT_EQ(rk.IntegrationError, rk.Epsilon);
  EXPECT_DOUBLE_EQ(rk.TimeStep, 0.005 * kUpMax);
  // One scaled step per call: 0.005 2^(k/10) reaches 0.3 after 60 calls.
  for (int call = 1; call < 59; ++call) rk.Integrate(sys, x, x, 0.0, 0.003, false);
  // 59 products, each rounded by at most half an ulp.
  EXPECT_NEAR(rk.TimeStep, 0.005 * std::pow(2.0, 5.9), 59 * 0.3 * 1.2e-16);
  rk.Integrate(sys, x, x, 0.0, 0.003, false);
  EXPECT_EQ(rk.TimeStep, rk.TimeStep_Max);
  rk.Integrate(sys, x, x, 0.0, 0.003, false);
  EXPECT_EQ(rk.TimeStep, 0.3);
}

TEST(RKFeagin, RejectedWholeIntervalIsRetriedUntilTimeStepFitsInside) {
  RK_Feagin_10_8 rk = quiet(false, 1e-14);
  Clock sys;
  sys.t_stiff = 0.0;
  sys.lambda_stiff = 400.0;  // lambda h = 1.6 over the whole interval: rejected
  double x[N] = {};
  x[1] = 1.0;
  const double covered = rk.Integrate(sys, x, x, 0.0, 0.004, false);
  EXPECT_DOUBLE_EQ(covered, 0.004);
  EXPECT_GE(rk.FailCounter, 1);
  EXPECT_EQ(sys.calls, 17 * (rk.StepCounter + rk.FailCounter));
  // The first attempt spans the whole interval: its last stage sits at its end.
  EXPECT_EQ(sys.step_starts[0], 0.0);
  EXPECT_EQ(sys.first_attempt_end, 0.004);
  EXPECT_EQ(sys.step_starts[1], 0.0);
  EXPECT_LT(rk.TimeStep, 0.004);
  EXPECT_NEAR(x[1], std::exp(400.0 * 0.004), 1e-11 * std::exp(1.6));
}

TEST(RKFeagin, RejectedFixedStepEndsTheCallQuietly) {
  RK_Feagin_10_8 rk = quiet(true, 1e-14);
  rk.TimeStep = 0.5;  // far too long for 1e-14
  Oscillators osc;
  double x[N], before[N];
  Oscillators::exact(0.0, x);
  for (int n = 0; n < N; ++n) before[n] = x[n];
  testing::internal::CaptureStdout();
  const double covered = rk.Integrate(osc, x, x, 0.0, 2.0, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(covered, 0.0);
  EXPECT_EQ(rk.StepCounter, 0);
  EXPECT_EQ(rk.FailCounter, 1);
  EXPECT_EQ(osc.calls, 17);
  EXPECT_EQ(rk.TimeStep, 0.5);
  EXPECT_EQ(rk.LastStep, 0.005);  // kept through a call that accepts nothing
  for (int n = 0; n < N; ++n) EXPECT_EQ(x[n], before[n]);
}

TEST(RKFeagin, NaNErrorIsAcceptedAndLeavesTheStepLength) {
  // A NaN derivative makes the error ratio NaN: the attempts are accepted,
  // the caller's state check sees the NaN, and TimeStep stays usable.
  struct Poisoned {
    void operator()(double*, double, double* dxdt) {
      for (int n = 0; n < N; ++n) dxdt[n] = 0.0;
      dxdt[3] = std::numeric_limits<double>::quiet_NaN();
    }
    bool EventsCheck() { return false; }
  } sys;
  RK_Feagin_10_8 rk = quiet(false, 1e-14);
  double x[N] = {};
  const double covered = rk.Integrate(sys, x, x, 0.0, 0.05, false);
  EXPECT_DOUBLE_EQ(covered, 0.05);
  EXPECT_EQ(rk.StepCounter, 10);
  EXPECT_EQ(rk.FailCounter, 0);
  EXPECT_TRUE(std::isnan(x[3]));
  EXPECT_EQ(x[2], 0.0);
  EXPECT_EQ(rk.TimeStep, 0.005);
}

// --- event stop -----------------------------------------------------------

namespace {

// A falling point z'' = -1 (z = x[0], z' = x[12]); the event test holds when
// it is below the ground and moving down, read from the integrated array.
struct Drop {
  const double* state = nullptr;
  int checks = 0;
  void operator()(double* x, double, double* dxdt) {
    for (int n = 0; n < N; ++n) dxdt[n] = 0.0;
    dxdt[0] = x[12];
    dxdt[12] = -1.0;
  }
  bool EventsCheck() {
    ++checks;
    return state[0] < 0.0 && state[12] < 0.0;
  }
};

}  // namespace

TEST(RKFeagin, EventStopEndsTheCallAfterTheFirstStepBelowGround) {
  RK_Feagin_10_8 rk = quiet(false, 1e-14);
  double x[N] = {};
  x[0] = 1e-6;
  x[12] = -1.0;
  Drop sys;
  sys.state = x;
  const double covered = rk.Integrate(sys, x, x, 0.0, 0.05, true);
  EXPECT_EQ(covered, 0.005);
  EXPECT_TRUE(rk.EventFlag);
  EXPECT_EQ(sys.checks, 1);
  EXPECT_EQ(rk.StepCounter, 1);
  // A quadratic in time: the step is exact up to rounding.
  EXPECT_NEAR(x[0], 1e-6 - 0.005 - 0.5 * 0.005 * 0.005, 1e-17);
  EXPECT_NEAR(x[12], -1.0 - 0.005, 1e-15);
}

TEST(RKFeagin, EventTestRunsOnlyAfterAcceptedNonFinalForwardSteps) {
  struct Row {
    const char* name;
    double tint;
    int checks;  // accepted steps before the final one
  };
  const Row rows[] = {{"forward", 0.012, 2}, {"backward", -0.012, 0}, {"one_step", 0.004, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RK_Feagin_10_8 rk = quiet(true, 1e-14);
    double x[N] = {};
    x[0] = 1.0;  // high above the ground
    Drop sys;
    sys.state = x;
    EXPECT_DOUBLE_EQ(rk.Integrate(sys, x, x, 0.0, row.tint, true), row.tint);
    EXPECT_EQ(sys.checks, row.checks);
    EXPECT_FALSE(rk.EventFlag);
  }
}

// --- the failure report --------------------------------------------------

TEST(RKFeagin, RejectedShortenedRestEndsWithTheFailureReport) {
  // Two exact steps of 0.005 and 0.005 2^(1/10) end at 0.0103589; the rest
  // of 0.0016411 is shorter than TimeStep and meets lambda = 1000 from
  // 0.0105: it is rejected, retried at the same length and given up after
  // MaxFails = 20 tries.
  RK_Feagin_10_8 rk = quiet(false, 1e-10);
  Clock sys;
  sys.t_stiff = 0.0105;
  sys.lambda_stiff = 1000.0;
  double x[N];
  for (int n = 0; n < N; ++n) x[n] = 0.5 + n;
  x[0] = 0.25;
  x[1] = 1.0;
  sys.state = x;
  double entry[N];
  for (int n = 0; n < N; ++n) entry[n] = x[n];

  const std::streamsize old_precision = std::cout.precision(8);
  testing::internal::CaptureStdout();
  const double covered = rk.Integrate(sys, x, x, 0.0, 0.012, true);
  const std::string report = testing::internal::GetCapturedStdout();
  std::cout.precision(old_precision);

  const double htot = 0.005 + 0.005 * kUpMax;
  EXPECT_DOUBLE_EQ(covered, htot);
  EXPECT_EQ(rk.StepCounter, 2);
  EXPECT_EQ(rk.FailCounter, 20);
  EXPECT_EQ(sys.calls, 17 * 22);
  EXPECT_EQ(sys.checks, 2);  // after the two accepted steps, none after a rejection
  EXPECT_FALSE(rk.EventFlag);
  EXPECT_DOUBLE_EQ(rk.TimeStep, 0.005 * kUpMax * kUpMax);
  // The state after the last accepted step, the rest step being refused.
  EXPECT_DOUBLE_EQ(x[0], 0.25 + htot);
  for (int n = 1; n < N; ++n) EXPECT_EQ(x[n], entry[n]);

  // The error ratio is the only value not known beforehand: take it from
  // the first line and check that it is a rejection's.
  const std::string head =
      "ERROR: Integrate(): too many failed step attempts, possible singularity:: Called with TInt=";
  ASSERT_EQ(report.compare(0, head.size(), head), 0) << report;
  const std::size_t at = report.find(" err_ratio=");
  ASSERT_NE(at, std::string::npos);
  const std::string ratio = report.substr(at + 11, report.find('\n') - at - 11);
  EXPECT_GT(std::strtod(ratio.c_str(), nullptr), 1.0);

  std::ostringstream want;
  want.precision(8);
  want << head << 0.012 << " TimeStep=" << 0.005 * kUpMax * kUpMax << " err_ratio=" << ratio
       << "\n";
  // VarIn is the state the call was given, although the event test wrote
  // the accepted steps into the same array meanwhile.
  want << " VarIn=";
  for (int n = 0; n < N; ++n) want << entry[n] << " ";
  want << "\n VarOut=";
  for (int n = 0; n < N; ++n) want << (n == 0 ? 0.25 + htot : entry[n]) << " ";
  // The rejected rests leave the scaling of the second step, 2^(1/10).
  want << "\n TInt=" << 0.012 << " htot=" << htot << " h=" << 0.012 - htot
       << " err_ratio=" << ratio << " scaling=" << kUpMax
       << " StepCounter=2 FailCounter=20 localfails=20 thisstepfailed=1 SingCounter=0\n";
  EXPECT_EQ(report, want.str());
}

// --- allocation ------------------------------------------------------------

TEST(RKFeagin, CallsAllocateNothing) {
  RK_Feagin_10_8 adaptive = quiet(false, 1e-14);
  RK_Feagin_10_8 fixed = quiet(true, 1e-14);
  OscillatorChain chain;
  double x[N];
  OscillatorChain::start(x);
  Drop drop;
  double z[N] = {};
  z[0] = 1.0;
  drop.state = z;
  const long before = alloc_counter::count();
  double t = 0.0;
  for (int k = 0; k < 20; ++k) t += adaptive.Integrate(chain, x, x, t, 0.05, false);
  t += fixed.Integrate(chain, x, x, t, 0.012, false);
  t += fixed.Integrate(chain, x, x, t, -0.012, false);
  fixed.Integrate(chain, x, x, t, 0.0, false);
  adaptive.Integrate(drop, z, z, 0.0, 0.05, true);
  EXPECT_EQ(alloc_counter::count(), before);
  EXPECT_GT(t, 0.99);
}
