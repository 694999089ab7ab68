// The pendulum's generated fragments, compiled into the test simulator and evaluated at
// random states: M = m l^2 + i0, F = m g l sin q0 (potential m g l cos q0), state alive.
#include "fragment_simulator.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

TEST(PendulumFragments, SingleStateAlive)
{
    Hybrid h;
    EXPECT_EQ(unsigned{Hybrid::NumStates}, 1u);
    EXPECT_EQ(h.State_Init, Hybrid::alive);
    EXPECT_EQ(h.StatePosDOCs[Hybrid::alive], 0u);
    EXPECT_EQ(h.StateVelDOCs[Hybrid::alive], 0u);
}

TEST(PendulumFragments, AccelerationImpactAndCoordinates)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-2, 2), pos(0.2, 3);
    Hybrid h;
    for (int k = 0; k < 20; ++k) {
        const double m = pos(rng), l = pos(rng), i0 = pos(rng), g = pos(rng);
        const double q = u(rng), w = u(rng);
        h.SetParameters({m, l, i0, g});
        const dcovector d = h.Derivative(Hybrid::alive, {q, w});
        const double acc = m * g * l * std::sin(q) / (m * l * l + i0);
        // the solve is exact up to rounding for a 1 x 1 system
        EXPECT_NEAR(d(0), w, 1e-15);
        EXPECT_NEAR(d(1), acc, 1e-12 * (1 + std::fabs(acc)));
        EXPECT_NEAR(h.LHS_EOM(0), acc, 1e-12 * (1 + std::fabs(acc)));

        // no constraint: the impact map keeps the velocity
        h.SetVariables({q, w});
        h.DoImpact(Hybrid::alive);
        EXPECT_NEAR(h.Variables(1), w, 1e-12 * (1 + std::fabs(w)));

        // centre of mass (l sin q, 0, l cos q), angles (0, q, 0)
        std::ostringstream out;
        out.precision(17);
        h.PrintNE(out, " ");
        std::istringstream in(out.str());
        const double expected[6] = {l * std::sin(q), 0, l * std::cos(q), 0, q, 0};
        for (double e : expected) {
            double v = NAN;
            in >> v;
            EXPECT_NEAR(v, e, 1e-12);
        }
    }
}

} // namespace
