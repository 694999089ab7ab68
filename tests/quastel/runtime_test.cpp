// quastel's runtime on its own Hybrid: state changes and storage, constraint
// projection, the two event searches, state stack, step, map state, state
// records and the map iteration's verdict in the walk.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "files.h"
#include "analysis/Monitor.h"
#include "quastel_fixture.h"
#include "record_columns.h"

namespace {

using support::read_lines;

// a record column by its key name
constexpr int col(std::string_view name) { return record_keys::Column(name); }

class Runtime : public quastel_test::QuastelTest {
 protected:
  // Lines of hyb.log written from here on (the log is flushed per line).
  void MarkLog() { mark_ = read_lines(dir_ / "files_out/hyb.log").size(); }
  std::vector<std::string> NewLogLines() {
    const auto all = read_lines(dir_ / "files_out/hyb.log");
    return std::vector<std::string>(all.begin() + std::min(mark_, all.size()), all.end());
  }
  size_t mark_ = 0;
};

// Log lines without their "counter:clock: " prefix.
std::vector<std::string> Messages(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    const size_t a = l.find(':');
    const size_t b = a == std::string::npos ? a : l.find(": ", a + 1);
    out.push_back(b == std::string::npos ? l : l.substr(b + 2));
  }
  return out;
}

TEST_F(Runtime, ConstructionLeavesFreefallWithItsStorage) {
  Hybrid& h = Sim();
  EXPECT_EQ(h.State, Hybrid::freefall);
  EXPECT_EQ(h.CurrentSysDim, 17);
  EXPECT_EQ(h.CstErr_Pos.l, 2);
  EXPECT_EQ(h.CstJac_Pos.m, 2);
  EXPECT_EQ(h.CstJac_Pos.n, 12);
  EXPECT_EQ(h.CstErr_Vel.l, 3);
  EXPECT_EQ(h.CstJac_Vel.m, 3);
  EXPECT_EQ(h.MAT.m, 17);
  EXPECT_EQ(h.MATTemp.n, 17);
  for (const dcovector* v : {&h.LHS_EOM, &h.LHS_IMP, &h.RHS}) EXPECT_EQ(v->l, 17);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(h.TimeStack.back(), 0.0);
  EXPECT_EQ(h.Counter, 0);
  EXPECT_EQ(h.GetTime(), 0.0);
  EXPECT_FALSE(h.Initializing);
  EXPECT_EQ(h.RKIntegrator.Error_Requested, 1e-14);
  EXPECT_FALSE(h.RKIntegrator.FixedTimeStep);
  EXPECT_TRUE(h.RKIntegratorFixed.FixedTimeStep);
}

// Which state changes log and resize, and the sizes they leave.
TEST_F(Runtime, StateChangesLogAndResizeByTheirRules) {
  Hybrid& h = Sim();
  MarkLog();
  h.ChangeState(Hybrid::freefall, true);
  EXPECT_TRUE(NewLogLines().empty());
  h.ChangeState(Hybrid::freefall);
  EXPECT_EQ(Messages(NewLogLines()),
            std::vector<std::string>{"ChangeState: from 'freefall' to 'freefall'"});
  MarkLog();
  h.ChangeState(Hybrid::rolling, true);
  h.ChangeState(Hybrid::freefall, true);
  EXPECT_EQ(Messages(NewLogLines()),
            (std::vector<std::string>{
                "ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 4, 6, 8, 20",
                "ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 2, 3, 5, 17"}));
  h.ChangeState(Hybrid::rolling, true);
  MarkLog();
  h.ChangeState(Hybrid::endofmotion);
  EXPECT_EQ(Messages(NewLogLines()),
            (std::vector<std::string>{
                "ChangeState: from 'rolling' to 'endofmotion'",
                "ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 0, 0, 0, 12"}));
  EXPECT_EQ(h.CstErr_Pos.l, 0);
  EXPECT_EQ(h.CstErr_Vel.l, 0);
  EXPECT_EQ(h.CstJac_Pos.m, 0);
  EXPECT_EQ(h.CstJac_Vel.n, 12);
  EXPECT_EQ(h.MAT.m, 12);
}

