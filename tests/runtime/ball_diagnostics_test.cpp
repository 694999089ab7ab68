// Hybrid against the test ball: diagnostics, a map iteration whose clock stalls.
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

// ---- diagnostics ----------------------------------------------------------------------------------

TEST_F(HybridConstruction, VerboseStepLogsItsStagesAndWritesAFrame) {
  Hybrid h;
  h.Verbose = true;
  h.Variables(1) = 1e-6;  // off the floor: one position pass
  ASSERT_TRUE(h.Step());
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  for (const char* line :
       {":ProjectConstraints: begin", ":ProjectConstraints:projection:0 nrm2: ",
        ":ProjectConstraints:CstErr_Pos:", ":ProjectConstraints: end", ":ConditionNum: Mat cond#=",
        ":PrintState begin", ":PrintRest begin", ":PrintRest end", ":PrintState end"})
    EXPECT_GE(CountLines(log, line), 1) << line;
  EXPECT_EQ(CountLines(log, ": PRE "), 1);
  EXPECT_EQ(CountLines(log, ": POST"), 1);
  EXPECT_EQ(ReadLines("files_out/hyb_states.txt").size(), 1u);  // Verbose writes every step
  EXPECT_NEAR(h.Variables(1), 0.0, 1e-15);
}

// The walk's map iteration runs on the simulator's own state: two bounces
// in a row follow the closed form, and nothing is pushed or restored.
TEST_F(HybridConstruction, IterateMapContinuesFromTheSimulatorsState) {
  SetPar(kErest, 0.5);
  Hybrid h;
  h.State_Init = Hybrid::flight;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 2.0;
  h.Variables(2) = 0.25;
  h.Variables(3) = 0.0;
  const double g = 9.81, e = 0.5;
  const double t1 = TouchDownTime(2.0, 0.0, g), v1 = e * std::sqrt(2.0 * g * 2.0);
  const dcovector y1 = h.IterateMap();
  EXPECT_NEAR(h.GetTime(), t1, 1e-10);
  EXPECT_NEAR(y1(0), 0.25 * t1, 1e-9);
  EXPECT_NEAR(y1(2), v1, 1e-9);
  const double t2 = t1 + 2.0 * v1 / g;  // up from z = 0 with v1 and down again
  const dcovector y2 = h.IterateMap();
  EXPECT_NEAR(h.GetTime(), t2, 1e-9);
  EXPECT_NEAR(y2(0), 0.25 * t2, 1e-9);
  EXPECT_NEAR(y2(2), e * v1, 1e-9);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.MapCounter, 2u);
  EXPECT_EQ(h.ImpactCounter, 2u);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(ReadLines("files_out/hyb_maps.txt").size(), 2u);
}

// ---- a map iteration whose clock stalls ---------------------------------------------------

// A ball dropped from z = 1 whose bounces keep almost no energy (restitution
// 1e-9): after the first touch-down at sqrt(2 / g) every flight is shorter
// than the smallest integrator step, each step locates the next touch-down at
// the same instant, and the clock creeps on by about 1e-10 a step.  With PerN
// = 1e9 no impact is a section, so the time limit is the only other end.  The
// iteration stops after 100 steps without progress, with Error set.
class HybridStall : public BallDir {
 protected:
  // Should the stall go unnoticed, the records would grow without end: a
  // file size limit ends the test program instead of filling the disk.
  void SetUp() override {
    getrlimit(RLIMIT_FSIZE, &fsize_);
    rlimit capped = fsize_;
    capped.rlim_cur = 16u << 20;
    setrlimit(RLIMIT_FSIZE, &capped);
    BallDir::SetUp();
    auto pars = DefaultPars();
    pars[kErest].second = 1e-9;
    pars[kPerN].second = 1e9;
    WriteFile("files_init/pars.init", InitText(pars));
  }
  // Drops the ball from z = 1 (flight) at x = 0 with x_t = 0.3.
  static void DropFromOne(Hybrid& h) {
    h.State_Init = Hybrid::flight;
    h.VariablesInit(1) = 1.0;
  }
  static dcovector Section() {
    dcovector x(3);
    x(0) = 0.0;
    x(1) = 0.3;
    x(2) = 0.0;
    return x;
  }
  void TearDown() override {
    BallDir::TearDown();
    setrlimit(RLIMIT_FSIZE, &fsize_);
  }
  rlimit fsize_;
  const std::string stall_ = ":IterateMap: ******Error******: no progress in time: 100 steps left the clock below ";
};

