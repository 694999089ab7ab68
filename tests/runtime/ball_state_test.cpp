// Hybrid against the test ball: state changes, stack, condition number, projection, map state.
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

// ---- state changes, stack, condition number -------------------------------------------

TEST_F(HybridConstruction, ChangeStateLogsAndResizesOnlyOnChange) {
  Hybrid h;
  const std::string log = "files_out/hyb.log";
  const int changes = CountLines(log, ":ChangeState:");
  const int resizes = CountLines(log, ":ResizeStorage:");
  h.ChangeState(Hybrid::stance, true);
  h.ChangeState(Hybrid::stance);
  h.LogOut.flush();
  EXPECT_EQ(CountLines(log, ":ChangeState:"), changes + 1);
  EXPECT_EQ(CountLines(log, ":ChangeState: from 'stance' to 'stance'"), 3);
  // stance (1, 1, 1) to ring (1, 1, 1): nothing to resize; to stick: the velocity group
  h.ChangeState(Hybrid::ring);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  h.ChangeState(Hybrid::stick, true);
  EXPECT_EQ(h.State, Hybrid::stick);
  EXPECT_EQ(h.CurrentPosCst, 1u);
  EXPECT_EQ(h.CurrentVelCst, 2u);
  EXPECT_EQ(h.CstJac_Vel.m, 2);
  EXPECT_EQ(h.CurrentSysDim, 4u);
  h.LogOut.flush();
  EXPECT_EQ(CountLines(log, ":ResizeStorage:"), resizes);
  // the ball leaves StateAccDOCs to the runtime: one multiplier per velocity constraint
  for (unsigned s = 0; s < Hybrid::NumStates; ++s) EXPECT_EQ(h.StateAccDOCs[s], h.StateVelDOCs[s]);
}

TEST_F(HybridConstruction, PushTopPopRestoreEverything) {
  Hybrid h;
  h.Time = 0.75;
  h.Parameters(kKx) = 3.0;
  h.RKIntegrator.TimeStep = 1e-3;
  h.PushState();
  const dcovector v = h.Variables, p = h.Parameters;

  h.ChangeState(Hybrid::flight);
  h.Variables(0) = 42.0;
  h.Variables(3) = -1.0;
  h.Parameters(kKx) = -5.0;
  h.Error = true;
  h.Time = 9.0;
  h.RKIntegrator.TimeStep = 0.5;

  h.TopState();
  EXPECT_EQ(h.VariablesStack.size(), 2u);
  EXPECT_EQ(h.State, Hybrid::stance);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.Time, 0.75);
  EXPECT_EQ(h.RKIntegrator.TimeStep, 1e-3);
  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  for (long i = 0; i < p.l; ++i) EXPECT_EQ(h.Parameters(i), p(i));

  h.RKIntegrator.TimeStep = 0.5;
  h.PopState();
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(h.ParametersStack.size(), 1u);
  EXPECT_EQ(h.StateStack.size(), 1u);
  EXPECT_EQ(h.ErrorStack.size(), 1u);
  EXPECT_EQ(h.TimeStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStepStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStep, 1e-3);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":PushState: stack size 2"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":TopState: stack size 2"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":PopState: stack size 1"), 1);
}

TEST_F(HybridConstruction, ConditionNumberOfKnownMatrices) {
  Hybrid h;
  h.ChangeState(Hybrid::flight, true);  // 2 x 2 system
  struct Case {
    double a, b, cond;
  };
  for (const Case& c : {Case{1.0, 1.0, 1.0}, Case{1e-3, 1.0, 1000.0}, Case{-4.0, 0.5, 8.0}}) {
    h.MAT.zero();
    h.MAT(0, 0) = c.a;
    h.MAT(1, 1) = c.b;
    EXPECT_NEAR(h.ConditionNum(), c.cond, 1e-12 * c.cond);
    EXPECT_EQ(h.MAT(0, 0), c.a);  // MAT untouched, MATTemp overwritten
  }
  h.MAT.zero();
  h.MAT(0, 0) = 1.0;
  EXPECT_TRUE(std::isinf(h.ConditionNum()));
}

// A parameter as the clock: GetTime reads it, a step advances it instead
// of Time, the log prefix shows it, and SetMapState sets it to 0.
TEST_F(HybridConstruction, ParameterClock) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;
  h.ClockIndex = kRingR;  // unused outside the ring state
  h.Parameters(kRingR) = 3.5;
  EXPECT_EQ(h.GetTime(), 3.5);
  ASSERT_TRUE(h.Step());
  EXPECT_EQ(h.Time, 0.0);
  EXPECT_EQ(h.TimePrev, 3.5);
  EXPECT_NEAR(h.Parameters(kRingR), 3.5 + h.IntTimeStep, 1e-15);
  EXPECT_EQ(h.GetTime(), h.Parameters(kRingR));
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "1:%.16f:SetMapState Begin", h.GetTime());
  dcovector x = h.GetMapState();
  h.SetMapState(x);
  EXPECT_EQ(h.Parameters(kRingR), 0.0);
  EXPECT_EQ(h.Time, 0.0);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", prefix), 1);
  h.ClockIndex = -1;
}

// ---- projection --------------------------------------------------------------------------

struct RingPoint {
  const char* name;
  double x, z, xd, zd;
};

void PrintTo(const RingPoint& c, std::ostream* os) { *os << c.name; }

class HybridProjection : public BallDir, public testing::WithParamInterface<RingPoint> {};

