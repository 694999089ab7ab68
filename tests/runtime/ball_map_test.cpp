// Hybrid against the test ball: map iteration with restore, state record.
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

// ---- map iteration with restore --------------------------------------------------------------

// A bounce with restitution e from height z0: touch-down after
// T = (zd + sqrt(zd^2 + 2 g z0)) / g, map state (x + xd T, xd, e sqrt(zd^2 + 2 g z0)).
TEST_F(HybridConstruction, IterateMapThenRestoreLeavesTheSimulatorAsItWas) {
  SetPar(kErest, 0.8);
  Hybrid h;
  h.State_Init = Hybrid::flight;
  const double z0 = 1.0;
  h.VariablesInit(1) = z0;
  h.Time = 0.125;
  h.Parameters(kKx) = 0.0;
  const dcovector v = h.Variables, p = h.Parameters;
  const Hybrid::StateList s = h.State;
  const double ts = h.RKIntegrator.TimeStep;

  dcovector x(3);
  x(0) = 0.3;
  x(1) = 0.7;
  x(2) = 1.2;
  const dcovector y = h.IterateMap_ThenRestore(x);
  const double g = 9.81, e = 0.8;
  const double T = TouchDownTime(z0, x(2), g);
  EXPECT_NEAR(y(0), x(0) + x(1) * T, 1e-9);
  EXPECT_NEAR(y(1), x(1), 1e-12);
  EXPECT_NEAR(y(2), e * std::sqrt(x(2) * x(2) + 2 * g * z0), 1e-9);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.MapCounter, 1u);
  EXPECT_NEAR(h.MapTime, T, 1e-10);

  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  for (long i = 0; i < p.l; ++i) EXPECT_EQ(h.Parameters(i), p(i));
  EXPECT_EQ(h.State, s);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.Time, 0.125);
  EXPECT_EQ(h.RKIntegrator.TimeStep, ts);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStepStack.size(), 1u);
  h.LogOut.flush();
  EXPECT_EQ(ReadLines("files_out/hyb_maps.txt").size(), 1u);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 0);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":TopState: stack size 2"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":PopState: stack size 1"), 1);

  // the same point again gives the same image
  const dcovector y2 = h.IterateMap_ThenRestore(x);
  for (long j = 0; j < 3; ++j) EXPECT_EQ(y2(j), y(j));
}

TEST_F(HybridConstruction, MapEndsAtTimeLimitOrModelStop) {
  Hybrid h;
  h.State_Init = Hybrid::flight;
  h.VariablesInit(1) = 1.0;
  h.Parameters(kGrav) = -1.0;  // gravity upwards: no touch-down
  dcovector x(3);
  x(0) = 0.0;
  x(1) = 0.0;
  x(2) = 0.0;
  h.IterateMap_ThenRestore(x);
  EXPECT_FALSE(h.MapOk);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap: max time elapsed before desired state occured"), 1);

  // the model's stop (x beyond xmax) ends the iteration without a message
  h.Parameters(kXmax) = 0.5;
  x(1) = 10.0;
  const dcovector y = h.IterateMap_ThenRestore(x);
  EXPECT_GT(y(0), 0.5);
  EXPECT_LT(y(0), 0.5 + 10.0 * 0.00231209 + 1e-12);
  EXPECT_TRUE(h.MapOk);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 1);
}

// ---- state record ------------------------------------------------------------------------------

TEST_F(HybridConstruction, StateRecordColumns) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  SetBall(h, 0.25, 1.5, -0.5, 2.0);
  h.Step();
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(16);
  h.PrintState(out, ", ");
  std::string line = out.str();
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  std::vector<std::string> f;
  for (size_t pos = 0, next; (next = line.find(", ", pos)) != std::string::npos; pos = next + 2)
    f.push_back(line.substr(pos, next - pos));
  EXPECT_EQ(line.substr(line.size() - 2), ", ");
  // 4 variables, 6 body coordinates, 9 parameters, 5 printables, 16 runtime values
  ASSERT_EQ(f.size(), 40u);
  auto num = [&](int k) { return std::strtod(f[k].c_str(), nullptr); };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(num(i), h.Variables(i));
  EXPECT_EQ(num(4), h.Variables(0));
  EXPECT_EQ(num(6), h.Variables(1));
  EXPECT_EQ(num(5) + num(7) + num(8) + num(9), 0.0);
  for (int j = 0; j < 9; ++j) EXPECT_EQ(num(10 + j), h.Parameters(j));
  const double m = 2.0, g = 9.81;
  EXPECT_NEAR(num(19), h.Variables(1), 1e-15);  // guard_z
  EXPECT_EQ(num(20), 0.0);                       // no contact force in flight
  const double ke = 0.5 * m * (h.Variables(2) * h.Variables(2) + h.Variables(3) * h.Variables(3));
  EXPECT_NEAR(num(21), ke, 1e-14);
  EXPECT_NEAR(num(22), m * g * h.Variables(1), 1e-14);
  EXPECT_NEAR(num(23), ke + m * g * h.Variables(1), 1e-14);
  EXPECT_EQ(f[24], "1");  // State
  EXPECT_EQ(f[25], "0");  // Impact
  EXPECT_EQ(f[26], "1");  // Counter
  EXPECT_EQ(f[27], std::to_string(h.PosProjections));
  EXPECT_EQ(f[28], std::to_string(h.VelProjections));
  EXPECT_EQ(num(29), h.Time);
  EXPECT_EQ(num(30), h.GetTime() - h.MapTime);
  EXPECT_EQ(f[31], "0");  // MapCounter
  EXPECT_EQ(f[32], "0");  // ImpactCounter
  EXPECT_NEAR(num(33), h.CurrentCondNum, 1e-15);
  EXPECT_NEAR(num(34), h.RKIntegrator.IntegrationError, 1e-16);
  EXPECT_NEAR(num(35), std::log10(std::fabs(h.RKIntegrator.IntegrationError)), 1e-14);
  EXPECT_NEAR(num(36), h.RKIntegrator.TimeStep, 1e-16);
  EXPECT_EQ(f[37], std::to_string(h.RKIntegrator.FailCounter));
  EXPECT_EQ(f[38], std::to_string(h.RKIntegrator.StepCounter));
  EXPECT_EQ(f[39], std::to_string(h.RKIntegrator.SingCounter));

  h.NoPrint = true;
  std::ostringstream none;
  h.PrintState(none, ", ");
  EXPECT_EQ(none.str(), "");
}
