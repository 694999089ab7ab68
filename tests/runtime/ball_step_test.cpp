// Hybrid against the test ball: steps, events, impacts, energy.
// Hybrid is compiled against the test ball of tests/runtime/model: a point mass
// (x, z) under gravity, with a horizontal spring kx x and a vertical force
// klift x; states stance (z = 0), flight (free), ring (on the circle
// x^2 + (z - cz)^2 = R^2) and stick (z = 0 and x_t = 0).
#include "core/Hybrid.h"
#include "analysis/Monitor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "alloc_counter.h"
#include "ball_test_helpers.h"

using namespace hybridtest;

// ---- steps, events, impacts -------------------------------------------------------------------

struct Drop {
  const char* name;
  double x, z, xd, zd, kx;
};

void PrintTo(const Drop& c, std::ostream* os) { *os << c.name; }

class HybridTouchDown : public BallDir, public testing::WithParamInterface<Drop> {};

// Newton location in time against the closed form of the parabola, and the
// plastic impact on z = 0: z_t becomes 0, x_t is kept, and the kinetic
// energy lost is m vz^2 / 2.
TEST_P(HybridTouchDown, TimeOfContactAndImpact) {
  const Drop& c = GetParam();
  SetPar(kKx, c.kx);
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  SetBall(h, c.x, c.z, c.xd, c.zd);
  const double g = h.Parameters(kGrav), m = h.Parameters(kMass);
  const double T = TouchDownTime(c.z, c.zd, g);
  int steps = 0;
  do {
    ASSERT_TRUE(h.Step());
  } while (!h.Impact && ++steps < 5000);
  ASSERT_TRUE(h.Impact);
  EXPECT_NEAR(h.GetTime(), T, 1e-10);
  EXPECT_FALSE(h.RootError);
  EXPECT_EQ(h.State, Hybrid::stance);
  EXPECT_TRUE(h.StateChanged);
  EXPECT_EQ(h.ImpactCounter, 1u);
  EXPECT_NEAR(h.Variables(1), 0.0, 1e-12);
  EXPECT_NEAR(h.Variables(3), 0.0, 1e-15);  // the impact's solve rounds
  const double w = std::sqrt(c.kx / m);
  const double xdT = w > 0 ? c.xd * std::cos(w * T) - c.x * w * std::sin(w * T) : c.xd;
  EXPECT_NEAR(h.Variables(2), xdT, 1e-8);

  // pre-impact record: z_t = -sqrt(zd^2 + 2 g z); KE loss = m vz^2 / 2
  const std::vector<std::string> pre = ReadLines("files_out/hyb_preimpacts.txt");
  const std::vector<std::string> post = ReadLines("files_out/hyb_postimpacts.txt");
  ASSERT_EQ(pre.size(), 1u);
  ASSERT_EQ(post.size(), 1u);
  std::vector<double> a, b;
  for (auto& [rec, out] : {std::pair<const std::string*, std::vector<double>*>{&pre[0], &a},
                           std::pair<const std::string*, std::vector<double>*>{&post[0], &b}}) {
    std::stringstream s(*rec);
    for (std::string f; std::getline(s, f, ',');) out->push_back(std::strtod(f.c_str(), nullptr));
  }
  const double vz0 = -std::sqrt(c.zd * c.zd + 2 * g * c.z);
  EXPECT_NEAR(a[3], vz0, 1e-8);
  // column 21 is KE: 4 variables, 6 body coordinates, 9 parameters, guard_z, cst_force_z
  EXPECT_NEAR(a[21] - b[21], 0.5 * m * vz0 * vz0, 1e-7);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: Done: cnt="), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", "******Error******"), 0);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Drops, HybridTouchDown,
                         testing::Values(Drop{"RisingFree", 0.0, 1.0, 0.4, 0.3, 0.0},
                                         Drop{"FallingLow", 0.2, 0.05, -1.0, -2.0, 0.0},
                                         Drop{"RisingOnSpring", 0.5, 2.0, 0.0, 1.5, 3.0}),
                         ParamName());