// Storage that a state change resizes holds zeros, not what the allocator
// left, until the new state's code fills it; storage of an unchanged count
// keeps its values.
// In freefall the ties move q3, q9 (and q5, q11) by half the error each; one
// iteration; the trace lines carry the iteration and two blanks after "err:".
TEST_F(Runtime, ProjectionOfTheTiesInFreefall) {
  Hybrid& h = Sim();
  h.Variables = h.VariablesInit;
  h.Variables(3) = 0.02;
  h.Variables(11) = -0.04;
  const int total = h.PosProjectionsTotal;
  MarkLog();
  h.ProjectConstraints();
  EXPECT_NEAR(h.Variables(3), 0.01, 1e-15);
  EXPECT_NEAR(h.Variables(9), 0.01, 1e-15);
  EXPECT_NEAR(h.Variables(5), -0.02, 1e-15);
  EXPECT_NEAR(h.Variables(11), -0.02, 1e-15);
  EXPECT_EQ(h.PosProjections, 1);
  EXPECT_EQ(h.PosProjectionsTotal, total + 1);
  const auto lines = Messages(NewLogLines());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "PRE :ProjectConstraints:Pos:0 nrm2: 0.0447213595499958 err:  0.0200000000000000 "
            "0.0400000000000000");
  EXPECT_EQ(lines[1].rfind("POST:ProjectConstraints:Pos:0 nrm2: 0.0000000000000000 err:  ", 0), 0u)
      << lines[1];
}

// A rolling state off its constraints: positions need iterations, speeds one
// correction; both the counters and the log say so.
TEST_F(Runtime, ProjectionInRollingReachesTheConstraints) {
  Hybrid& h = Sim();
  quastel_test::PlaceRolling(h, 0.2, 0.5, 0.1, 2.0, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0});
  h.Variables(2) += 0.01;   // contact height
  h.Variables(8) -= 0.02;   // seat height
  h.Variables(13) += 0.05;  // contact y velocity
  MarkLog();
  h.ProjectConstraints();
  h.Get_CstErr_Pos();
  h.Get_CstErr_Vel();
  EXPECT_LE(nrm2(h.CstErr_Pos), 1e-12);
  EXPECT_LE(nrm2(h.CstErr_Vel), 1e-12);
  const int k = h.PosProjections;
  EXPECT_GE(k, 2);
  EXPECT_EQ(h.VelProjections, 1);
  const auto lines = Messages(NewLogLines());
  ASSERT_EQ(lines.size(), size_t(2 * k + 2));
  for (int i = 0; i < k; ++i) {
    EXPECT_EQ(lines[2 * i].rfind("PRE :ProjectConstraints:Pos:" + std::to_string(i) + " ", 0), 0u);
    EXPECT_EQ(lines[2 * i + 1].rfind("POST:ProjectConstraints:Pos:" + std::to_string(i) + " ", 0),
              0u);
  }
  EXPECT_EQ(lines[2 * k].rfind("PRE :ProjectConstraints:Vel:" + std::to_string(k) + " ", 0), 0u);
  EXPECT_EQ(lines[2 * k + 1].rfind("POST:ProjectConstraints:Vel:" + std::to_string(k) + " ", 0),
            0u);
  // a second projection finds nothing to do
  MarkLog();
  h.ProjectConstraints();
  EXPECT_TRUE(NewLogLines().empty());
  EXPECT_EQ(h.PosProjections, 0);
  EXPECT_EQ(h.VelProjections, 0);
}

TEST_F(Runtime, ProjectionInEndOfMotionDoesNothing) {
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::endofmotion, true);
  h.Variables(3) = 0.5;
  const dcovector before = h.Variables;
  MarkLog();
  h.ProjectConstraints();
  EXPECT_TRUE(NewLogLines().empty());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(h.Variables(i), before(i));
}

// Bisection over a step of 0.05 in which 2 pi - q4 falls linearly through 0
// at 0.02 (a free wheel spinning at w4 = 1): the clock ends within 1e-8 of
// the zero.
TEST_F(Runtime, BisectionLocatesALinearZero) {
  Hybrid& h = Sim();
  quastel_test::FreeSpinStep(h, rolling_contact::TwoPi - 0.02, 1.0, 1.0);
  MarkLog();
  EXPECT_TRUE(h.FindRoot(&Hybrid::guard_rolling));
  EXPECT_NEAR(h.Time, 1.02, 1e-8);
  EXPECT_NEAR(h.guard_rolling(), 0.0, 1e-8);
  const auto lines = NewLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(": FindRoot_Bisection: Done: cnt="), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].rfind("0:1.02", 0), 0u) << "the Done line carries the located time";
  EXPECT_EQ(h.RootNonConvCount, 0);
}

