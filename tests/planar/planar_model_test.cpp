// The planar hopping-robot model inside Hybrid: equations of motion, constraint
// terms, guards and state records against an independent SymPy derivation
// (planar_oracle.py), plus properties that need no oracle: finite-difference
// Jacobians, projection, energy conservation, impact invariants, the sliding
// force, the slope table and the absence of heap allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "planar_fixture.h"
#include "planar_oracle.h"
#include "alloc_counter.h"

namespace {

using planar_test::EvaluateIn;
using S = Hybrid::StateList;

const S kStates[4] = {Hybrid::stance, Hybrid::freefall, Hybrid::sliding, Hybrid::cslide};
using planar_oracle::kAcc;
using planar_oracle::kName;
using planar_oracle::kPos;

// Each test runs in its own scratch directory with its own simulator.
using Planar = planar_test::ScratchTest;

// ---- random cases and the oracle ---------------------------------------------------------------

using planar_oracle::Case;
using planar_oracle::Reference;
using planar_oracle::StateRef;

// Parameters around the shipped ones with every geometric and spring term
// switched on (r1x, alpha, damping matrix, modal damping), and a state near
// the shipped one; launch control and the sliding force off.
std::vector<Case> RandomCases(const Hybrid& h, int count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> scale(0.7, 1.3), unit(-1.0, 1.0);
  std::vector<Case> cases;
  for (int c = 0; c < count; ++c) {
    Case k;
    for (int j = 0; j < 38; ++j) k.pars.push_back(h.ParametersInit(j));
    for (int j = 0; j < 17; ++j) k.pars[j] *= scale(gen);
    k.pars[6] = 0.05 * unit(gen);         // r1x
    k.pars[10] = 0.1 * unit(gen);         // alpha
    k.pars[16] = 10.0 * scale(gen);       // SD
    k.pars[17] = 0.3 * scale(gen);        // c1
    k.pars[18] = 0.2 * scale(gen);        // c2
    k.pars[19] = 0.5 * unit(gen);         // c3
    k.pars[27] = 0.3 * scale(gen);        // FootMu
    for (int i = 0; i < 6; ++i) k.vars.push_back(h.VariablesInit(i) + 0.3 * unit(gen));
    for (int i = 0; i < 6; ++i) k.vars.push_back(unit(gen));
    cases.push_back(k);
  }
  return cases;
}

// Runs the SymPy oracle once for all cases.
std::vector<Reference> RunOracle(const std::vector<Case>& cases, const std::string& dir) {
  return planar_oracle::Run(cases, dir, ORACLE_PYTHON, ORACLE_SCRIPT);
}

void Load(Hybrid& h, const Case& c) {
  for (int j = 0; j < 38; ++j) h.Parameters(j) = c.pars[j];
  for (int i = 0; i < 12; ++i) h.Variables(i) = c.vars[i];
}

// Values of order one computed along different routes: rounding only.
constexpr double kTol = 1e-10;
void ExpectNear(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, kTol * (1.0 + std::fabs(want))) << what;
}

class PlanarOracle : public Planar {
 protected:
  void SetUp() override {
    Planar::SetUp();
    cases_ = RandomCases(h(), 6, 20261231u);
    refs_ = RunOracle(cases_, dir_);
  }
  std::vector<Case> cases_;
  std::vector<Reference> refs_;
};

// MAT, RHS and the solution of every state by value. RHS carries the modal
// damping force (SD > 0 in every case); in cslide the footz column above the
// constraint rows is the foot friction direction scaled by FootMu, and the
// solution is that of the system so changed.
TEST_F(PlanarOracle, SystemMatrixAndRightHandSideOfEveryState) {
  for (size_t c = 0; c < cases_.size(); ++c) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string("case ") + std::to_string(c) + " state " + kName[s]);
      Load(h(), cases_[c]);
      EvaluateIn(h(), kStates[s]);
      const StateRef& r = refs_[c].st[s];
      ASSERT_EQ(h().MAT.m, r.n);
      ASSERT_EQ(h().RHS.l, r.n);
      for (int j = 0; j < r.n; ++j) {
        for (int l = 0; l < r.n; ++l) {
          double want = r.mat[j * r.n + l];
          if (kStates[s] == Hybrid::cslide && l == 7 && j < 6) want = cases_[c].pars[27] * refs_[c].fx[j];
          ExpectNear(h().MAT(j, l), want, "MAT(" + std::to_string(j) + "," + std::to_string(l) + ")");
        }
        ExpectNear(h().RHS(j), r.rhs[j], "RHS(" + std::to_string(j) + ")");
      }
      for (int j = 0; j < r.n; ++j) ExpectNear(h().LHS_EOM(j), r.sol[j], "LHS_EOM(" + std::to_string(j) + ")");
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(h().VariablesTemp(i), cases_[c].vars[6 + i]);
        EXPECT_EQ(h().CoordRates(i), cases_[c].vars[6 + i]);
        ExpectNear(h().VariablesTemp(6 + i), r.sol[i], "OutVec");
      }
    }
  }
}

TEST_F(PlanarOracle, ConstraintErrorsAndJacobiansOfEveryState) {
  for (size_t c = 0; c < cases_.size(); ++c) {
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string("case ") + std::to_string(c) + " state " + kName[s]);
      Load(h(), cases_[c]);
      h().ChangeState(kStates[s], true);
      h().Get_CstErr_Pos();
      h().Get_CstJac_Pos();
      h().Get_CstErr_Vel();
      h().Get_CstJac_Vel();
      const StateRef& r = refs_[c].st[s];
      ASSERT_EQ(h().CstErr_Pos.l, r.p);
      ASSERT_EQ(h().CstErr_Vel.l, r.m);
      for (int k = 0; k < r.p; ++k) {
        ExpectNear(h().CstErr_Pos(k), r.errpos[k], "CstErr_Pos");
        for (int l = 0; l < 6; ++l) ExpectNear(h().CstJac_Pos(k, l), r.jacpos[k * 6 + l], "CstJac_Pos");
      }
      for (int k = 0; k < r.m; ++k) {
        ExpectNear(h().CstErr_Vel(k), r.errvel[k], "CstErr_Vel");
        for (int l = 0; l < 6; ++l) ExpectNear(h().CstJac_Vel(k, l), r.jacvel[k * 6 + l], "CstJac_Vel");
      }
    }
  }
}