// The minimum-norm corrections on the circle move the point along the ray
// from the centre and remove the radial part of the velocity, so the
// result is the nearest point on the circle with the tangential velocity.
TEST_P(HybridProjection, RingConvergesToNearestPointWithin1e12) {
  const RingPoint& c = GetParam();
  Hybrid h;
  const double R = h.Parameters(kRingR), cz = h.Parameters(kRingCz);
  h.ChangeState(Hybrid::ring, true);
  SetBall(h, c.x, c.z, c.xd, c.zd);
  h.ProjectConstraints();
  const double r = std::hypot(c.x, c.z - cz);
  const double nx = c.x / r, nz = (c.z - cz) / r;
  const double vn = c.xd * nx + c.zd * nz;
  EXPECT_NEAR(h.Variables(0), R * nx, 1e-12);
  EXPECT_NEAR(h.Variables(1), cz + R * nz, 1e-12);
  EXPECT_NEAR(h.Variables(2), c.xd - vn * nx, 1e-12);
  EXPECT_NEAR(h.Variables(3), c.zd - vn * nz, 1e-12);
  const double x = h.Variables(0), z = h.Variables(1);
  EXPECT_LE(std::fabs(x * x + (z - cz) * (z - cz) - R * R), 1e-12);
  EXPECT_LE(std::fabs(2 * x * h.Variables(2) + 2 * (z - cz) * h.Variables(3)), 1e-12);
  EXPECT_GT(h.PosProjections, 0);
  EXPECT_EQ(h.VelProjections, 1);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", "******Error******"), 0);
  EXPECT_EQ(CountLines("files_out/hyb.log", "ERROR"), 0);
}

INSTANTIATE_TEST_SUITE_P(Points, HybridProjection,
                         testing::Values(RingPoint{"InsideBelowCentre", 0.3, 0.2, 1.0, -0.5},
                                         RingPoint{"OutsideAbove", 1.7, 2.9, -0.3, 0.8},
                                         RingPoint{"NearCentre", -0.05, 1.02, 2.0, 2.0},
                                         RingPoint{"JustInside", 0.999, 1.0, 0.5, 3.0}),
                         ParamName());

TEST_F(HybridConstruction, ProjectionOfTwoVelocityConstraintsAndNoConstraints) {
  Hybrid h;
  h.ChangeState(Hybrid::stick, true);
  SetBall(h, 0.2, 0.1, 0.3, -0.4);
  h.ProjectConstraints();
  EXPECT_EQ(h.Variables(0), 0.2);
  EXPECT_NEAR(h.Variables(1), 0.0, 1e-15);
  EXPECT_NEAR(h.Variables(2), 0.0, 1e-15);
  EXPECT_NEAR(h.Variables(3), 0.0, 1e-15);
  EXPECT_EQ(h.PosProjections, 1);

  // without active constraints nothing moves and the counters stay
  h.ChangeState(Hybrid::flight, true);
  h.Variables(1) = 0.5;
  h.ProjectConstraints();
  EXPECT_EQ(h.Variables(1), 0.5);
  EXPECT_EQ(h.PosProjections, 1);
  EXPECT_EQ(h.VelProjections, 1);
}

// A ring of radius 0 is the point (0, cz): e = r^2, J = 2 r n, and each
// minimum-norm correction J^T (J J^T)^-1 e = (r / 2) n halves the distance,
// so e falls by 4 a pass.  From r = 1 the error first meets 1e-12 in the
// 20th pass (4^-20 = 9.1e-13): the pass budget is used up and the line is
// logged although the tolerance was reached.
TEST_F(HybridConstruction, ProjectionThatNeedsAllTwentyPasses) {
  SetPar(kRingR, 0.0);
  Hybrid h;
  const double cz = h.Parameters(kRingCz);
  h.ChangeState(Hybrid::ring, true);
  const int total = h.PosProjectionsTotal;
  SetBall(h, 0.6, cz + 0.8, 0.0, 0.0);
  h.ProjectConstraints();
  EXPECT_EQ(h.PosProjections, 20);
  EXPECT_EQ(h.PosProjectionsTotal, total + 20);
  EXPECT_EQ(h.VelProjections, 0);
  const double shrink = std::ldexp(1.0, -20);
  EXPECT_NEAR(h.Variables(0), 0.6 * shrink, 1e-15);
  EXPECT_NEAR(h.Variables(1) - cz, 0.8 * shrink, 1e-15);
  EXPECT_NEAR(h.CstErr_Pos(0), shrink * shrink, 1e-18);
  EXPECT_LE(h.CstErr_Pos(0), h.CstTolerance);
  h.LogOut.flush();
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  EXPECT_EQ(log.back(), kPrefix + ":ProjectConstraints (pos): ******Error******: max iterations reached");
}

// ---- map state ---------------------------------------------------------------------------

TEST_F(HybridConstruction, SetMapStateThatTheConstraintsForbid) {
  Hybrid h;
  h.Parameters(kKx) = 1.5;
  dcovector x(3);
  x(0) = 0.1;
  x(1) = 0.2;
  x(2) = 0.5;  // z_t, held at 0 in stance
  const dcovector got = h.SetMapState(x);
  EXPECT_EQ(got(0), 0.1);
  EXPECT_EQ(got(1), 0.2);
  EXPECT_EQ(got(2), 0.0);
  EXPECT_EQ(h.Parameters(kKx), 1.5);  // parameters are not reset
  h.LogOut.flush();
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], kPrefix + ":SetMapState: max iterations reached while setting map state");
  EXPECT_EQ(log[log.size() - 3], kPrefix + "  with 0.1000000000000000 0.2000000000000000 0.5000000000000000");
  EXPECT_EQ(log[log.size() - 2], "");
  EXPECT_EQ(log.back(), kPrefix + ":SetMapState cnt=100 bdiff=0.5000000000000000 diff=0.5000000000000000 :End");
}
