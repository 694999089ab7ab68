// quastel's equations of motion and impact map against the mechanics: free
// bodies, a wheel at rest, the closed form of an upright wheel rolling down a
// slope, and the plastic impact's constraint and energy balance. Also: no
// heap allocation per evaluation or per integrator call.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "alloc_counter.h"
#include "quastel_fixture.h"

namespace {

class EquationsOfMotion : public quastel_test::QuastelTest {
 protected:
  // Evaluates at Variables in state s; the speed derivatives in out[12..23].
  std::array<double, 24> Evaluate(Hybrid::StateList s) {
    Hybrid& h = Sim();
    h.ChangeState(s, true);
    std::array<double, 24> out{};
    h(h.Variables.data(), h.Time, out.data());
    return out;
  }
  double Kinetic(const Hybrid& h, const double* w) {
    double e = 0.0;
    for (int i = 0; i < 12; ++i)
      e += 0.5 * rolling_contact::mass(h.Parameters.data(), i) * w[i] * w[i];
    return e;
  }
};

// Without constraints each speed derivative is f_i / M_ii.
TEST_F(EquationsOfMotion, EndOfMotionMovesBothBodiesFreely) {
  Hybrid& h = Sim();
  quastel_test::SetTestParameters(h);
  h.Variables.zero();
  h.Variables(16) = 1.7;   // w4, spin about the axle
  h.Variables(17) = -0.6;  // w5, turn about the wheel's z axis
  const auto out = Evaluate(Hybrid::endofmotion);
  const double g = h.Parameters(11), a = h.Parameters(12);
  EXPECT_NEAR(out[12], g * std::sin(a), 1e-14);
  EXPECT_NEAR(out[14], -g * std::cos(a), 1e-14);
  EXPECT_NEAR(out[20], -g * std::cos(a), 1e-14);
  EXPECT_NEAR(out[15], (h.Parameters(2) - h.Parameters(3)) * 1.7 * -0.6 / h.Parameters(1), 1e-14);
  EXPECT_EQ(out[16], 0.0);
  EXPECT_EQ(out[17], 0.0);
  EXPECT_EQ(h.MAT.m, 12);
}

// In freefall at rest both bodies fall together and the hinge carries nothing.
TEST_F(EquationsOfMotion, FreefallAtRestFallsTogether) {
  Hybrid& h = Sim();
  quastel_test::SetTestParameters(h);
  quastel_test::PlaceRolling(h, 0.2, 0.5, 0.3, 2.0, {});
  h.Variables(2) += 0.3;
  h.Variables(8) += 0.3;
  const auto out = Evaluate(Hybrid::freefall);
  const double g = h.Parameters(11), a = h.Parameters(12);
  for (int body : {12, 18}) {
    EXPECT_NEAR(out[body], g * std::sin(a), 1e-13);
    EXPECT_NEAR(out[body + 1], 0.0, 1e-13);
    EXPECT_NEAR(out[body + 2], -g * std::cos(a), 1e-13);
  }
  for (int k = 12; k < 17; ++k) EXPECT_NEAR(h.LHS_EOM(k), 0.0, 1e-13) << k;
}

// Level ground, upright wheel at rest with the seat straight below or above
// the axle: nothing moves and the ground carries the weight of both.
TEST_F(EquationsOfMotion, WheelAtRestOnLevelGroundCarriesItsWeight) {
  Hybrid& h = Sim();
  h.Parameters(12) = 0.0;
  for (double seat : {M_PI, 0.0}) {
    SCOPED_TRACE(seat);
    quastel_test::PlaceRolling(h, 0.0, 0.7, 0.4, seat, {});
    const auto out = Evaluate(Hybrid::rolling);
    for (int i = 12; i < 24; ++i) EXPECT_NEAR(out[i], 0.0, 1e-14) << i;
    EXPECT_NEAR(h.cst_force_contactz(), (h.Parameters(0) + h.Parameters(4)) * h.Parameters(11),
                1e-13);
    // gamma is 0 at rest: RHS is gravity only
    for (int k = 12; k < 20; ++k) EXPECT_EQ(h.RHS(k), 0.0);
  }
}

// Upright wheel with the seat at its centre (P10 = 0), from rest on a slope
// a: rolling without slipping gives w0_dot = (m0 + m1) g sin a /
// (m0 + m1 + I_axle / r^2), w0 = r w4, and a normal force (m0 + m1) g cos a.
TEST_F(EquationsOfMotion, UprightWheelRollingDownASlope) {
  Hybrid& h = Sim();
  struct Case {
    double slope, radius, rim;
  };
  for (const Case c : {Case{0.05, 1.0, 0.1}, Case{0.3, 0.8, 0.0}, Case{-0.2, 1.2, 0.5}}) {
    SCOPED_TRACE(c.slope);
    h.Parameters = h.ParametersInit;
    h.Parameters(10) = 0.0;
    h.Parameters(12) = c.slope;
    h.Parameters(8) = c.radius;
    h.Parameters(9) = c.rim;
    quastel_test::PlaceRolling(h, 0.0, 1.0, 0.0, 0.4, {});
    const auto out = Evaluate(Hybrid::rolling);
    const double m = h.Parameters(0) + h.Parameters(4), g = h.Parameters(11);
    const double a = m * g * std::sin(c.slope) / (m + h.Parameters(2) / (c.radius * c.radius));
    EXPECT_NEAR(out[12], a, 1e-14);
    EXPECT_NEAR(out[12], c.radius * out[16], 1e-14);
    EXPECT_NEAR(out[18], a, 1e-14);  // the seat moves with the centre
    EXPECT_NEAR(out[14], 0.0, 1e-14);
    EXPECT_NEAR(h.cst_force_contactz(), m * g * std::cos(c.slope), 1e-13);
  }
}

// A free body keeps its angular momentum in the frame, R I w: its rate
// (R by central differences along q_dot = K w, w by the evaluation) is 0.
TEST_F(EquationsOfMotion, FreeBodiesKeepTheirAngularMomentum) {
  Hybrid& h = Sim();
  quastel_test::SetTestParameters(h);
  h.ChangeState(Hybrid::endofmotion, true);
  std::mt19937 gen(11);
  const double eps = 1e-5;
  const double* P = h.Parameters.data();
  for (int n = 0; n < 4; ++n) {
    const auto x = quastel_test::RandomState(gen);
    std::array<double, 24> in = x, out{};
    h(in.data(), 0.0, out.data());
    const std::array<double, 12> qdot = quastel_test::CoordRates(h, x);
    for (int body = 0; body < 2; ++body) {
      SCOPED_TRACE(body);
      const int o = body == 0 ? 3 : 9;
      auto rot = [body](const double* q) {
        return body == 0 ? quastel_test::Wheel(q) : quastel_test::Seat(q);
      };
      const auto [Rp, Rm] = quastel_test::RateAlong(x, qdot, eps, rot);
      const quastel_test::Mat3 R = rot(x.data());
      quastel_test::Vec3 I{}, Iwv{}, Iwd{};
      for (int i = 0; i < 3; ++i) {
        I[i] = rolling_contact::mass(P, o + i);
        Iwv[i] = I[i] * x[12 + o + i];
        Iwd[i] = I[i] * out[12 + o + i];
      }
      const quastel_test::Vec3 a = quastel_test::Apply(R, Iwd);
      for (int i = 0; i < 3; ++i) {
        double dR = 0.0;
        for (int k = 0; k < 3; ++k) dR += (Rp[3 * i + k] - Rm[3 * i + k]) / (2 * eps) * Iwv[k];
        EXPECT_NEAR(dR + a[i], 0.0, 1e-8) << i;
      }
    }
  }
}

TEST_F(EquationsOfMotion, TimeDoesNotEnterAndKinematicsAreTheSameInEveryState) {
  Hybrid& h = Sim();
  std::mt19937 gen(3);
  auto x = quastel_test::RandomState(gen);
  std::array<double, 24> a{}, b{};
  h.ChangeState(Hybrid::rolling, true);
  h(x.data(), 0.0, a.data());
  h(x.data(), 123.4, b.data());
  EXPECT_EQ(a, b);
  const dgematrix K = h.KinematicMatrix;
  for (auto s : {Hybrid::freefall, Hybrid::endofmotion}) {
    h.ChangeState(s, true);
    h(x.data(), 0.0, b.data());
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(a[i], b[i]);
      for (int j = 0; j < 12; ++j) EXPECT_EQ(h.KinematicMatrix(i, j), K(i, j));
    }
  }
}