TEST_F(PlanarOracle, GuardsEnergyAndModalDamping) {
  for (size_t c = 0; c < cases_.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const Reference& r = refs_[c];
    Load(h(), cases_[c]);
    ExpectNear(h().guard_footz(), r.footz, "guard_footz");
    ExpectNear(h().guard_footz_t(), r.footz_t, "guard_footz_t");
    ExpectNear(h().PE(), r.pe, "PE");
    ExpectNear(h().KE(), r.ke, "KE");
    ExpectNear(h().TE(), r.pe + r.ke, "TE");
    EvaluateIn(h(), Hybrid::stance);  // nmdamp reads the mass block of the assembled system
    const dcovector d = h().nmdamp(h().Variables);
    for (int i = 0; i < 6; ++i) ExpectNear(d(i), r.damp[i], "nmdamp(" + std::to_string(i) + ")");
    for (int s : {0, 1}) {  // the acceleration guards read the last evaluation
      EvaluateIn(h(), kStates[s]);
      ExpectNear(h().guard_footz_tt(), r.st[s].footz_tt, std::string("guard_footz_tt ") + kName[s]);
      ExpectNear(h().guard_slot_tt(), r.st[s].slot_tt, std::string("guard_slot_tt ") + kName[s]);
    }
    // the two-state forms evaluate in the state asked for and come back
    h().ChangeState(Hybrid::freefall, true);
    ExpectNear(h().cst_force_footz(Hybrid::stance), -r.st[0].sol[6], "cst_force_footz(stance)");
    EXPECT_EQ(h().State, Hybrid::freefall);
    EXPECT_EQ(h().LHS_EOM.l, 7);
    ExpectNear(h().guard_footz_tt(Hybrid::freefall), r.st[1].footz_tt, "guard_footz_tt(freefall)");
    EXPECT_EQ(h().guard_footz_tt(Hybrid::stance), 0.0);
    EXPECT_EQ(h().cst_force_footz(Hybrid::sliding), 0.0);
    EXPECT_EQ(h().cst_force_footz(Hybrid::freefall), 0.0);
    // in cslide footz is the second constraint row, slot the first
    ExpectNear(h().cst_force_footz(Hybrid::cslide), -r.st[3].sol[7], "cst_force_footz(cslide)");
    ExpectNear(h().cst_force_slot(Hybrid::cslide), -r.st[3].sol[6], "cst_force_slot(cslide)");
    ExpectNear(h().cst_force_slot(Hybrid::stance), -r.st[0].sol[7], "cst_force_slot(stance)");
    ExpectNear(h().cst_force_footx(Hybrid::stance), -r.st[0].sol[8], "cst_force_footx(stance)");
    EXPECT_EQ(h().cst_force_footx(Hybrid::cslide), 0.0);
    EXPECT_EQ(h().State, Hybrid::freefall);
  }
}

std::vector<std::string> SplitRecord(const std::string& line) {
  std::vector<std::string> f;
  size_t a = 0;
  for (size_t b; (b = line.find(", ", a)) != std::string::npos; a = b + 2) f.push_back(line.substr(a, b - a));
  f.push_back(line.substr(a));
  return f;
}

// The state record: 117 values each followed by ", ", in the column order of
// the key lists; model columns checked by value.
TEST_F(PlanarOracle, StateRecordColumns) {
  double previous_te = std::nan("");
  for (size_t c = 0; c < cases_.size(); ++c) {
    for (int s : {0, 1}) {
      SCOPED_TRACE(std::string("case ") + std::to_string(c) + " state " + kName[s]);
      const Reference& r = refs_[c];
      const StateRef& q = r.st[s];
      Load(h(), cases_[c]);
      h().Impact = false;           // the impulse columns then read 0
      EvaluateIn(h(), kStates[s]);  // columns 63, 66 and 69 read this evaluation
      std::ostringstream os;
      os.setf(std::ios::fixed, std::ios::floatfield);
      os.precision(16);
      h().PrintState(os, ", ");
      const std::string line = os.str();
      ASSERT_GE(line.size(), 3u);
      EXPECT_EQ(line.substr(line.size() - 3), ", \n");
      const std::vector<std::string> f = SplitRecord(line.substr(0, line.size() - 1));
      ASSERT_EQ(f.size(), 118u);  // 117 values and the empty rest after the last separator
      EXPECT_EQ(f[117], "");
      auto col = [&f](int k) { return std::strtod(f[k].c_str(), nullptr); };
      const std::vector<double>& x = cases_[c].vars;
      const std::vector<double>& p = cases_[c].pars;
      for (int i = 0; i < 12; ++i) ExpectNear(col(i), x[i], "variable");
      const double body[12] = {x[1], 0, x[2], 0, x[0], 0, x[4], 0, x[5], 0, x[3], 0};
      for (int i = 0; i < 12; ++i) ExpectNear(col(12 + i), body[i], "body coordinate " + std::to_string(i));
      for (int j = 0; j < 38; ++j) ExpectNear(col(24 + j), p[j], "parameter " + std::to_string(j));
      ExpectNear(col(62), r.footx, "guard_footx");
      ExpectNear(col(63), q.footx_t, "guard_footx_t");
      ExpectNear(col(64), r.footz, "guard_footz");
      ExpectNear(col(65), r.footz_t, "guard_footz_t");
      ExpectNear(col(66), q.footz_tt, "guard_footz_tt");
      ExpectNear(col(67), r.slot, "guard_slot");
      ExpectNear(col(68), r.slot_t, "guard_slot_t");
      ExpectNear(col(69), q.slot_tt, "guard_slot_tt");
      ExpectNear(col(70), h().Time * 0.14392205388435622, "RealTime");
      ExpectNear(col(71), r.pe + std::sin(p[12]) * (p[0] + p[2]) * p[11] * x[1], "PEmod");
      ExpectNear(col(72), r.ke + r.pe + std::sin(p[12]) * (p[0] + p[2]) * p[11] * x[1], "TEmod");
      if (!std::isnan(previous_te)) ExpectNear(col(75), r.pe + r.ke - previous_te, "DeltaTE");
      previous_te = r.pe + r.ke;
      ExpectNear(col(76), r.foot_x, "Foot_x");
      for (int k : {77, 78, 79, 80, 81, 82, 83, 84, 90, 92, 94}) EXPECT_EQ(col(k), 0.0) << "column " << k;
      EXPECT_EQ(col(85), 0.0);  // sign_vrel is 0
      if (s == 0) {
        ExpectNear(col(86), p[27] * (-q.sol[6]) - std::fabs(-q.sol[8]), "friction_margin");
        ExpectNear(col(89), -q.sol[8], "cst_force_footx");
        ExpectNear(col(91), -q.sol[6], "cst_force_footz");
        ExpectNear(col(93), -q.sol[7], "cst_force_slot");
      } else {
        for (int k : {89, 90, 91, 92}) EXPECT_EQ(col(k), 0.0) << "column " << k;
        ExpectNear(col(93), -q.sol[6], "cst_force_slot");
      }
      ExpectNear(col(95), r.ke, "KE");
      ExpectNear(col(96), r.pe, "PE");
      ExpectNear(col(97), r.ke + r.pe, "TE");
      ExpectNear(col(98), r.comx, "COMx");
      EXPECT_EQ(col(99), 0.0);
      ExpectNear(col(100), r.comz, "COMz");
      EXPECT_EQ(f[101], std::to_string(s));
      EXPECT_EQ(f[102], "0");  // Impact
      EXPECT_EQ(h().State, kStates[s]);
    }
  }
}