// Newton search in time on the contact height of a wheel falling at a
// constant speed (no gravity): one step lands on the zero inside the last
// interval.
TEST_F(Runtime, NewtonSearchFindsTheTouchDown) {
  Hybrid& h = Sim();
  quastel_test::BelowGround(h, -1.0);
  h.Time = 3.0;
  MarkLog();
  EXPECT_TRUE(h.FindRoot(&Hybrid::guard_npz, &Hybrid::guard_npz_t_alt));
  EXPECT_FALSE(h.RootError);
  EXPECT_NEAR(h.guard_npz(), 0.0, 1e-12);
  EXPECT_NEAR(h.Time, 2.98, 1e-12);
  const auto lines = Messages(NewLogLines());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("FindRoot: Done: cnt=", 0), 0u) << lines[0];
  EXPECT_EQ(read_lines(dir_ / "files_out/hyb_guardroots.txt").size(), 1u);
  EXPECT_TRUE(read_lines(dir_ / "files_out/hyb_errors.txt").empty());
}

// The condition number is 1 in this build: a limit below 1 fails the checks
// of every step in which the state does not change.
TEST_F(Runtime, ConditionLimitBelowOneFailsTheStep) {
  Hybrid& h = Sim();
  h.Variables(2) += 1.0;  // high above the ground: no touch-down in this step
  h.Variables(8) += 1.0;
  h.MaxCondNum = 0.5;
  MarkLog();
  EXPECT_FALSE(h.Step());
  EXPECT_TRUE(h.Error);
  const auto lines = Messages(NewLogLines());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "ConditionNum_IsOk: ******Error******: bad condition number:1.0000000000000000");
  EXPECT_EQ(lines[1], "Step: ******Error******: after integrate, project1.0000000000000000");
  EXPECT_EQ(lines[3], "Step: ******Error******: after events, controller");
  // a full interval was covered
  EXPECT_NEAR(h.Time, 0.05, 1e-15);
}

// SetMapState with an entry the projection must move: a mapped seat lean
// that the lean tie pulls back towards the wheel's.
TEST_F(Runtime, SetMapStateIteratesUntilTheMappedEntriesHold) {
  Hybrid& h = Sim();
  h.MapIndex(0) = 9;  // q9, tied to q3 in freefall
  dcovector x = h.GetMapState();
  x(0) = 0.1;
  MarkLog();
  const dcovector reached = h.SetMapState(x);
  EXPECT_NEAR(reached(0), 0.1, 1e-12);
  EXPECT_NEAR(h.Variables(3), 0.1, 1e-11);  // the tie holds with the wheel following
  const auto lines = Messages(NewLogLines());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "SetMapState Begin");
  const std::string& end = lines.back();
  EXPECT_EQ(end.rfind("SetMapState cnt=", 0), 0u) << end;
  EXPECT_NE(end.find(" bdiff=0.0500000000000000 diff="), std::string::npos) << end;
  EXPECT_EQ(end.substr(end.size() - 5), " :End");
  EXPECT_EQ(h.Counter, 0);
  EXPECT_EQ(h.State, Hybrid::freefall);
}

