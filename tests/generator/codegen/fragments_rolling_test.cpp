// The wheel under the velocity constraint x_t - r theta_t, compiled into the test simulator.
// Newton for the wheel (force F = m a + push along x, contact force lambda):
//   m x_tt = F + lambda,  i0 theta_tt = -r lambda,  x_tt = r theta_tt
//   => x_tt = F / (m + i0 / r^2); the multiplier row holds -lambda.
// The impact conserves the angular momentum about the contact point:
//   w_theta = (m r u_x + i0 u_theta) / (m r^2 + i0), w_x = r w_theta, impulse m (u_x - w_x).
// The model's on-the-fly force: adds Parameters(5) ("push") to RHS(0), counting its calls.
#define FRAGMENT_SIMULATOR_MODEL_MEMBERS                                                          \
    int PushCalls = 0;                                                                            \
    void add_push(dcovector, dgematrix)                                                           \
    {                                                                                             \
        ++PushCalls;                                                                              \
        RHS(0) += Parameters(5);                                                                  \
    }
#include "fragment_simulator.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(RollingFragments, ByValue)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2), pos(0.2, 3);
    Hybrid h;
    EXPECT_EQ(h.StatePosDOCs[Hybrid::rolling], 0u);
    EXPECT_EQ(h.StateVelDOCs[Hybrid::rolling], 1u);
    const double tol = 1e-11;
    for (int k = 0; k < 20; ++k) {
        const double m = pos(rng), i0 = pos(rng), r = pos(rng), a = u(rng), g = pos(rng), push = u(rng);
        const std::vector<double> s = {u(rng), u(rng), u(rng), u(rng)};
        h.SetParameters({m, i0, r, a, g, push});
        SCOPED_TRACE(k);

        // the on-the-fly force runs once per evaluation and its addition enters the solve
        const int calls = h.PushCalls;
        dcovector d = h.Derivative(Hybrid::rolling, s);
        EXPECT_EQ(h.PushCalls, calls + 1);
        const double F = m * a + push, xtt = F / (m + i0 / (r * r)), lambda = m * xtt - F;
        EXPECT_NEAR(d(0), s[2], 0);
        EXPECT_NEAR(d(1), s[3], 0);
        EXPECT_NEAR(d(2), xtt, tol);
        EXPECT_NEAR(d(3), xtt / r, tol * (1 + 1 / r));
        EXPECT_NEAR(h.LHS_EOM(2), -lambda, tol);

        d = h.Derivative(Hybrid::sliding, s);
        EXPECT_NEAR(d(2), F / m, tol * (1 + 1 / m));
        EXPECT_NEAR(d(3), 0, tol);

        h.SetVariables(s);
        h.DoImpact(Hybrid::rolling);
        const double wt = (m * r * s[2] + i0 * s[3]) / (m * r * r + i0), wx = r * wt;
        EXPECT_NEAR(h.Variables(2), wx, tol);
        EXPECT_NEAR(h.Variables(3), wt, tol);
        EXPECT_NEAR(h.LHS_IMP(2), m * (s[2] - wx), tol);

        h.SetVariables(s);
        h.ChangeState(Hybrid::rolling);
        h.Get_CstErr_Vel();
        h.Get_CstJac_Vel();
        h.Get_CstJac_Pos();
        EXPECT_NEAR(h.CstErr_Vel(0), s[2] - r * s[3], 1e-14);
        EXPECT_EQ(h.CstJac_Vel(0, 0), 1.0);
        EXPECT_EQ(h.CstJac_Vel(0, 1), -r);
        EXPECT_EQ(h.CstJac_Pos.m, 0);
    }
}

} // namespace