// ---- properties without the oracle ------------------------------------------------------------

TEST_F(Planar, ConstraintJacobiansMatchFiniteDifferences) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  h().Parameters(6) = 0.05;  // r1x, so that every Jacobian term is live
  for (int trial = 0; trial < 5; ++trial) {
    for (int i = 0; i < 12; ++i) h().Variables(i) = h().VariablesInit(i) + (i < 6 ? 0.3 : 1.0) * unit(gen);
    const dcovector x0 = h().Variables;
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string("state ") + kName[s]);
      h().ChangeState(kStates[s], true);
      h().Get_CstJac_Pos();
      h().Get_CstJac_Vel();
      for (int l = 0; l < 6; ++l) {
        // central differences: truncation ~ step^2 = 1e-12, rounding ~ 1e-16/step
        const double step = 1e-6;
        h().Variables = x0;
        h().Variables(l) += step;
        h().Get_CstErr_Pos();
        const dcovector ep = h().CstErr_Pos;
        h().Variables(l) -= 2 * step;
        h().Get_CstErr_Pos();
        const dcovector em = h().CstErr_Pos;
        for (int k = 0; k < kPos[s]; ++k)
          EXPECT_NEAR(h().CstJac_Pos(k, l), (ep(k) - em(k)) / (2 * step), 1e-8) << k << "," << l;
        // the velocity-level errors are linear in the speeds
        h().Variables = x0;
        h().Variables(6 + l) += 1.0;
        h().Get_CstErr_Vel();
        const dcovector vp = h().CstErr_Vel;
        h().Variables(6 + l) -= 2.0;
        h().Get_CstErr_Vel();
        const dcovector vm = h().CstErr_Vel;
        for (int k = 0; k < kAcc[s]; ++k)
          EXPECT_NEAR(h().CstJac_Vel(k, l), (vp(k) - vm(k)) / 2.0, 1e-12) << k << "," << l;
      }
      h().Variables = x0;
      // rows that belong to a position constraint carry its Jacobian at both levels
      const int posrows[4][2] = {{0, 1}, {0, -1}, {0, -1}, {0, 1}};
      for (int k : posrows[s]) {
        if (k < 0) continue;
        for (int l = 0; l < 6; ++l) EXPECT_EQ(h().CstJac_Vel(k, l), h().CstJac_Pos(k, l));
      }
    }
  }
}

// Hand values at the origin of the coordinates: footz = r1z - l1,
// slot = r1x - r0x, X0 = r0z - r1z, X1 = -alpha, and the speeds all 0; and
// a leg standing upright with its foot on the ground.
TEST_F(Planar, HandValuesAtTheOrigin) {
  Hybrid& s = h();
  for (int i = 0; i < 12; ++i) s.Variables(i) = 0.0;
  s.Parameters(6) = 0.1;   // r1x
  s.Parameters(10) = 0.2;  // alpha
  const double r0x = s.Parameters(4), r0z = s.Parameters(5), r1x = 0.1, r1z = s.Parameters(7);
  const double l1 = s.Parameters(8), alpha = 0.2;
  const double EI = s.Parameters(13), L = s.Parameters(14), od = s.Parameters(15);
  EXPECT_NEAR(s.guard_footz(), r1z - l1, 1e-15);
  EXPECT_NEAR(s.guard_slot(), r1x - r0x, 1e-15);
  EXPECT_EQ(s.guard_footz_t(), 0.0);
  const double pe = 6 * EI / (L * L * L) * (r0z - r1z) * (r0z - r1z) +
                    6 * od * EI / (L * L) * (r0z - r1z) * alpha + 2 * EI / L * alpha * alpha;
  EXPECT_NEAR(s.PE(), pe, 1e-14 * std::fabs(pe));
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(kName[k]);
    s.ChangeState(kStates[k], true);
    s.Get_CstErr_Pos();
    s.Get_CstErr_Vel();
    // stance and cslide carry the same two numbers in opposite orders
    if (kStates[k] == Hybrid::stance) {
      EXPECT_NEAR(s.CstErr_Pos(0), r1z - l1, 1e-15);
      EXPECT_NEAR(s.CstErr_Pos(1), r1x - r0x, 1e-15);
    } else if (kStates[k] == Hybrid::cslide) {
      EXPECT_NEAR(s.CstErr_Pos(0), r1x - r0x, 1e-15);
      EXPECT_NEAR(s.CstErr_Pos(1), r1z - l1, 1e-15);
    } else {
      EXPECT_NEAR(s.CstErr_Pos(0), r1x - r0x, 1e-15);
    }
    for (int j = 0; j < kAcc[k]; ++j) EXPECT_EQ(s.CstErr_Vel(j), 0.0);
  }
  // r1x = 0.1, r1z = 0.4, l1 = 1.0, rfoot = 0.08, q3 = 0, q5 = 0.6: on the ground
  s.Parameters(7) = 0.4;
  s.Parameters(8) = 1.0;
  s.Parameters(9) = 0.08;
  s.Variables(5) = 0.6;
  EXPECT_NEAR(s.guard_footz(), 0.0, 1e-15);
  // one full turn of the leg rolls the contact point back by 2 pi rfoot
  const double x0 = s.Foot_x();
  s.Variables(3) = 2 * M_PI;
  EXPECT_NEAR(s.Foot_x(), x0 - 2 * M_PI * 0.08, 1e-14);
}