// The record: 122 values each followed by ", ", columns 24..35 repeat 0..11,
// nothing at all with NoPrint, no force without constraints.
TEST_F(Runtime, StateRecordLayout) {
  Hybrid& h = Sim();
  std::ostringstream out;
  h.PrintState(out, ", ");
  const std::string line = out.str();
  ASSERT_EQ(line.back(), '\n');
  size_t seps = 0;
  for (size_t p = line.find(", "); p != std::string::npos; p = line.find(", ", p + 1)) ++seps;
  EXPECT_EQ(seps, 122u);
  EXPECT_EQ(line.substr(line.size() - 3), ", \n");
  const auto f = quastel_test::Fields(line);
  ASSERT_EQ(f.size(), 122u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(f[24 + i], f[i]);
  for (int j = 0; j < 16; ++j) EXPECT_NEAR(f[36 + j], h.Parameters(j), 1e-16);
  EXPECT_EQ(f[col("HybState")], 1.0);  // freefall
  std::ostringstream none;
  h.NoPrint = true;
  h.PrintState(none, ", ");
  EXPECT_TRUE(none.str().empty());
  h.NoPrint = false;
  h.ChangeState(Hybrid::endofmotion, true);
  std::ostringstream free;
  h.PrintState(free, ", ");
  const auto e = quastel_test::Fields(free.str());
  for (int c = 80; c < 100; ++c) EXPECT_EQ(e[c], 0.0) << c;
}

// A stream formatted like the simulator's record files.
std::ostringstream RecordStream() {
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(16);
  return out;
}

// Record columns by their definitions, for a rolling wheel on its
// constraints: the contact force is the weight share, the constraint
// velocities vanish, energy and centre of mass by hand.
TEST_F(Runtime, StateRecordValuesInRolling) {
  Hybrid& h = Sim();
  h.Parameters(12) = 0.0;
  quastel_test::PlaceRolling(h, 0.0, 0.3, 0.0, M_PI, {2, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0});
  std::ostringstream out = RecordStream();
  h.PrintState(out, ", ");
  const auto f = quastel_test::Fields(out.str());
  const double* P = h.Parameters.data();
  const double* q = h.Variables.data();
  for (int c : {52, 54, 56, 58, 59, 61, 62, 64, 66, 68, 70, 71, 73, 74, 77})
    EXPECT_NEAR(f[c], 0.0, 1e-12) << c;
  EXPECT_NEAR(f[col("seat_dist2")], 0.0, 1e-12);  // the centres P10 apart
  EXPECT_NEAR(f[col("guard_rolling")], rolling_contact::TwoPi - 0.3, 1e-15);
  EXPECT_NEAR(f[col("cst_force_contactz")], (P[0] + P[4]) * P[11], 1e-12);  // weight on the ground
  EXPECT_NEAR(f[col("cst_force_vseatz")], -P[4] * P[11], 1e-12);          // the seat hangs from the hinge
  const double ke = 0.5 * (P[0] * 4 + P[2] * 4 + P[4] * 4);
  EXPECT_NEAR(f[col("KE")], ke, 1e-12);
  EXPECT_NEAR(f[col("PE")], P[11] * (P[0] * q[2] + P[4] * q[8]), 1e-12);
  EXPECT_NEAR(f[col("TE")], f[col("KE")] + f[col("PE")], 1e-12);
  EXPECT_NEAR(f[col("COMz")], (P[0] * q[2] + P[4] * q[8]) / (P[0] + P[4]), 1e-12);
  EXPECT_EQ(f[col("HybState")], 0.0);
}

// The force columns of an upright wheel with the seat at its centre (P10 =
// 0), at rest in rolling on a slope a: both bodies accelerate at A = m g
// sin a / (m + P2 / P8^2), m = P0 + P4, so the ground pushes the wheel with
// m (A - g sin a) along x and m g cos a along z, and the hinge pushes the
// wheel with -P4 (A - g sin a) along x and -P4 g cos a along z (the seat's
// share, reversed). The ties carry nothing.
TEST_F(Runtime, StateRecordForcesOfAnUprightWheelOnASlope) {
  Hybrid& h = Sim();
  h.Parameters(10) = 0.0;
  h.Parameters(12) = 0.3;
  quastel_test::PlaceRolling(h, 0.0, 0.2, 0.0, 1.0, {});
  std::ostringstream out = RecordStream();
  h.PrintState(out, ", ");
  const auto f = quastel_test::Fields(out.str());
  const double* P = h.Parameters.data();
  const double m = P[0] + P[4], g = P[11], sa = std::sin(P[12]), ca = std::cos(P[12]);
  const double A = m * g * sa / (m + P[2] / (P[8] * P[8]));
  EXPECT_NEAR(f[col("cst_force_contactx")], m * (A - g * sa), 1e-12);  // contact x
  EXPECT_NEAR(f[col("cst_force_contacty")], 0.0, 1e-12);               // contact y
  EXPECT_NEAR(f[col("cst_force_contactz")], m * g * ca, 1e-12);        // contact z
  EXPECT_NEAR(f[col("cst_force_vseatx")], -P[4] * (A - g * sa), 1e-12);  // seat joint x
  EXPECT_NEAR(f[col("cst_force_vseaty")], 0.0, 1e-12);                   // seat joint y
  EXPECT_NEAR(f[col("cst_force_vseatz")], -P[4] * g * ca, 1e-12);        // seat joint z
  for (int c : {86, 87, 88, 90, 92, 93}) EXPECT_NEAR(f[c], 0.0, 1e-12) << c;
  // no impact in this record: every impulse column is 0
  h.Impact = false;
  std::ostringstream quiet = RecordStream();
  h.PrintState(quiet, ", ");
  const auto q = quastel_test::Fields(quiet.str());
  for (int c = 81; c <= 99; c += 2) EXPECT_EQ(q[c], 0.0) << c;
}

// Each rate column of the record is the rate of the column before it under
// the record's rule (q_dot = w, w_dot = L with L the speed derivatives in
// LHS_EOM): central differences of the records along (q, w) + t (w, L). In
// endofmotion no force column evaluates the equations of motion, so LHS_EOM
// keeps the L set here.
TEST_F(Runtime, StateRecordRatesFollowTheRule) {
  Hybrid& h = Sim();
  quastel_test::SetTestParameters(h);
  h.ChangeState(Hybrid::endofmotion, true);
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> acc(-2.0, 2.0);
  auto record = [&h]() {
    std::ostringstream out;
    out.precision(17);
    out.setf(std::ios::scientific, std::ios::floatfield);
    h.PrintState(out, ", ");
    return quastel_test::Fields(out.str());
  };
  // (value, its rate by the rule): seat joint x, y, z velocities; lean and
  // heading ties at three levels; contact point x, y, z velocities; seat
  // joint height and contact height at three levels; contact z velocity.
  const int pairs[][2] = {{52, 53}, {54, 55}, {56, 57}, {58, 59}, {59, 60},
                          {61, 62}, {62, 63}, {64, 65}, {66, 67}, {68, 69},
                          {70, 71}, {71, 72}, {73, 74}, {74, 75}, {77, 78}};
  const double eps = 1e-5;
  for (int n = 0; n < 4; ++n) {
    const auto x = quastel_test::RandomState(gen);
    double L[12];
    for (double& l : L) l = acc(gen);
    for (int i = 0; i < 12; ++i) h.LHS_EOM(i) = L[i];
    auto at = [&](double t) {
      for (int i = 0; i < 12; ++i) {
        h.Variables(i) = x[i] + t * x[12 + i];
        h.Variables(12 + i) = x[12 + i] + t * L[i];
      }
      return record();
    };
    const auto r0 = at(0.0), rp = at(eps), rm = at(-eps);
    for (const auto& p : pairs)
      EXPECT_NEAR(r0[p[1]], (rp[p[0]] - rm[p[0]]) / (2 * eps), 1e-7)
          << "column " << p[1] << " as the rate of column " << p[0];
    EXPECT_EQ(r0[69], r0[78]);
    // the rates of the position rows by the rule differ from the true
    // rates of column 68 (K w): 74 takes q3_dot = w3, 68 the lean rate
    EXPECT_NEAR(r0[68], r0[77], 1e-15);
  }
}

// An iteration stopped by the impact limit is no map step: the walk reports
// it and never judges the section change.
TEST_F(Runtime, WalkFailsOnAnIterationThatStoppedShortOfTheSection) {
  Hybrid& h = Sim();
  {
    PSMonitor<Hybrid> mon(h);
    h.ImpactCounter = 1001;
    EXPECT_FALSE(mon.WalkToFixedPoint(3, 1e-12));
  }
  EXPECT_EQ(h.Counter, 1);  // one step, then the limit
  EXPECT_EQ(h.LastMapEnd, Hybrid::MapImpactLimit);
  EXPECT_EQ(read_lines(dir_ / "files_out/mon.log"),
            std::vector<std::string>{
                "WalkToFixedPoint: map iteration failed: more than 1000 impacts, steps=1"});
}

}  // namespace
