// Hybrid against the test ball: event location edge cases, impacts, allocation.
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

// ---- event location: edge cases -------------------------------------------------------------

TEST_F(HybridConstruction, NewtonLocationWithinToleranceTakesNoStep) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 5e-11;
  h.Variables(3) = -1.0;
  EXPECT_TRUE(h.FindRoot(&Hybrid::guard_z, &Hybrid::guard_z_t));
  EXPECT_EQ(h.Variables(1), 5e-11);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: Done: cnt=0 State=1 typeforce=0 localtime=0.0000000000000000 storedstep=0.0023120900000000 slope=-0.5000000000000000 currval=0.0000000000500000"), 1);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
  EXPECT_EQ(ReadLines("files_out/hyb_errors.txt").size(), 0u);
}

// A constant contact force (m g) has no root: no bisection pass, the state
// goes back to the start of the step, and the search counts as not converged.
TEST_F(HybridConstruction, BisectionOfAFlatFunction) {
  Hybrid h;
  ASSERT_TRUE(h.Step());
  const dcovector start = h.VariablesPrev;
  EXPECT_TRUE(h.FindRoot(&Hybrid::cst_force_z));
  EXPECT_EQ(h.RootNonConvCount, 1);
  for (long i = 0; i < start.l; ++i) EXPECT_EQ(h.Variables(i), start(i));
  EXPECT_EQ(h.GetTime(), h.TimePrev);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot_Bisection: ERROR: called with non-bracketed root"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot_Bisection: NonConv: cnt=0 State=0"), 1);
}

// A jump of f from +1 to -1 at x = probe_x never closes the gap of 2: the
// bracket is halved until it is at most 1e-16 wide, which takes 45 passes
// from a full step of 0.00231209 (2^44 < 0.00231209 / 1e-16 < 2^45).  The
// point found is the jump, to the width of the bracket, but |f| = 1 makes
// the search count as not converged.
TEST_F(HybridConstruction, BisectionOfAJumpHalvesTheBracketTo1e16) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;  // far above the floor: no event in the step
  h.Variables(2) = 0.5;
  h.Variables(3) = 0.0;
  const double tstar = 0.001;
  h.probe_x = 0.5 * tstar;
  const dcovector pars = h.Parameters;
  ASSERT_TRUE(h.Step());
  ASSERT_FALSE(h.RKIntegrator.EventFlag);
  ASSERT_EQ(h.GetTime(), h.IntTimeStep);
  EXPECT_TRUE(h.FindRoot(&Hybrid::probe_jump));
  EXPECT_EQ(h.RootNonConvCount, 1);
  EXPECT_NEAR(h.GetTime(), tstar, 1e-15);
  EXPECT_NEAR(h.Variables(0), h.probe_x, 1e-15);
  EXPECT_EQ(h.State, Hybrid::flight);
  for (long i = 0; i < pars.l; ++i) EXPECT_EQ(h.Parameters(i), pars(i));
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", "non-bracketed"), 0);
  // the line carries the clock of the step start
  EXPECT_EQ(CountLines("files_out/hyb.log",
                       "1:0.0000000000000000:FindRoot_Bisection: NonConv: cnt=45 State=1 flocal="),
            1);
}

// f just below zero at the step start (within 1e-12) and clearly negative
// at its end: no pass is made, the state stays at the step start, and a
// step longer than 1e-8 makes the verdict "NonConv".
TEST_F(HybridConstruction, BisectionStartingJustBelowZeroMakesNoPass) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;
  h.Variables(2) = 0.5;
  h.Variables(3) = 0.0;
  h.probe_x = 0.0005;
  h.probe_hi = -5e-13;
  ASSERT_TRUE(h.Step());
  const dcovector start = h.VariablesPrev;
  EXPECT_TRUE(h.FindRoot(&Hybrid::probe_jump));
  for (long i = 0; i < start.l; ++i) EXPECT_EQ(h.Variables(i), start(i));
  EXPECT_EQ(h.GetTime(), 0.0);
  EXPECT_EQ(h.RootNonConvCount, 1);
  h.LogOut.flush();
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  EXPECT_EQ(log.back(),
            "1:0.0000000000000000:FindRoot_Bisection: NonConv: cnt=0 State=1"
            " flocal=-0.0000000000005000 tlocal=0.0000000000000000 ta-tb: -0.0023120900000000"
            " fa-fb: 0.9999999999995000 ta: 0.0000000000000000 tb: 0.0023120900000000"
            " fa: -0.0000000000005000 fb: -1.0000000000000000");
}