TEST_F(Planar, ProjectionConvergesToTolerance) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(std::string("state ") + kName[s]);
    for (int i = 0; i < 12; ++i) h().Variables(i) = h().VariablesInit(i) + 1e-3 * unit(gen);
    h().ChangeState(kStates[s], true);
    h().ProjectConstraints();
    EXPECT_LT(h().PosProjections, 20);
    h().Get_CstErr_Pos();
    h().Get_CstErr_Vel();
    for (int k = 0; k < kPos[s]; ++k) EXPECT_LE(std::fabs(h().CstErr_Pos(k)), 1e-12);
    for (int k = 0; k < kAcc[s]; ++k) EXPECT_LE(std::fabs(h().CstErr_Vel(k)), 1e-12);
  }
}

// Integrates with the simulator's integrator, events off, projecting after
// every interval as Step does; returns the largest relative change of TE.
double EnergyDrift(Hybrid& h, double duration) {
  h.Parameters(16) = 0.0;  // SD
  h.Parameters(17) = h.Parameters(18) = 0.0;  // damping matrix
  h.Parameters(24) = 0.0;  // CtrlFlag
  h.ProjectConstraints();
  const double te0 = h.TE();
  double worst = 0.0;
  for (double t = 0.0; t < duration; t += h.IntTimeStep) {
    h.Time += h.RKIntegrator.Integrate(h, h.Variables, h.Time, h.IntTimeStep, false);
    h.ProjectConstraints();
    worst = std::max(worst, std::fabs(h.TE() - te0) / std::fabs(te0));
  }
  return worst;
}

TEST_F(Planar, EnergyIsConservedOverAFlight) {
  planar_test::SetFlight(h(), 0.5, 1.0);
  const double drift = EnergyDrift(h(), 1.5);
  EXPECT_LT(drift, 1e-9);
  EXPECT_GT(h().guard_footz(), 0.0);  // it stayed a flight
  EXPECT_EQ(h().State, Hybrid::freefall);
}

TEST_F(Planar, EnergyIsConservedOverAStance) {
  EXPECT_EQ(h().State, Hybrid::stance);
  EXPECT_LT(EnergyDrift(h(), 0.5), 1e-9);
}

std::vector<double> ReadLastRecord(const std::string& file) {
  std::ifstream f(file);
  std::string line, last;
  while (std::getline(f, line))
    if (!line.empty()) last = line;
  std::vector<double> v;
  for (const std::string& s : SplitRecord(last))
    if (!s.empty()) v.push_back(std::strtod(s.c_str(), nullptr));
  return v;
}

// A touch-down through Step: the records before and after the impact show
// stance velocity constraints met and the kinetic energy lost by a plastic
// impact, 1/2 (v- - v+)^T M (v- - v+).
TEST_F(Planar, TouchDownImpactInvariants) {
  planar_test::SetFlight(h(), 0.05, -0.5);
  h().Parameters(16) = 0.0;
  int steps = 0;
  double peak = h().Parameters(22);  // the controller keeps the flight's peak foot height
  while (h().ImpactCounter == 0 && steps < 2000) {
    ASSERT_TRUE(h().Step()) << "step " << steps;
    if (h().ImpactCounter == 0) peak = std::max(peak, h().guard_footz());
    ++steps;
  }
  ASSERT_EQ(h().ImpactCounter, 1u);
  const std::vector<double> pre = ReadLastRecord("files_out/hyb_preimpacts.txt");
  const std::vector<double> post = ReadLastRecord("files_out/hyb_postimpacts.txt");
  ASSERT_EQ(pre.size(), 117u);
  ASSERT_EQ(post.size(), 117u);
  // ISFNumer (column 24 + 22): the peak in both impact records, 0 after the
  // controller has seen the impact
  EXPECT_GT(peak, 0.0);
  EXPECT_NEAR(pre[46], peak, 1e-15);
  EXPECT_NEAR(post[46], peak, 1e-15);
  EXPECT_EQ(h().Parameters(22), 0.0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pre[i], post[i]) << "coordinates do not jump";
  EXPECT_NEAR(pre[64], 0.0, 1e-9) << "touch-down located on the ground";
  // constraint velocities of stance after the impact
  const dcovector after = h().Variables;
  for (int i = 0; i < 12; ++i) h().Variables(i) = post[i];
  const S keep = h().State;
  h().ChangeState(Hybrid::stance, true);
  h().Get_CstErr_Vel();
  for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(h().CstErr_Vel(k)), 1e-12) << "row " << k;
  h().ChangeState(keep, true);
  const double mass[6] = {h().Parameters(1), h().Parameters(0), h().Parameters(0),
                          h().Parameters(3), h().Parameters(2), h().Parameters(2)};
  double loss = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double dv = pre[6 + i] - post[6 + i];
    loss += 0.5 * mass[i] * dv * dv;
  }
  EXPECT_GT(loss, 0.0);
  EXPECT_NEAR(pre[95] - post[95], loss, 1e-12 + 1e-9 * loss);
  EXPECT_EQ(post[102], 1.0);  // Impact column
  // hop length and time: 0 at the first impact, then measured from the last one
  EXPECT_EQ(pre[77], 0.0);
  EXPECT_EQ(pre[78], 0.0);
  EXPECT_EQ(post[77], 0.0);
  h().Variables = after;  // continue from the end of the step
  while (h().ImpactCounter == 1 && steps < 20000) {
    ASSERT_TRUE(h().Step()) << "step " << steps;
    ++steps;
  }
  ASSERT_EQ(h().ImpactCounter, 2u) << "no second touch-down";
  const std::vector<double> pre2 = ReadLastRecord("files_out/hyb_preimpacts.txt");
  EXPECT_NEAR(pre2[77], pre2[76] - post[76], 1e-12);   // Foot_x difference
  EXPECT_NEAR(pre2[78], pre2[106] - post[106], 1e-12);  // clock difference
  EXPECT_GT(pre2[78], 0.0);
}

