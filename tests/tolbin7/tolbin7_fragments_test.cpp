// tolbin7's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family (mass matrix,
// potential and damping forces, constraints, constrained system, impact map, energies,
// events; tests/support/hopper_fragments.h), the texts tolbin7 shares with the versions
// before it (hopper_text_tests.h) and with tolbin6 (hopper_launch_tests.h) and, here, its own:
// the scaled clock and the slope deviation that the controller applies.
//
// This test is built with array-bounds checking (-fsanitize=bounds), which turns the slope
// table's out-of-range read into a reported error.

#define HOPPER_FRAGMENTS_SUITE Tolbin7Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout29()
// the eight guards, RealTime, PEmod, TEmod, q3_t_init, q0_t_init, DeltaTE, Foot_x, HopLength
// and the 20 printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 36
#include "hopper_fragments.h"
#include "hopper_launch_tests.h"
#include "hopper_text_tests.h"

namespace hopper_fragments {

// tolbin7's parameter that the family's layout does not name
enum { SlopeFlag = 25 };

// RealTime is the simulator's clock in real units.
TEST_F(Tolbin7Fragments, RealTimeScalesTheClock)
{
    for (double t : {0.0, 1.0, 37.25}) {
        sys.Time = t;
        EXPECT_DOUBLE_EQ(sys.RealTime(), t * 0.14411340102579);
    }
}

// With SlopeFlag set the controller calls the slope deviation at every impact: at the first
// impact (ImpactCounter at most 1) it records gamma and x; later, while the travel
// d = q1 - x_0 is below 3.5, gamma is the recorded slope plus the table's first entry 2.3
// (the index int(d / 3.5) is 0 for every d in (-3.5, 3.5)), from 3.5 on the recorded slope.
// The table's second entry 3.4 is never read.
TEST_F(Tolbin7Fragments, SlopeDeviationReadsOnlyTheFirstTableEntry)
{
    const auto [gamma0, x0] = first_impact_with_slope_deviation(SlopeFlag);
    const int gamma = L.gamma;
    struct Row {
        double travel, deviation;
    };
    for (const Row& r : {Row{0.0, 2.3}, Row{1.0, 2.3}, Row{3.49, 2.3}, Row{-3.49, 2.3}, Row{-0.5, 2.3},
                         Row{3.501, 0.0}, Row{7.1, 0.0}, Row{100.0, 0.0}}) {
        SCOPED_TRACE(r.travel);
        sys.ImpactCounter += 1;
        sys.Variables(1) = x0 + r.travel;
        EXPECT_TRUE(sys.Controller());
        EXPECT_NEAR(sys.Parameters(gamma), gamma0 + r.deviation, 1e-15);
    }
    // a later first impact records anew
    sys.ImpactCounter = 0;
    sys.Parameters(gamma) = 0.5;
    sys.Variables(1) = x0 + 10.0;
    sys.Controller();
    EXPECT_EQ(sys.Parameters(gamma), 0.5);
    sys.ImpactCounter = 2;
    sys.Variables(1) = x0 + 11.0;
    sys.Controller();
    EXPECT_NEAR(sys.Parameters(gamma), 2.8, 1e-15);
    // without SlopeFlag, or between impacts, the slope stays
    for (bool flag : {false, true}) {
        sys.Parameters(SlopeFlag) = flag ? 1 : 0;
        sys.Impact = !flag;
        sys.Parameters(gamma) = 0.25;
        sys.Variables(1) = x0 + 10.5;
        sys.Controller();
        EXPECT_EQ(sys.Parameters(gamma), 0.25);
    }
}

// The text bounds the table index from above only: after a backward travel of 3.5 or more
// (q1 - x_0 <= -3.5) it reads slparr[-1] (and further below for longer travel), out of the
// two-entry table. Under bounds checking that read is reported and ends the process; a tool
// built from this output without checking reads whatever lies before the table on the stack
// into gamma, so a simulation with SlopeFlag set that drifts back by 3.5 goes on with an
// undefined slope.
TEST_F(Tolbin7Fragments, SlopeTableIsReadOutOfRangeAfterABackwardTravelOf3_5)
{
    const double x0 = first_impact_with_slope_deviation(SlopeFlag).second;
    sys.ImpactCounter = 2;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        double travel;
        const char* index;
    };
    for (const Row& r : {Row{-4.0, "-1"}, Row{-7.5, "-2"}}) {
        SCOPED_TRACE(r.travel);
        sys.Variables(1) = x0 + r.travel;
        EXPECT_DEATH(sys.Controller(), string("index ") + r.index + " out of bounds for type 'double \\[2\\]'");
    }
}

} // namespace hopper_fragments
