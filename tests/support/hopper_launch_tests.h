// Checks of the texts that tolbin6 and tolbin7 share and tolbin8 changes: the launch control
// for the first CtrlFlag map iterations, the modal damping added in every state whatever
// the sign of SD, and the controller whose countdown is switched off. Included after
// hopper_fragments.h; expected values come from the hand formulas, not from the texts.
#pragma once

#ifndef HOPPER_FRAGMENTS_SUITE
#error "include hopper_fragments.h first"
#endif

namespace hopper_fragments {

// While CtrlFlag is non-zero and MapCounter below it, the launch control adds
// -CtrlGain (q1_t - CtrlVel) to the q1 row (its pitch term has the gain 0.0); otherwise
// nothing. CtrlVel and CtrlGain are the last two parameters.
TEST_F(HOPPER_FRAGMENTS_SUITE, LaunchControlActsForTheFirstCtrlFlagMapIterations)
{
    randomise(false);
    const int ctrl_vel = L.count - 2, ctrl_gain = L.count - 1;
    sys.Parameters(ctrl_vel) = 0.3;
    sys.Parameters(ctrl_gain) = 0.8;
    sys.ChangeState(Hybrid::freefall, true);
    const Vec base = derived_rhs();
    const double force = -0.8 * (v[1] - 0.3);
    struct Row {
        double ctrlflag;
        unsigned map_counter;
        double q1_force;
    };
    for (const Row& r : {Row{2, 0, force}, Row{2, 1, force}, Row{2, 2, 0.0}, Row{2, 5, 0.0}, Row{0.5, 0, force},
                         Row{0, 0, 0.0}, Row{-1, 0, 0.0}}) {
        SCOPED_TRACE("CtrlFlag " + to_string(r.ctrlflag) + " MapCounter " + to_string(r.map_counter));
        sys.Parameters(L.CtrlFlag) = r.ctrlflag;
        sys.MapCounter = r.map_counter;
        dcovector out(12);
        sys(state(), out);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(sys.RHS(k), base[k] + (k == 1 ? r.q1_force : 0.0), tol) << "row " << k;
        EXPECT_EQ(sys.Parameters(L.CtrlFlag), r.ctrlflag);
    }
}

// The modal damping is added in every state (its condition is true): its force is linear in
// SD, a negative SD pumping energy in as a positive one takes it out, and SD = 0.0 adds
// nothing.
TEST_F(HOPPER_FRAGMENTS_SUITE, ModalDampingIsAddedWhateverTheSignOfSD)
{
    randomise(false);
    for (auto s : {Hybrid::freefall, Hybrid::sliding, Hybrid::stance}) {
        SCOPED_TRACE("state " + sys.StateNames[s]);
        sys.ChangeState(s, true);
        const Vec base = derived_rhs();
        auto added = [&](double sd) {
            sys.Parameters(L.SD) = sd;
            dcovector out(12);
            sys(state(), out);
            Vec d(6);
            for (int k = 0; k < 6; ++k)
                d[k] = sys.RHS(k) - base[k];
            sys.Parameters(L.SD) = 0.0;
            return d;
        };
        const Vec plus = added(0.7), minus = added(-0.7), half = added(0.35), none = added(0.0);
        double power = 0.0;
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(minus[k], -plus[k], 1e-12) << "row " << k;
            EXPECT_NEAR(half[k], 0.5 * plus[k], 1e-12) << "row " << k;
            EXPECT_EQ(none[k], 0.0) << "row " << k;
            power += plus[k] * v[k];
        }
        EXPECT_LT(power, 0.0); // a positive SD damps
    }
}

// The controller returns true and changes nothing: its countdown of CtrlFlag and the
// setting of CtrlVel are switched off by their leading false.
TEST_F(HOPPER_FRAGMENTS_SUITE, ControllerCountsNothingDown)
{
    randomise(false);
    const int ctrl_vel = L.count - 2;
    sys.Parameters(ctrl_vel) = 0.3;
    for (double ctrlflag : {3.0, 1.0, 0.5, 0.0, -2.0}) {
        for (bool impact : {true, false}) {
            SCOPED_TRACE("CtrlFlag " + to_string(ctrlflag) + (impact ? " at an impact" : ""));
            sys.Parameters(L.CtrlFlag) = ctrlflag;
            sys.Impact = impact;
            sys.ImpactCounter = 2;
            const dcovector before = sys.Parameters;
            EXPECT_TRUE(sys.Controller());
            for (int k = 0; k < L.count; ++k)
                EXPECT_EQ(sys.Parameters(k), before(k)) << "parameter " << k;
        }
    }
}

} // namespace hopper_fragments