// Touch-down decisions. The shipped stance state with the main body moved
// along its own z axis by d (the slot constraint does not see it) and both
// bodies falling: d > 0 stretches the spring, which then pulls the leg up, so
// after the impact the contact cannot carry a positive normal force and the
// free foot accelerates upwards: the foot bounces back into freefall (an
// impact without a state change). d < 0 compresses it: the foot stays.
TEST_F(Planar, TouchDownStaysOrBouncesByContactForce) {
  for (double d : {-0.02, 0.02}) {
    SCOPED_TRACE("d = " + std::to_string(d));
    Hybrid& s = h();
    s.Variables = s.VariablesInit;
    s.Parameters(16) = 0.0;
    s.Variables(1) += d * std::sin(s.Variables(0));
    s.Variables(2) += d * std::cos(s.Variables(0));
    for (int i = 6; i < 12; ++i) s.Variables(i) = 0.0;
    s.Variables(8) = s.Variables(11) = -0.3;
    s.Variables(2) += 1e-4;  // just above the ground
    s.Variables(5) += 1e-4;
    s.ChangeState(Hybrid::freefall, true);
    s.StateChanged = false;
    const unsigned impacts = s.ImpactCounter;
    ASSERT_TRUE(s.Step());
    ASSERT_EQ(s.ImpactCounter, impacts + 1);
    EXPECT_TRUE(s.Impact);
    EXPECT_NEAR(s.guard_footz(), 0.0, 1e-9);
    // the impact into stance met the stance velocity constraints
    const S now = s.State;
    s.ChangeState(Hybrid::stance, true);
    s.Get_CstErr_Vel();
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(s.CstErr_Vel(k)), 1e-12) << "row " << k;
    const double force = s.cst_force_footz();
    const double free_acc = s.guard_footz_tt(Hybrid::freefall);
    s.ChangeState(now, true);
    if (d < 0) {
      EXPECT_GT(force, 0.0);
      EXPECT_EQ(now, Hybrid::stance);
      EXPECT_TRUE(s.StateChanged);
      EXPECT_TRUE(s.Map_Function());
    } else {
      EXPECT_LE(force, 0.0);
      EXPECT_GE(free_acc, 0.0);
      EXPECT_EQ(now, Hybrid::freefall);
      EXPECT_FALSE(s.StateChanged);
      EXPECT_FALSE(s.Map_Function());
    }
  }
}

// The impact map at random configurations and speeds: a plastic impact into
// stance leaves the stance velocity constraints met, loses exactly the
// kinetic energy of the velocity jump, M (v- - v+) = J^T L with the impulses
// L of LHS_IMP, and the impulse columns of the record are -L.
TEST_F(Planar, ImpactMapInvariantsAtRandomStates) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  h().Parameters(6) = 0.04;  // r1x
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (int i = 0; i < 12; ++i) h().Variables(i) = h().VariablesInit(i) + (i < 6 ? 0.2 : 1.0) * unit(gen);
    h().ChangeState(Hybrid::freefall, true);
    const dcovector before = h().Variables;
    const double ke0 = h().KE();
    h().DoImpact(Hybrid::stance);
    ASSERT_EQ(h().State, Hybrid::stance);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h().Variables(i), before(i));
    h().Get_CstErr_Vel();
    h().Get_CstJac_Vel();
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(h().CstErr_Vel(k)), 1e-12) << "row " << k;
    const double mass[6] = {h().Parameters(1), h().Parameters(0), h().Parameters(0),
                            h().Parameters(3), h().Parameters(2), h().Parameters(2)};
    double loss = 0.0;
    for (int i = 0; i < 6; ++i) {
      const double dv = before(6 + i) - h().Variables(6 + i);
      loss += 0.5 * mass[i] * dv * dv;
      double jl = 0.0;
      for (int k = 0; k < 3; ++k) jl += h().CstJac_Vel(k, i) * h().LHS_IMP(6 + k);
      EXPECT_NEAR(mass[i] * dv, jl, 1e-12 * (1.0 + std::fabs(jl))) << "momentum " << i;
    }
    EXPECT_NEAR(ke0 - h().KE(), loss, 1e-12 * (1.0 + loss));
    EXPECT_NEAR(h().cst_impulse_footz(), -h().LHS_IMP(6), 1e-15);
    EXPECT_NEAR(h().cst_impulse_slot(), -h().LHS_IMP(7), 1e-15);
    EXPECT_NEAR(h().cst_impulse_footx(), -h().LHS_IMP(8), 1e-15);
  }
}

// In sliding with ISFFlag 1 the sliding force holds the foot's vertical
// acceleration at zero, and the nested evaluation leaves the outer system as
// assembled plus the force along the foot's horizontal direction.
TEST_F(Planar, SlidingForceHoldsTheFootOnTheGround) {
  h().Parameters(16) = 0.0;
  h().Variables(9) += 0.4;  // some leg rotation rate
  EvaluateIn(h(), Hybrid::sliding);
  const dcovector rhs0 = h().RHS;
  h().Parameters(20) = 1.0;
  h()(h().Variables, h().Time, h().VariablesTemp);
  EXPECT_NEAR(h().guard_footz_tt(), 0.0, 1e-12);
  EXPECT_EQ(h().Parameters(20), 1.0);
  const double isf = h().Parameters(21);
  EXPECT_NE(isf, 0.0);
  EXPECT_NEAR(isf * h().Parameters(23), h().Parameters(22), 1e-14);
  const double a = h().Parameters(8) - h().Parameters(9) - h().Parameters(7);
  const double q3 = h().Variables(3);
  const double fx3 = -h().Parameters(9) - a * std::cos(q3) - h().Parameters(6) * std::sin(q3);
  for (int i = 0; i < 7; ++i) {
    const double add = (i == 3) ? isf * fx3 : (i == 4 ? isf : 0.0);
    EXPECT_NEAR(h().RHS(i), rhs0(i) + add, 1e-14) << i;
  }
  const dgematrix f = h().rcontact_frictionforce(h().Variables, h().MAT);
  EXPECT_NEAR(f(3, 0), isf * fx3, 1e-14);
  EXPECT_NEAR(f(4, 0), isf, 1e-14);
  // only ISFFlag 1.0 exactly switches the force on; outside sliding ISF is 0
  for (double flag : {0.999, 2.0}) {
    h().Parameters(20) = flag;
    h().Parameters(21) = 5.0;
    h()(h().Variables, h().Time, h().VariablesTemp);
    EXPECT_EQ(h().Parameters(21), 0.0) << flag;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(h().RHS(i), rhs0(i)) << flag;
  }
  h().Parameters(20) = 1.0;
  h().Parameters(21) = 5.0;
  EvaluateIn(h(), Hybrid::freefall);
  EXPECT_EQ(h().Parameters(21), 0.0);
}

