// tolbin5's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family
// (tests/support/hopper_fragments.h), the texts tolbin5 shares with the versions around it
// (tests/support/hopper_text_tests.h) and, here, its controller that counts CtrlFlag down and
// the launch-control force.
//
// The fragments are those simmodels/tolbin5 generates in its sandbox.

#define HOPPER_FRAGMENTS_SUITE Tolbin5Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout25()
// the eight guards, PEmod, TEmod, q3_t_init, q0_t_init, DeltaTE, Foot_x, HopLength and the 20
// printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 35
#include "hopper_fragments.h"
#include "hopper_text_tests.h"

namespace hopper_fragments {

// tolbin5's parameters that the family's layout does not name
enum { CtrlVel = 23, CtrlGain = 24 };

// At every impact while CtrlFlag > 0 the controller lowers it by 1.0; the copy of the forward
// speed into CtrlVel is switched off. A whole count runs out at 0.0, a fractional one steps
// past 0.0 and stays negative, a negative one is left alone. It always returns true.
TEST_F(Tolbin5Fragments, ControllerCountsTheLaunchControlDown)
{
    struct Row {
        double start;
        bool impact;
        vector<double> after; // CtrlFlag after each of four steps
    };
    for (const Row& r : {Row{2.0, true, {1.0, 0.0, 0.0, 0.0}}, Row{1.5, true, {0.5, -0.5, -0.5, -0.5}},
                         Row{-1.0, true, {-1.0, -1.0, -1.0, -1.0}}, Row{0.0, true, {0.0, 0.0, 0.0, 0.0}},
                         Row{2.0, false, {2.0, 2.0, 2.0, 2.0}}}) {
        SCOPED_TRACE("CtrlFlag " + to_string(r.start) + " impact " + to_string(r.impact));
        randomise(false);
        sys.Parameters(L.CtrlFlag) = r.start;
        sys.Parameters(CtrlVel) = 0.3;
        sys.Impact = r.impact;
        for (double expected : r.after) {
            EXPECT_TRUE(sys.Controller());
            EXPECT_EQ(sys.Parameters(L.CtrlFlag), expected);
        }
        EXPECT_EQ(sys.Parameters(CtrlVel), 0.3);
    }
}

// While CtrlFlag != 0 the launch control subtracts 10 CtrlGain ((q0 + 0.27) + q0_t) from the
// q0 row and CtrlGain (q1_t - CtrlVel) from the q1 row, in every state; with CtrlFlag 0 it
// adds nothing.
TEST_F(Tolbin5Fragments, LaunchControlSteersPitchAndForwardSpeed)
{
    for (auto s : {Hybrid::freefall, Hybrid::sliding, Hybrid::stance}) {
        for (double flag : {2.0, 0.5, -1.0, 0.0}) {
            SCOPED_TRACE("state " + sys.StateNames[s] + " CtrlFlag " + to_string(flag));
            randomise(false);
            const double gain = 0.8, vel = 0.3;
            sys.Parameters(CtrlGain) = gain;
            sys.Parameters(CtrlVel) = vel;
            sys.ChangeState(s, true);
            const Vec base = derived_rhs();
            sys.Parameters(L.CtrlFlag) = flag;
            dcovector out(12);
            sys(state(), out);
            const bool on = flag != 0.0;
            const double pitch = on ? -(gain * 10.0) * ((q[0] + 0.27) + v[0]) : 0.0;
            const double forward = on ? -gain * (v[1] - vel) : 0.0;
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(sys.RHS(k), base[k] + (k == 0 ? pitch : k == 1 ? forward : 0.0), tol) << "row " << k;
            EXPECT_EQ(sys.Parameters(L.CtrlFlag), flag);
        }
    }
}

} // namespace hopper_fragments
