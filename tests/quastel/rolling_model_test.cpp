// The rolling-contact model's formulas against independent derivations:
// rotations written out in the test, finite differences in time along the
// kinematics, and the geometric definition of the contact point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "quastel_fixture.h"

namespace {

using quastel_test::Mat3;
using quastel_test::Vec3;

class RollingModel : public quastel_test::QuastelTest {
 protected:
  // Several unconstrained states: the formulas hold for any q and w.
  std::vector<std::array<double, 24>> States() {
    std::mt19937 gen(20240611);
    std::vector<std::array<double, 24>> s;
    for (int k = 0; k < 8; ++k) s.push_back(quastel_test::RandomState(gen));
    return s;
  }
  void SetUp() override {
    quastel_test::QuastelTest::SetUp();
    quastel_test::SetTestParameters(Sim());
  }
};

// Rows k of G from the system matrix MAT of the last evaluation.
double GTimes(Hybrid& h, int k, const double* w) {
  double s = 0.0;
  for (int j = 0; j < 12; ++j) s += h.MAT(12 + k, j) * w[j];
  return s;
}

// K(q) inverts the angular velocity: R^T dR/dt along q_dot = K w is the skew
// matrix of the body-axis speeds (w3, w4, w5) for the wheel, (w9, w10, w11)
// for the seat.
TEST_F(RollingModel, KinematicMatrixGivesTheBodyAngularVelocity) {
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::rolling, true);
  const double eps = 1e-5;  // central difference: error ~ eps^2, rounding ~ 1e-16 / eps
  for (const auto& x : States()) {
    const auto qdot = quastel_test::CoordRates(h, x);
    for (int body = 0; body < 2; ++body) {
      SCOPED_TRACE(body == 0 ? "wheel" : "seat");
      auto rot = [body](const double* q) {
        return body == 0 ? quastel_test::Wheel(q) : quastel_test::Seat(q);
      };
      const auto [Rp, Rm] = quastel_test::RateAlong(x, qdot, eps, rot);
      const Mat3 R = rot(x.data());
      Mat3 dR;
      for (int i = 0; i < 9; ++i) dR[i] = (Rp[i] - Rm[i]) / (2 * eps);
      const Mat3 S = quastel_test::Mul(quastel_test::Transposed(R), dR);
      const int o = body == 0 ? 15 : 21;
      EXPECT_NEAR(S[7], x[o], 1e-8);      // S(2,1)
      EXPECT_NEAR(S[2], x[o + 1], 1e-8);  // S(0,2)
      EXPECT_NEAR(S[3], x[o + 2], 1e-8);  // S(1,0)
      EXPECT_NEAR(S[0], 0.0, 1e-8);       // skew: zero diagonal
    }
    // position rates are the velocity speeds
    for (int i : {0, 1, 2, 6, 7, 8}) EXPECT_DOUBLE_EQ(qdot[i], x[12 + i]);
  }
}

TEST_F(RollingModel, KinematicMatrixSignConventions) {
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::freefall, true);
  // q3 = 0, q4 = pi/2: a unit w3 turns the heading at -1, nothing else
  std::array<double, 24> x{};
  x[4] = M_PI / 2;
  x[15] = 1.0;
  const auto r = quastel_test::CoordRates(h, x);
  EXPECT_NEAR(r[3], 0.0, 1e-15);
  EXPECT_NEAR(r[4], 0.0, 1e-15);
  EXPECT_NEAR(r[5], -1.0, 1e-15);
  // upright wheel, no rotation: the wheel's rows of K are the identity
  std::array<double, 24> y{};
  quastel_test::CoordRates(h, y);
  for (int i = 3; i < 6; ++i)
    for (int j = 3; j < 6; ++j) EXPECT_EQ(h.KinematicMatrix(i, j), i == j ? 1.0 : 0.0);
}

// Each row of G times w is the rate of what it constrains: the lean and
// heading ties and the hinge gap by finite differences of their position
// errors, the contact rows as the velocity of the wheel's material point at
// the contact (rotated with the wheel) and, for z, the rate of the contact
// height.
TEST_F(RollingModel, ConstraintRowsAreRatesOfTheConstrainedQuantities) {
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::rolling, true);
  const double* P = h.Parameters.data();
  const double eps = 1e-5;
  for (const auto& x : States()) {
    const auto qdot = quastel_test::CoordRates(h, x);  // also fills MAT at x
    const double* w = x.data() + 12;
    auto rate = [&](auto g) {
      const auto [p, m] = quastel_test::RateAlong(x, qdot, eps, g);
      return (p - m) / (2 * eps);
    };
    EXPECT_NEAR(GTimes(h, 0, w), rate([](const double* q) { return q[3] - q[9]; }), 1e-8);
    EXPECT_NEAR(GTimes(h, 1, w), rate([](const double* q) { return q[5] - q[11]; }), 1e-8);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(GTimes(h, 2 + i, w),
                  rate([&](const double* q) { return quastel_test::HingeGap(q, P)[i]; }), 1e-8)
          << "seat joint row " << i;
    // the material point of the wheel that is at the contact now
    const Vec3 rc = quastel_test::ContactOffset(x.data(), P);
    const Vec3 body =
        quastel_test::Apply(quastel_test::Transposed(quastel_test::Wheel(x.data())), rc);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(GTimes(h, 5 + i, w), rate([&](const double* q) {
                    return q[i] + quastel_test::Apply(quastel_test::Wheel(q), body)[i];
                  }),
                  1e-8)
          << "contact row " << i;
    EXPECT_NEAR(GTimes(h, 7, w),
                rate([&](const double* q) { return q[2] + quastel_test::ContactOffset(q, P)[2]; }),
                1e-8);
  }
}