// The sliding force at a state x other than Variables (an integrator stage):
// the numerator takes the unforced accelerations at Variables with q3, q3_t
// of x, the denominator the system matrix at x; the nested evaluation leaves
// the outer system intact, so the solution solves MAT LHS_EOM = RHS, and MAT
// is the system at x without the force.
TEST_F(Planar, SlidingForceAtAnotherStateUsesItsGeometry) {
  Hybrid& s = h();
  s.Parameters(16) = 0.0;
  s.Parameters(6) = 0.03;  // r1x
  s.Variables(9) += 0.4;
  dcovector x(s.Variables);
  x(3) += 0.05;
  x(9) -= 0.7;
  x(1) += 0.01;
  // unforced accelerations at Variables, system at x, both with the force off
  EvaluateIn(s, Hybrid::sliding);
  const dcovector L(s.LHS_EOM);
  dcovector out(12);
  s(x, s.Time, out);
  const dgematrix Mx(s.MAT);
  const dcovector rhs_x(s.RHS);
  dgematrix lu(Mx), inv(7, 7);
  inv.identity();
  lu.dgesv(inv);
  const double A = s.Parameters(8) - s.Parameters(9) - s.Parameters(7), r1x = 0.03, rfoot = s.Parameters(9);
  const double s3 = std::sin(x(3)), c3 = std::cos(x(3));
  const double jz3 = A * s3 - r1x * c3;            // z row of the foot Jacobian: q3 and q5 entries
  const double fx3 = -rfoot - A * c3 - r1x * s3;   // horizontal-force vector: q3 and q4 entries
  const double denom = jz3 * (inv(3, 3) * fx3 + inv(3, 4)) + inv(5, 3) * fx3 + inv(5, 4);
  const double numer = -(L(5) + jz3 * L(3) + (A * c3 + r1x * s3) * x(9) * x(9));

  s.Parameters(20) = 1.0;
  s(x, s.Time, out);
  EXPECT_NEAR(s.Parameters(22), numer, 1e-12 * (1 + std::fabs(numer)));
  EXPECT_NEAR(s.Parameters(23), denom, 1e-12 * (1 + std::fabs(denom)));
  const double isf = s.Parameters(21);
  EXPECT_NEAR(isf, numer / denom, 1e-12 * (1 + std::fabs(isf)));
  for (int j = 0; j < 7; ++j) {
    for (int l = 0; l < 7; ++l) EXPECT_EQ(s.MAT(j, l), Mx(j, l)) << j << "," << l;
    const double add = (j == 3) ? isf * fx3 : (j == 4 ? isf : 0.0);
    EXPECT_NEAR(s.RHS(j), rhs_x(j) + add, 1e-13 * (1 + std::fabs(rhs_x(j)))) << j;
    double r = 0.0;
    for (int l = 0; l < 7; ++l) r += s.MAT(j, l) * s.LHS_EOM(l);
    EXPECT_NEAR(r, s.RHS(j), 1e-10 * (1 + std::fabs(s.RHS(j)))) << "residual " << j;
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out(i), x(6 + i));
    EXPECT_EQ(out(6 + i), s.LHS_EOM(i));
  }
}

TEST_F(Planar, ModalDampingVanishesWithoutSpringMotion) {
  h().Parameters(16) = 10.0;
  EvaluateIn(h(), Hybrid::stance);  // the mass block that nmdamp reads
  for (int i = 6; i < 12; ++i) h().Variables(i) = 0.0;
  dcovector d = h().nmdamp(h().Variables);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d(i), 0.0);
  // a common translation of both bodies leaves the spring coordinates unchanged
  h().Variables(7) = h().Variables(10) = 0.7;
  h().Variables(8) = h().Variables(11) = -0.2;
  d = h().nmdamp(h().Variables);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(d(i), 0.0, 1e-14);
}