// Newton in time on a triple root converges linearly: each step keeps 2/3
// of the distance, so f falls by 8/27 a step, fast enough (more than
// 10^0.5) to go on past the tolerance, and after 30 steps f is still about
// (2/3)^90 = 1.4e-16, above 1e-18.  The step budget runs out and the
// search is undone; the Done line shows the time it had moved,
// -0.001 (1 - (2/3)^30) / 0.5.
TEST_F(HybridConstruction, NewtonLocationOutOfStepsIsUndone) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Time = 2.0;
  h.probe_x = 0.2;
  h.probe_a = 1000.0;
  h.Variables(0) = 0.201;  // f = 1, root 0.002 time units back
  h.Variables(1) = 10.0;
  h.Variables(2) = 0.5;
  h.Variables(3) = 0.0;
  const dcovector v = h.Variables;
  const double ts = h.RKIntegrator.TimeStep;
  EXPECT_FALSE(h.FindRoot(&Hybrid::probe_cubic, &Hybrid::probe_cubic_t));
  EXPECT_TRUE(h.RootError);
  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  EXPECT_NEAR(h.Time, 2.0, 1e-15);
  EXPECT_EQ(h.RKIntegrator.TimeStep, ts);
  EXPECT_EQ(ReadLines("files_out/hyb_errors.txt").size(), 2u);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  EXPECT_EQ(CountLines(log, ":FindRoot: ******Error******: Too many backsteps, f=0.0000000000000001"), 1);
  EXPECT_EQ(CountLines(log, "root not bracketed"), 0);
  EXPECT_EQ(CountLines(log, ":FindRoot: ******Error******: RootError=true, restoring previous Variables"), 1);
  EXPECT_EQ(CountLines(log, ":FindRoot: Done: cnt=30 State=1 typeforce=0 localtime=-0.00199998956"), 1);
}

// With Verbose set the Newton search evaluates fdot twice a step and f
// once more at the end; the point it finds is the same.
TEST_F(HybridConstruction, VerboseNewtonLocationFindsTheSamePoint) {
  dcovector found[2];
  for (int verbose = 0; verbose < 2; ++verbose) {
    Hybrid h;
    h.ChangeState(Hybrid::flight);
    h.Time = 1.0;
    h.Variables(0) = 0.1;
    h.Variables(1) = -0.001;  // just after the contact
    h.Variables(2) = 0.3;
    h.Variables(3) = -1.2;
    h.Verbose = verbose == 1;
    EXPECT_TRUE(h.FindRoot(&Hybrid::guard_z, &Hybrid::guard_z_t));
    found[verbose] = h.Variables;
    // z0 + v s - g s^2 / 2 = 0 for the root nearest s = 0
    const double g = 9.81, z0 = -0.001, v = -1.2;
    EXPECT_NEAR(h.GetTime(), 1.0 + (v + std::sqrt(v * v + 2 * g * z0)) / g, 1e-12);
    h.LogOut.flush();
    const std::string log = "files_out/hyb.log";
    EXPECT_EQ(CountLines(log, ":FindRoot(2 arg): begin"), verbose);
    EXPECT_EQ(CountLines(log, ":FindRoot: 0 f=-0.0010000000000000 fdot=-1.2000000000000000 tau="),
              verbose);
    EXPECT_EQ(CountLines(log, ":FindRoot(2 arg): final value:"), verbose);
    EXPECT_EQ(CountLines(log, ":FindRoot(2 arg): end"), verbose);
  }
  for (long i = 0; i < found[0].l; ++i) EXPECT_EQ(found[0](i), found[1](i));
  EXPECT_NEAR(found[0](1), 0.0, 1e-15);
}