// The velocity rows of the projection are the seat joint and contact rows of
// G, and their errors are the rows times the speeds.
TEST_F(RollingModel, VelocityConstraintsAreTheJointAndContactRows) {
  Hybrid& h = Sim();
  for (auto s : {Hybrid::rolling, Hybrid::freefall}) {
    SCOPED_TRACE(h.StateNames[s]);
    h.ChangeState(s, true);
    const auto x = States()[2];
    quastel_test::SetVariables(h, x);
    quastel_test::CoordRates(h, x);
    h.Get_CstJac_Vel();
    h.Get_CstErr_Vel();
    ASSERT_EQ(h.CstErr_Vel.l, s == Hybrid::rolling ? 6 : 3);
    for (int i = 0; i < h.CstErr_Vel.l; ++i) {
      double row = 0.0;
      for (int j = 0; j < 12; ++j) {
        EXPECT_EQ(h.CstJac_Vel(i, j), h.MAT(14 + i, j));
        row += h.CstJac_Vel(i, j) * x[12 + j];
      }
      EXPECT_NEAR(h.CstErr_Vel(i), row, 1e-14);
    }
  }
}

// The position Jacobian against central differences of the position errors.
TEST_F(RollingModel, PositionJacobianMatchesFiniteDifferences) {
  Hybrid& h = Sim();
  for (auto s : {Hybrid::rolling, Hybrid::freefall}) {
    SCOPED_TRACE(h.StateNames[s]);
    h.ChangeState(s, true);
    for (const auto& x : States()) {
      quastel_test::SetVariables(h, x);
      const int p = h.CurrentPosCst;
      rolling_contact::position_jacobian(h.Variables.data(), h.Parameters.data(), p,
                                         h.CstJac_Pos.data());
      const double eps = 1e-6;
      for (int j = 0; j < 12; ++j) {
        h.Variables(j) = x[j] + eps;
        h.Get_CstErr_Pos();
        const dcovector ep = h.CstErr_Pos;
        h.Variables(j) = x[j] - eps;
        h.Get_CstErr_Pos();
        h.Variables(j) = x[j];
        for (int i = 0; i < p; ++i)
          EXPECT_NEAR(h.CstJac_Pos(i, j), (ep(i) - h.CstErr_Pos(i)) / (2 * eps), 1e-8)
              << "row " << i << " column " << j;
      }
    }
  }
}

TEST_F(RollingModel, PositionErrorsVanishOnTheRollingConstraints) {
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::rolling, true);
  const double* P = h.Parameters.data();
  // with q9 = q3, q11 = q5, the seat height and the wheel on the ground,
  // whatever q0, q1, q4, q6, q7, q10
  const double q3 = 0.3, q5 = -1.1, q10 = 2.2;
  const double z = P[9] + (P[8] - P[9]) * std::cos(q3);
  const double q[12] = {5,  -7,  z, q3, 4.4, q5, 1, 2, z + P[10] * std::cos(q3) * std::cos(q10),
                        q3, q10, q5};
  for (int i = 0; i < 12; ++i) h.Variables(i) = q[i];
  h.Get_CstErr_Pos();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(h.CstErr_Pos(i), 0.0, 1e-15) << i;
  EXPECT_NEAR(h.guard_npz(), 0.0, 1e-15);
  // upright: the contact height is q2 - P8 whatever P9
  h.Variables(3) = 0.0;
  h.Parameters(9) = 0.37;
  EXPECT_NEAR(h.guard_npz(), z - h.Parameters(8), 1e-15);
}