// The solution of a rolling evaluation keeps the accelerations on the
// constraints (G w_dot = gamma) and the power of the constraint forces is 0:
// the rate of the total energy is 0.
TEST_F(EquationsOfMotion, RollingConservesEnergyInstantaneously) {
  Hybrid& h = Sim();
  quastel_test::SetTestParameters(h);
  std::array<double, 12> w{0.5, 0.2, 0.0, 0.3, 1.1, -0.4, 0.5, 0.2, 0.0, 0.7, -0.9, 0.1};
  quastel_test::PlaceRolling(h, 0.25, 0.3, 0.6, 2.5, w);
  const auto out = Evaluate(Hybrid::rolling);
  const double* P = h.Parameters.data();
  const double* v = h.Variables.data() + 12;
  // d/dt (KE + PE) = sum M_ii w_i w_i_dot - (gravity force) . (centre velocities)
  double power = 0.0;
  for (int i = 0; i < 12; ++i) power += rolling_contact::mass(P, i) * v[i] * out[12 + i];
  const double g = P[11], sa = std::sin(P[12]), ca = std::cos(P[12]);
  power -= P[0] * g * (sa * v[0] - ca * v[2]) + P[4] * g * (sa * v[6] - ca * v[8]);
  EXPECT_NEAR(power, 0.0, 1e-12);
}

