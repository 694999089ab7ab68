// The mass on the position constraint z = 0, compiled into the test simulator: in freefall
// the accelerations (0, -g); in stance z_tt = 0 with the constraint force m g (multiplier row
// -m g), the impact (vx, vz) -> (vx, 0) with impulse row m vz, error q1 and q1_t, Jacobian (0 1).
#include "fragment_simulator.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

TEST(MassFragments, StatesAndSizes)
{
    Hybrid h;
    EXPECT_EQ(unsigned{Hybrid::NumStates}, 2u);
    EXPECT_EQ(Hybrid::freefall, 0);
    EXPECT_EQ(Hybrid::stance, 1);
    EXPECT_EQ(h.State_Init, Hybrid::freefall);
    EXPECT_EQ(h.StatePosDOCs[Hybrid::stance], 1u);
    EXPECT_EQ(h.StateVelDOCs[Hybrid::stance], 1u);
    EXPECT_EQ(h.StatePosDOCs[Hybrid::freefall], 0u);
    EXPECT_EQ(h.StateVelDOCs[Hybrid::freefall], 0u);
}

TEST(MassFragments, ByValue)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2, 2), pos(0.2, 3);
    Hybrid h;
    const double tol = 1e-12;
    for (int k = 0; k < 20; ++k) {
        const double m = pos(rng), g = pos(rng);
        const std::vector<double> s = {u(rng), u(rng), u(rng), u(rng)};
        h.SetParameters({m, g});
        SCOPED_TRACE(k);

        dcovector d = h.Derivative(Hybrid::freefall, s);
        EXPECT_NEAR(d(0), s[2], tol);
        EXPECT_NEAR(d(1), s[3], tol);
        EXPECT_NEAR(d(2), 0, tol);
        EXPECT_NEAR(d(3), -g, tol * (1 + g));

        d = h.Derivative(Hybrid::stance, s);
        EXPECT_NEAR(d(2), 0, tol);
        EXPECT_NEAR(d(3), 0, tol);
        EXPECT_NEAR(h.LHS_EOM(2), -m * g, tol * (1 + m * g)); // force m g = -LHS_EOM(2)

        h.SetVariables(s);
        h.DoImpact(Hybrid::stance);
        EXPECT_NEAR(h.Variables(2), s[2], tol);
        EXPECT_NEAR(h.Variables(3), 0, tol);
        EXPECT_NEAR(h.LHS_IMP(2), m * s[3], tol * (1 + m));
        EXPECT_NEAR(h.Variables(0), s[0], 0); // positions untouched

        h.SetVariables(s);
        h.DoImpact(Hybrid::freefall);
        EXPECT_NEAR(h.Variables(3), s[3], tol);

        h.SetVariables(s);
        h.ChangeState(Hybrid::stance);
        h.Get_CstErr_Pos();
        h.Get_CstErr_Vel();
        h.Get_CstJac_Pos();
        h.Get_CstJac_Vel();
        EXPECT_NEAR(h.CstErr_Pos(0), s[1], 0);
        EXPECT_NEAR(h.CstErr_Vel(0), s[3], 0);
        EXPECT_EQ(h.CstJac_Pos(0, 0), 0.0);
        EXPECT_EQ(h.CstJac_Pos(0, 1), 1.0);
        EXPECT_EQ(h.CstJac_Vel(0, 0), 0.0);
        EXPECT_EQ(h.CstJac_Vel(0, 1), 1.0);

        // freefall: nothing to fill, nothing touched
        h.ChangeState(Hybrid::freefall);
        h.Get_CstErr_Pos();
        h.Get_CstJac_Vel();
        EXPECT_EQ(h.CstErr_Pos.l, 0);
        EXPECT_EQ(h.CstJac_Vel.m, 0);

        std::ostringstream out;
        h.PrintNE(out, ", ");
        std::ostringstream expected;
        expected << s[0] << ", " << 0.0 << ", " << s[1] << ", " << 0.0 << ", " << 0.0 << ", " << 0.0 << ", ";
        EXPECT_EQ(out.str(), expected.str());
    }
}

} // namespace