TEST_F(Planar, LaunchForceAndTorque) {
  h().Parameters(24) = 1.0;  // CtrlFlag
  h().Parameters(29) = 0.3;  // LaunchVel
  h().Parameters(30) = 2.0;
  h().Parameters(31) = 5.0;
  h().Parameters(32) = 0.1;
  h().Parameters(33) = 0.0;
  h().Parameters(34) = 3.0;
  h().Parameters(35) = 0.5;
  dcovector x(12);
  x(1) = 1.0;
  h().Parameters(8) = 0.5;  // l1
  EXPECT_NEAR(h().launch_contact_xpos(x), 0.6, 1e-15);
  // at the start point, at rest, at clock 0: the speed term alone
  testing::internal::CaptureStdout();
  EXPECT_NEAR(h().launch_fbody(x, 0.0, false), 5.0 * 0.3, 1e-15);
  const std::string line = testing::internal::GetCapturedStdout();
  EXPECT_EQ(line, "0: InClock=0 xinit=0.6\n");
  // a second call at clock 0 takes no start point and re-arms, a third takes it again
  x(1) = 1.5;
  testing::internal::CaptureStdout();
  h().launch_fbody(x, 0.0, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_NEAR(h().launch_fbody(x, 0.0, false), 5.0 * 0.3, 1e-15);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0: InClock=0 xinit=1.1\n");
  x(1) = 1.0;
  h().launch_fbody(x, 0.5, false);  // re-arms for the start point of the next check
  testing::internal::CaptureStdout();
  h().launch_fbody(x, 0.0, false);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(h().launch_taubody(x), -3.0 * (0.0 - 0.1), 1e-15);
  // the hook adds f G plus the torque: compare with the force off
  h().Variables = h().VariablesInit;
  h().Parameters = h().ParametersInit;
  h().Parameters(16) = 0.0;
  EvaluateIn(h(), Hybrid::stance);
  const dcovector rhs0 = h().RHS;
  h().Parameters(24) = 1.0;
  h().Parameters(29) = 0.3;
  h().Parameters(31) = 5.0;
  h().Parameters(34) = 3.0;
  h().Time = 0.25;
  h()(h().Variables, h().Time, h().VariablesTemp);
  const double f = h().launch_fbody(h().Variables, h().Time, true);
  const double tau = h().launch_taubody(h().Variables);
  const double q0 = h().Variables(0), l1 = h().Parameters(8);
  EXPECT_NEAR(h().RHS(0) - rhs0(0), (0.8 * l1 * std::sin(q0) + 1.1 * l1 * std::cos(q0)) * f + tau, 1e-13);
  EXPECT_NEAR(h().RHS(1) - rhs0(1), f, 1e-13);
  for (int i = 2; i < 9; ++i) EXPECT_EQ(h().RHS(i), rhs0(i));
  h().Parameters(24) = 0.0;
  EXPECT_EQ(h().launch_fbody(h().Variables, 0.0, false), 0.0);
  EXPECT_EQ(h().fLbody_mavg(), 0.0);
}

// The slope table: by distance it repeats every 23 units; by map count an
// iteration past the table's 93 entries keeps the last entry.
TEST_F(Planar, SlopeDeviationTable) {
  const double g0 = 0.05;
  h().Parameters(12) = g0;
  h().Variables(1) = 2.0;
  h().MapCounter = 0;
  h().SetSlopeDev(false);  // records gamma_0 and x_0
  h().MapCounter = 2;
  struct Row {
    double travel, want;
  } rows[] = {{23.0 * 0.5 / 93, 4.3515e-03},  {23.0 * 5.5 / 93, -1.6867e-03},
              {23.0 * 92.5 / 93, -3.5405e-03}, {23.1, 4.3515e-03},
              {23.0 + 23.0 * 1.5 / 93, 4.4714e-03}, {0.0, 0.0}, {-1.0, 0.0}};
  for (const Row& r : rows) {
    h().Variables(1) = 2.0 + r.travel;
    h().SetSlopeDev(false);
    EXPECT_NEAR(h().Parameters(12), g0 + r.want, 1e-15) << "travel " << r.travel;
  }
  h().Parameters(25) = 5.7;
  h().MapCounter = 5;
  h().SetSlopeDev(true);
  EXPECT_NEAR(h().Parameters(12), g0 - 1.6867e-03, 1e-15);
  h().MapCounter = 6;
  h().SetSlopeDev(true);
  EXPECT_EQ(h().Parameters(12), g0);
  for (unsigned mc : {92u, 93u, 150u}) {
    h().Parameters(25) = mc;
    h().MapCounter = mc;
    h().SetSlopeDev(true);
    EXPECT_NEAR(h().Parameters(12), g0 - 3.5405e-03, 1e-15) << "map " << mc;
  }
}

// The controller's start position is taken once per process, so travel is
// checked by differences.
TEST_F(Planar, ControllerCountsImpactsAndRecordsTravel) {
  h().Impact = false;
  h().Controller();  // the first call of the process takes the start position
  h().Parameters(24) = 2.0;  // CtrlFlag
  h().Impact = true;
  h().MapCounter = 3;
  h().Variables(1) += 50.0;
  h().Controller();
  const double dist = h().Parameters(28);
  EXPECT_EQ(h().Parameters(24), 1.0);
  EXPECT_EQ(h().Parameters(37), 3.0);
  h().MapCounter = 4;
  h().Variables(1) += 0.25;
  h().Controller();
  EXPECT_NEAR(h().Parameters(28), dist + 0.25, 1e-12);
  EXPECT_EQ(h().Parameters(37), 4.0);
  EXPECT_EQ(h().Parameters(24), 0.0);
  const double count = h().Parameters(36);
  h().MapCounter = 5;
  h().Variables(1) -= 1.0;  // no new record, no count once CtrlFlag is spent
  h().Controller();
  EXPECT_NEAR(h().Parameters(28), dist + 0.25, 1e-12);
  EXPECT_EQ(h().Parameters(37), 4.0);
  EXPECT_EQ(h().Parameters(24), 0.0);
  EXPECT_EQ(h().Parameters(36), count);
  EXPECT_EQ(h().Parameters(22), 0.0);
  // between impacts ISFNumer keeps the peak foot height
  h().Impact = false;
  h().Variables(5) += 1.0;
  h().Controller();
  EXPECT_NEAR(h().Parameters(22), h().guard_footz(), 1e-15);
  h().Variables(5) -= 0.5;
  h().Controller();
  EXPECT_NEAR(h().Parameters(22), h().guard_footz() + 0.5, 1e-12);
}

// The launch-speed trim: at controlled impacts with MapCounter >= 64 the
// controller adds vld to LaunchVel, recomputed as -(mean launch force / dfdVL)
// / 64 with dfdVL = -0.2 only when MapCounter is a multiple of 64. With
// LaunchKp = 0 the launch force is -(xd - LaunchVel) LaunchKd, xd the speed of
// the launch contact point. The running mean takes one sample per Counter
// value; its ring starts empty in a test process (nothing else samples it
// with CtrlFlag > 0).
TEST_F(Planar, ControllerTrimsTheLaunchSpeed) {
  Hybrid& s = h();
  s.Impact = false;
  s.Controller();  // the first call of the process takes the start position
  s.Parameters(24) = 5.0;   // CtrlFlag
  s.Parameters(29) = 0.3;   // LaunchVel
  s.Parameters(30) = 0.0;   // LaunchKp
  s.Parameters(31) = 2.0;   // LaunchKd
  const double l1 = s.Parameters(8), q0 = s.Variables(0);
  const double xd = s.Variables(7) + s.Variables(6) * l1 * (0.8 * std::sin(q0) + 1.1 * std::cos(q0));
  auto force = [&](double vl) { return -(xd - vl) * 2.0; };
  s.Impact = true;

  s.MapCounter = 63;  // below nc: counted, no trim
  s.Counter = 7;
  s.Controller();
  EXPECT_EQ(s.Parameters(24), 4.0);
  EXPECT_GE(s.Parameters(36), 1.0);
  // the impact count is process-wide: compared by differences
  const double count0 = s.Parameters(36) - 1;
  EXPECT_EQ(s.Parameters(29), 0.3);

  s.MapCounter = 64;  // first trim: the mean is the one sample f1
  s.Counter = 8;
  const double f1 = force(0.3);
  s.Controller();
  const double vld1 = f1 / (0.2 * 64);
  EXPECT_NEAR(s.Parameters(29), 0.3 + vld1, 1e-15);
  EXPECT_EQ(s.Parameters(24), 3.0);
  EXPECT_EQ(s.Parameters(36), count0 + 2);

  s.MapCounter = 65;  // not a multiple of 64: the last vld again
  s.Counter = 9;
  s.Controller();
  EXPECT_NEAR(s.Parameters(29), 0.3 + 2 * vld1, 1e-15);

  s.MapCounter = 128;  // recomputed from the mean of f1 and a new sample
  s.Counter = 10;
  const double f2 = force(s.Parameters(29));
  s.Controller();
  const double vld2 = (f1 + f2) / 2 / (0.2 * 64);
  EXPECT_NEAR(s.Parameters(29), 0.3 + 2 * vld1 + vld2, 1e-15);
  EXPECT_EQ(s.Parameters(24), 1.0);

  // The last controlled impact counts CtrlFlag down to 0 before the mean is
  // read, and the mean of a switched-off launch force is 0: no trim.
  const double vl = s.Parameters(29);
  s.MapCounter = 192;
  s.Counter = 11;
  s.Controller();
  EXPECT_EQ(s.Parameters(24), 0.0);
  EXPECT_EQ(s.Parameters(29), vl);
  EXPECT_EQ(s.Parameters(36), count0 + 5);
  // CtrlFlag spent: nothing counted or trimmed any more
  s.MapCounter = 256;
  s.Counter = 12;
  s.Controller();
  EXPECT_EQ(s.Parameters(24), 0.0);
  EXPECT_EQ(s.Parameters(29), vl);
  EXPECT_EQ(s.Parameters(36), count0 + 5);
}

// The running means of the launch force (ring of 50000) and of the launch
// torque (ring of 1000): once a ring is full each new sample replaces the
// oldest, and a call at an unchanged Counter takes no sample. Samples are
// told apart through LaunchVel and PitchRateRef, with the gains 0 and 1:
// f = LaunchVel - xd, tau = PitchRateRef - q0_t.
TEST_F(Planar, RunningMeansKeepTheirLastSamples) {
  Hybrid& s = h();
  s.Parameters(24) = 1.0;  // CtrlFlag
  s.Parameters(30) = 0.0;  // LaunchKp
  s.Parameters(31) = 1.0;  // LaunchKd
  s.Parameters(34) = 0.0;  // PitchKp
  s.Parameters(35) = 1.0;  // PitchKd
  const double l1 = s.Parameters(8), q0 = s.Variables(0);
  const double xd = s.Variables(7) + s.Variables(6) * l1 * (0.8 * std::sin(q0) + 1.1 * std::cos(q0));
  const double q0t = s.Variables(6);
  const int extra = 7;
  struct Ring {
    int capacity;
    int par;    // parameter that tells the samples apart
    double rate;  // the speed it is compared with
    double (Hybrid::*mean)();
  } rings[] = {{50000, 29, xd, &Hybrid::fLbody_mavg}, {1000, 33, q0t, &Hybrid::tauLbody_mavg}};
  unsigned counter = 1000000;  // away from any Counter value sampled before in this process
  for (const Ring& r : rings) {
    SCOPED_TRACE(r.capacity);
    std::vector<double> samples;
    for (int k = 0; k < r.capacity + extra; ++k) {
      s.Counter = ++counter;
      s.Parameters(r.par) = 1e-3 * (k % 977);
      samples.push_back(s.Parameters(r.par) - r.rate);
      (s.*r.mean)();
    }
    double sum = 0.0;
    for (int k = extra; k < r.capacity + extra; ++k) sum += samples[k];
    s.Parameters(r.par) = 100.0;  // would change a new sample
    EXPECT_NEAR((s.*r.mean)(), sum / r.capacity, 1e-9);
  }
}

TEST_F(Planar, SectionTestAndEventTest) {
  h().Impact = true;
  h().ImpactCounter = 4;
  h().Parameters(26) = 2.0;
  EXPECT_TRUE(h().Map_Function());
  h().ImpactCounter = 5;
  EXPECT_FALSE(h().Map_Function());
  h().ImpactCounter = 4;
  h().ChangeState(Hybrid::freefall, true);
  EXPECT_FALSE(h().Map_Function());
  // freefall: the foot below ground and moving down
  planar_test::SetFlight(h(), -0.01, -0.1);
  EXPECT_TRUE(h().EventsCheck());
  planar_test::SetFlight(h(), -0.01, 0.1);
  EXPECT_FALSE(h().EventsCheck());
  h().ChangeState(Hybrid::sliding, true);
  EXPECT_FALSE(h().EventsCheck());
  h().Variables(0) = 3.2;
  EXPECT_TRUE(h().Model_MapStop());
}

// A State outside the enumeration evaluates the stance equations.
TEST_F(Planar, UnknownStateUsesTheStanceEquations) {
  EvaluateIn(h(), Hybrid::stance);
  const dgematrix mat = h().MAT;
  const dcovector out = h().VariablesTemp;
  h().MAT.zero();
  h().State = Hybrid::StateList(7);
  h()(h().Variables, h().Time, h().VariablesTemp);
  for (int j = 0; j < 9; ++j)
    for (int l = 0; l < 9; ++l) EXPECT_EQ(h().MAT(j, l), mat(j, l));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(h().VariablesTemp(i), out(i));
  h().State = Hybrid::stance;
}

// The equations of motion allocate nothing once their storage has its size:
// every state, with modal damping on and off.
TEST_F(Planar, EquationsOfMotionMakeNoHeapAllocation) {
  h().Parameters(27) = 0.3;  // FootMu keeps cslide regular
  for (double sd : {0.0, 10.0}) {
    for (int s = 0; s < 4; ++s) {
      h().Parameters(16) = sd;
      h().Parameters(20) = (kStates[s] == Hybrid::sliding) ? 1.0 : 0.0;
      EvaluateIn(h(), kStates[s]);  // sizes the storage and the solver's scratch
      const long before = alloc_counter::count();
      for (int k = 0; k < 3; ++k) h()(h().Variables, h().Time, h().VariablesTemp);
      EXPECT_EQ(alloc_counter::count() - before, 0) << kName[s] << " SD " << sd;
    }
  }
}

// A period below 1 is refused before anything is simulated.
TEST(PlanarParameters, PerNBelowOneIsRefused) {
  const auto home = std::filesystem::current_path();
  const std::string dir = planar_test::EnterScratchDir();
  {
    std::ifstream in("files_init/pars.init");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const size_t at = text.find("PerN = ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find(' ', at + 7) - at, "PerN = 0.5");
    std::ofstream("files_init/pars.init") << text;
  }
  EXPECT_EXIT({ Hybrid h(false); }, ::testing::ExitedWithCode(1), "entry 26 \\(PerN\\) is 0.5");
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
}

}  // namespace