// In stance the contact force is m g - klift x; with x = (v / w) sin(w t)
// it vanishes at sin(w t*) = m g w / (klift v).  Bisection finds t*.
TEST_F(HybridConstruction, LiftOffByBisection) {
  SetPar(kKx, 4.0);
  auto pars = DefaultPars();
  pars[kKx].second = 4.0;
  pars[kKlift].second = 30.0;
  WriteFile("files_init/pars.init", InitText(pars));
  Hybrid h;
  h.Variables(2) = 1.0;
  const double m = 2.0, g = 9.81, w = std::sqrt(4.0 / m), v = 1.0;
  const double T = std::asin(m * g * w / (30.0 * v)) / w;
  int steps = 0;
  while (h.State == Hybrid::stance && steps < 5000) {
    ASSERT_TRUE(h.Step());
    ++steps;
  }
  ASSERT_EQ(h.State, Hybrid::flight);
  EXPECT_NEAR(h.GetTime(), T, 1e-9);
  EXPECT_NEAR(h.Variables(0), v / w * std::sin(w * T), 1e-9);
  EXPECT_EQ(h.RootNonConvCount, 0);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot_Bisection: Done: cnt="), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", "ERROR"), 0);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":ChangeState: from 'stance' to 'flight'"), 1);
}

TEST_F(HybridConstruction, BadStateStopsStepping) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(0) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(h.Step());
  EXPECT_TRUE(h.Error);
  const unsigned counter = h.Counter;
  EXPECT_FALSE(h.Step());
  EXPECT_EQ(h.Counter, counter);
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  EXPECT_EQ(CountLines(log, ":Variables_AreOk: ******Error******: bad state variables"), 2);
  EXPECT_EQ(CountLines(log, ":Step: ******Error******: after integrate, project"), 1);
  EXPECT_EQ(CountLines(log, ":Step: ******Error******: after events, controller"), 1);
}

TEST_F(HybridConstruction, FrameOutputOnlyWhenSwitchedOn) {
  {
    Hybrid h;
    for (int k = 0; k < 10; ++k) h.Step();
  }
  EXPECT_EQ(ReadLines("files_out/hyb_states.txt").size(), 0u);
  {
    Hybrid h(true);
    for (int k = 0; k < 10; ++k) h.Step();
  }
  // the first step may follow a clock that went back (no frame)
  EXPECT_GE(ReadLines("files_out/hyb_states.txt").size(), 9u);
  EXPECT_LE(ReadLines("files_out/hyb_states.txt").size(), 10u);
}

// ---- energy ------------------------------------------------------------------------------

double BallEnergy(Hybrid& h) {
  const double m = h.Parameters(kMass), g = h.Parameters(kGrav), k = h.Parameters(kKx);
  const double x = h.Variables(0), z = h.Variables(1), xd = h.Variables(2), zd = h.Variables(3);
  return 0.5 * m * (xd * xd + zd * zd) + m * g * z + 0.5 * k * x * x;
}

TEST_F(HybridConstruction, EnergyConservedInFlight) {
  SetPar(kKx, 3.0);
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  SetBall(h, 0.5, 5.0, 1.0, 2.0);
  const double e0 = BallEnergy(h);
  for (int k = 0; k < 400; ++k) ASSERT_TRUE(h.Step());
  EXPECT_GT(h.GetTime(), 0.9);
  ASSERT_EQ(h.State, Hybrid::flight);
  EXPECT_EQ(h.ImpactCounter, 0u);
  EXPECT_NEAR(BallEnergy(h) / e0, 1.0, 1e-9);
}

// On the ring the constraint force does no work: gravity and spring only.
TEST_F(HybridConstruction, EnergyConservedOnTheRing) {
  SetPar(kKx, 3.0);
  Hybrid h;
  h.ChangeState(Hybrid::ring);
  SetBall(h, 0.0, 0.0, 2.5, 0.0);
  const double e0 = BallEnergy(h);
  for (int k = 0; k < 400; ++k) ASSERT_TRUE(h.Step());
  const double x = h.Variables(0), z = h.Variables(1);
  EXPECT_NEAR(x * x + (z - 1.0) * (z - 1.0), 1.0, 1e-12);
  EXPECT_NEAR(BallEnergy(h) / e0, 1.0, 1e-9);
}