// Touch-down: after the plastic impact every rolling row holds at velocity
// level (checked with the geometry of the fixture), the coordinates do not
// move, the momentum change is the constraint impulse -G^T Lambda, and the
// kinetic energy lost is 1/2 dw^T M dw.
TEST_F(EquationsOfMotion, TouchDownImpact) {
  Hybrid& h = Sim();
  struct Case {
    double lean, vz, spin;
  };
  for (const Case c : {Case{0.0, -0.14, 3.0}, Case{0.15, -0.5, 2.0}, Case{-0.3, -1.2, -1.0}}) {
    SCOPED_TRACE(c.lean);
    std::array<double, 12> w{2.5, 0.4, c.vz, 0.3, c.spin, -0.2, 2.5, 0.4, c.vz, 0.1, 0.5, 0.2};
    quastel_test::PlaceRolling(h, c.lean, 0.4, 0.2, 2.8, {});
    h.ChangeState(Hybrid::freefall, true);
    for (int i = 0; i < 12; ++i) h.Variables(12 + i) = w[i];
    quastel_test::ProjectSpeedsOntoRows(h, 5);  // the hinge holds, the contact does not
    const dcovector before = h.Variables;
    h.DoImpact(Hybrid::rolling);
    EXPECT_EQ(h.State, Hybrid::rolling);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(h.Variables(i), before(i));
    // all eight rolling rows at the new speeds
    std::array<double, 24> x{};
    for (int i = 0; i < 24; ++i) x[i] = h.Variables(i);
    h(x.data(), 0.0, h.VariablesTemp.data());
    for (int k = 0; k < 8; ++k) {
      double r = 0.0;
      for (int j = 0; j < 12; ++j) r += h.MAT(12 + k, j) * x[12 + j];
      EXPECT_NEAR(r, 0.0, 1e-13) << "row " << k;
    }
    const double* P = h.Parameters.data();
    const quastel_test::Vec3 rc = quastel_test::ContactOffset(x.data(), P);
    const quastel_test::Mat3 R1 = quastel_test::Wheel(x.data());
    const quastel_test::Vec3 om = quastel_test::Apply(R1, {x[15], x[16], x[17]});
    const quastel_test::Vec3 vc = quastel_test::Cross(om, rc);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[12 + i] + vc[i], 0.0, 1e-13) << "contact point " << i;
    // momentum and energy
    double lost = 0.0, quad = 0.0;
    for (int i = 0; i < 12; ++i) {
      const double m = rolling_contact::mass(P, i), dw = x[12 + i] - before(12 + i);
      double impulse = 0.0;
      for (int k = 0; k < 8; ++k) impulse -= h.MAT(12 + k, i) * h.LHS_IMP(12 + k);
      EXPECT_NEAR(m * dw, impulse, 1e-13) << i;
      quad += 0.5 * m * dw * dw;
    }
    lost = Kinetic(h, before.data() + 12) - Kinetic(h, x.data() + 12);
    EXPECT_GT(lost, 0.0);
    EXPECT_NEAR(lost, quad, 1e-13 * (1.0 + quad));
    EXPECT_EQ(h.ImpactCounter, 1);
    h.ImpactCounter = 0;
  }
}

// The evaluation and one integrator call allocate nothing once the sizes are
// set: the solve reuses the members' storage.
TEST_F(EquationsOfMotion, NoHeapAllocationPerCall) {
  Hybrid& h = Sim();
  std::mt19937 gen(5);
  auto x = quastel_test::RandomState(gen);
  std::array<double, 24> out{};
  for (auto s : {Hybrid::rolling, Hybrid::freefall, Hybrid::endofmotion}) {
    SCOPED_TRACE(h.StateNames[s]);
    h.ChangeState(s, true);
    h(x.data(), 0.0, out.data());  // warm-up
    const long before = alloc_counter::count();
    for (int k = 0; k < 10; ++k) h(x.data(), 0.0, out.data());
    EXPECT_EQ(alloc_counter::count(), before);
  }
  // one Step's integration on the shipped start (freefall, events on) and a
  // rolling one with the contact-force event test
  h.Variables = h.VariablesInit;
  h.ChangeState(Hybrid::freefall, true);
  h.RKIntegrator.Integrate(h, h.Variables.data(), h.Variables.data(), 0.0, h.IntTimeStep, true);
  long before = alloc_counter::count();
  h.RKIntegrator.Integrate(h, h.Variables.data(), h.Variables.data(), 0.0, h.IntTimeStep, true);
  EXPECT_EQ(alloc_counter::count(), before);
  quastel_test::PlaceRolling(h, 0.0, 0.0, 0.0, M_PI, {3, 0, 0, 0, 3, 0, 3, 0, 0, 0, 0, 0});
  h.RKIntegrator.Integrate(h, h.Variables.data(), h.Variables.data(), 0.0, h.IntTimeStep, true);
  before = alloc_counter::count();
  h.RKIntegrator.Integrate(h, h.Variables.data(), h.Variables.data(), 0.0, h.IntTimeStep, true);
  EXPECT_EQ(alloc_counter::count(), before);
  EXPECT_FALSE(h.RKIntegrator.EventFlag);
}

}  // namespace