TEST_F(HybridStall, ChatteringIterationFailsAtTheStalledInstant) {
  Hybrid h;
  DropFromOne(h);
  dcovector x = Section();
  const dcovector y = h.IterateMap_ThenRestore(x);
  const double g = 9.81, T = std::sqrt(2.0 / g);
  EXPECT_FALSE(h.MapOk);
  EXPECT_NEAR(h.MapTime, T, 1e-6);  // stopped where it stalled, far from 20
  EXPECT_NEAR(y(0), 0.3 * T, 1e-6);
  EXPECT_NEAR(y(2), 0.0, 1e-6);     // the bounces have lost their speed
  // one impact per stalled step, about 100 of them after the first
  EXPECT_GE(h.ImpactCounter, 100u);
  EXPECT_LE(h.ImpactCounter, 102u);
  // the restore takes the error back, so the next evaluation starts clean
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  EXPECT_EQ(CountLines(log, stall_), 1);
  EXPECT_EQ(CountLines(log, ":IterateMap: ******Error****** detected: exited"), 1);
  EXPECT_EQ(CountLines(log, ":IterateMap: max time elapsed"), 0);
  // the stall line names the clock it did not pass: the last progress plus half a step
  for (const std::string& line : ReadLines(log)) {
    const size_t at = line.find(stall_);
    if (at == std::string::npos) continue;
    const double mark = std::strtod(line.c_str() + at + stall_.size(), nullptr);
    EXPECT_GT(mark, h.MapTime);
    EXPECT_LT(mark, h.MapTime + 1.5 * h.IntTimeStep);
  }
  EXPECT_EQ(ReadLines("files_out/hyb_maps.txt").size(), 1u);
}

// In the walk the failed iteration keeps Error, so the walk reports it and
// stops instead of chattering on for the remaining iterations.
TEST_F(HybridStall, WalkReportsTheFailedIteration) {
  Hybrid h;
  DropFromOne(h);
  dcovector x = Section();
  h.SetMapState(x);
  {
    PSMonitor<Hybrid> mon(h);
    EXPECT_FALSE(mon.WalkToFixedPoint(5, 1e-12));
  }
  EXPECT_TRUE(h.Error);
  EXPECT_EQ(h.MapCounter, 1u);
  EXPECT_FALSE(h.Step());  // refused until a reset
  EXPECT_EQ(ReadLines("files_out/mon.log"),
            std::vector<std::string>{
                "WalkToFixedPoint: map iteration failed: no progress in time, steps=1"});
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", stall_), 1);
}

// With a restitution of 0.2 the flights shrink by 5 each bounce, the last
// ones shorter than half a step, yet the clock advances: the iteration ends
// at its section, the sixth impact.
TEST_F(HybridStall, BouncesThatMakeProgressAreNotCut) {
  auto pars = DefaultPars();
  pars[kErest].second = 0.2;
  pars[kPerN].second = 6.0;
  WriteFile("files_init/pars.init", InitText(pars));
  Hybrid h;
  DropFromOne(h);
  dcovector x = Section();
  h.IterateMap_ThenRestore(x);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.ImpactCounter, 6u);
  // touch-downs at T, T + 2 e v / g, ... with v = g T: the sixth at
  // T (1 + 2 (e + e^2 + ... + e^5))
  const double g = 9.81, T = std::sqrt(2.0 / g), e = 0.2;
  double t6 = T;
  for (int k = 1; k <= 5; ++k) t6 += 2.0 * T * std::pow(e, k);
  EXPECT_NEAR(h.MapTime, t6, 1e-8);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 0);
}

// Many short hops that each carry the clock on by a little, as a foot that
// comes to rest through small bounces: an elastic ball (restitution 1)
// launched from the ground at 0.5 upwards under g = 1e5 flies 2 v / g = 1e-5
// a hop, one hop a step, so 100 steps cover less than half an interval. The
// iteration ends at its section, the 150th impact, at 150 hops.
TEST_F(HybridStall, ManyShortHopsThatCarryTheClockOnAreNotCut) {
  auto pars = DefaultPars();
  pars[kGrav].second = 1e5;
  pars[kErest].second = 1.0;
  pars[kPerN].second = 150.0;
  WriteFile("files_init/pars.init", InitText(pars));
  Hybrid h;
  h.State_Init = Hybrid::flight;  // on the ground (z = 0), in flight
  dcovector x = Section();
  x(2) = 0.5;
  h.IterateMap_ThenRestore(x);
  const double hop = 2.0 * 0.5 / 1e5;
  ASSERT_LT(100 * hop, 0.5 * h.IntTimeStep);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.ImpactCounter, 150u);
  EXPECT_NEAR(h.MapTime, 150 * hop, 1e-9);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 0);
}