// ---- impacts ---------------------------------------------------------------------------------

// An impact onto the ring keeps the tangential velocity: the constraint
// velocity is zero afterwards and the kinetic energy lost is
// (v- - v+)^T M (v- - v+) / 2.
TEST_F(HybridConstruction, ImpactOntoTheRing) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(0) = 0.6;
  h.Variables(1) = 1.8;  // on the circle: 0.36 + 0.64 = 1
  h.Variables(2) = 1.5;
  h.Variables(3) = -0.5;
  const double m = h.Parameters(kMass);
  const double u0 = h.Variables(2), u1 = h.Variables(3);
  const double ke0 = 0.5 * m * (u0 * u0 + u1 * u1);
  h.StateChanged = false;
  h.DoImpact(Hybrid::ring);
  EXPECT_EQ(h.State, Hybrid::ring);
  EXPECT_TRUE(h.Impact);
  EXPECT_EQ(h.ImpactCounter, 1u);
  EXPECT_FALSE(h.Error);
  const double w0 = h.Variables(2), w1 = h.Variables(3);
  EXPECT_NEAR(2 * 0.6 * w0 + 2 * 0.8 * w1, 0.0, 1e-12);
  const double ke1 = 0.5 * m * (w0 * w0 + w1 * w1);
  const double d0 = u0 - w0, d1 = u1 - w1;
  EXPECT_NEAR(ke0 - ke1, 0.5 * m * (d0 * d0 + d1 * d1), 1e-12);
  EXPECT_GT(h.CurrentCondNum, 1.0);
  EXPECT_EQ(ReadLines("files_out/hyb_preimpacts.txt").size(), 1u);
  EXPECT_EQ(ReadLines("files_out/hyb_postimpacts.txt").size(), 1u);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":DoImpact: called with type"), 0);  // frame output off
  EXPECT_EQ(CountLines("files_out/hyb.log", ":ChangeState: from 'flight' to 'ring'"), 1);
}

// At the centre of the ring the constraint gradient vanishes: the impact
// system is singular and the impact sets Error.
TEST_F(HybridConstruction, ImpactWithSingularSystemSetsError) {
  Hybrid h(true);
  h.ChangeState(Hybrid::flight);
  h.Variables(0) = 0.0;
  h.Variables(1) = 1.0;
  h.StateChanged = false;
  testing::internal::CaptureStderr();
  h.DoImpact(Hybrid::ring);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[WARNING] dgematrix::dgesv(dcovector&)"), std::string::npos) << err;
  EXPECT_TRUE(h.Error);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":DoImpact: called with type 'ring'"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":ConditionNum_IsOk: ******Error******: bad condition number:"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":Hybrid::DoImpact: Condition number bad:"), 1);
}

// ---- allocation ---------------------------------------------------------------------------------

TEST_F(HybridConstruction, EquationsOfMotionAndFlightStepsAllocateNothing) {
  Hybrid h;
  const long start = alloc_counter::count();
  { dcovector probe(3); }
  ASSERT_EQ(alloc_counter::count() - start, 1);  // the counter sees the matrix layer
  for (Hybrid::StateList s : {Hybrid::stance, Hybrid::flight, Hybrid::ring, Hybrid::stick}) {
    SCOPED_TRACE(h.StateNames[s]);
    h.ChangeState(s, true);
    h(h.Variables, h.Time, h.VariablesTemp);  // the solver's scratch takes its size here
    const long before = alloc_counter::count();
    for (int k = 0; k < 10; ++k) h(h.Variables, h.Time, h.VariablesTemp);
    EXPECT_EQ(alloc_counter::count() - before, 0);
  }
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;
  ASSERT_TRUE(h.Step());
  const long before = alloc_counter::count();
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(h.Step());
  EXPECT_EQ(alloc_counter::count() - before, 0);
}