// gamma = -(dG/dt) w: the rate of G along q_dot = K w with w held fixed.
TEST_F(RollingModel, GammaIsMinusTheRateOfGTimesTheSpeeds) {
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::rolling, true);
  const double eps = 1e-5;
  for (const auto& x : States()) {
    const auto qdot = quastel_test::CoordRates(h, x);
    double gamma[8];
    for (int k = 0; k < 8; ++k) gamma[k] = h.RHS(12 + k);
    const double* w = x.data() + 12;
    const auto [gp, gm] = quastel_test::RateAlong(x, qdot, eps, [&](const double* q) {
      std::array<double, 24> y = x;
      for (int i = 0; i < 12; ++i) y[i] = q[i];
      quastel_test::CoordRates(h, y);
      std::array<double, 8> g{};
      for (int k = 0; k < 8; ++k) g[k] = GTimes(h, k, w);
      return g;
    });
    for (int k = 0; k < 8; ++k)
      EXPECT_NEAR(gamma[k], -(gp[k] - gm[k]) / (2 * eps), 1e-7) << "row " << k;
  }
}

// The second-derivative guards are d/dt of a velocity row times w with
// q_dot = w and w_dot = L (the record's rule), here by central differences
// of the rows along (q, w) + t (w, L).
struct RuleGuard {
  const char* name;
  double (Hybrid::*guard)();
  int row;  // velocity row of rolling
};

TEST_F(RollingModel, SecondDerivativeGuardsFollowTheirRule) {
  const RuleGuard guards[] = {
      {"vseatx_tt", &Hybrid::guard_vseatx_tt, 0},
      {"vseaty_tt", &Hybrid::guard_vseaty_tt, 1},
      {"contactx_tt", &Hybrid::guard_contactx_tt, 3},
      {"contacty_tt", &Hybrid::guard_contacty_tt, 4},
      {"contactz_tt", &Hybrid::guard_contactz_tt, 5},
      {"npz_tt_alt", &Hybrid::guard_npz_tt_alt, 5},
  };
  Hybrid& h = Sim();
  h.ChangeState(Hybrid::rolling, true);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> acc(-3.0, 3.0);
  const double eps = 1e-5;
  for (const auto& x : States()) {
    double L[12];
    for (double& l : L) l = acc(gen);
    auto rows_at = [&](double t) {
      for (int i = 0; i < 12; ++i) {
        h.Variables(i) = x[i] + t * x[12 + i];
        h.Variables(12 + i) = x[12 + i] + t * L[i];
      }
      h.Get_CstErr_Vel();
      return dcovector(h.CstErr_Vel);
    };
    const dcovector rp = rows_at(eps), rm = rows_at(-eps);
    quastel_test::SetVariables(h, x);
    for (int i = 0; i < 12; ++i) h.LHS_EOM(i) = L[i];
    for (const RuleGuard& g : guards) {
      SCOPED_TRACE(g.name);
      EXPECT_NEAR((h.*g.guard)(), (rp(g.row) - rm(g.row)) / (2 * eps), 1e-7);
    }
    // the first-derivative guards are the rows themselves
    h.Get_CstErr_Vel();
    EXPECT_EQ(h.guard_contactx_t(), h.CstErr_Vel(3));
    EXPECT_EQ(h.guard_contacty_t(), h.CstErr_Vel(4));
    EXPECT_NEAR(h.guard_npz_t_alt(), h.CstErr_Vel(5), 1e-14);
  }
}

TEST_F(RollingModel, GuardValuesAtTheirLandmarks) {
  Hybrid& h = Sim();
  h.Variables.zero();
  EXPECT_EQ(h.guard_rolling(), 6.283185307179586);
  h.Variables(4) = 6.283185307179586;
  EXPECT_EQ(h.guard_rolling(), 0.0);
  h.Variables(4) = 6.3;
  EXPECT_LT(h.guard_rolling(), 0.0);
  // at rest the contact point does not move, whatever the lean
  h.Variables(3) = 0.4;
  EXPECT_EQ(h.guard_npz_t_alt(), 0.0);
  // with every speed 0 the contact z guard keeps its acceleration terms
  for (int i = 0; i < 12; ++i) h.LHS_EOM(i) = 0.1 * (i + 1);
  h.Variables(5) = 0.2;
  const double D = h.Parameters(8) - h.Parameters(9);
  EXPECT_NEAR(h.guard_contactz_tt(),
              0.3 + D * std::sin(0.4) * (std::cos(6.3) * 0.4 + std::sin(6.3) * 0.6), 1e-15);
}

// With a positive lean and heading 0 the contact point lies on the +y side.
TEST_F(RollingModel, ContactOffsetSideOfALeaningWheel) {
  Hybrid& h = Sim();
  double q[12] = {0, 0, 0, 0.3, 0, 0, 0, 0, 0, 0, 0, 0};
  const Vec3 rc = quastel_test::ContactOffset(q, h.Parameters.data());
  const double D = h.Parameters(8) - h.Parameters(9);
  EXPECT_NEAR(rc[0], 0.0, 1e-15);
  EXPECT_NEAR(rc[1], D * std::sin(0.3), 1e-15);
  EXPECT_NEAR(rc[2], -D * std::cos(0.3) - h.Parameters(9), 1e-15);
}

}  // namespace
