// tolbin8's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family (mass matrix,
// potential and damping forces, constraints, constrained system, impact map, energies,
// events; tests/support/hopper_fragments.h), the texts tolbin8 shares with the versions
// before it (tests/support/hopper_text_tests.h) and, here, its own texts: the controller,
// the slope deviation, the launch control and the modal damping's switch.
//
// The fragments are those simmodels/tolbin8 generates in its sandbox; "functions.c"
// includes simmodels/tolbin8/function_donothing.c.

#define HOPPER_FRAGMENTS_SUITE Tolbin8Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout29()
// the eight guards, RealTime, PEmod, TEmod, q3_t_init, q0_t_init, DeltaTE, Foot_x, HopLength
// and the 20 printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 36
#include "hopper_fragments.h"
#include "hopper_text_tests.h"

namespace hopper_fragments {

// tolbin8's parameters that the family's layout does not name
enum { SlopeFlag = 25, CtrlVel = 27, CtrlGain = 28 };

// At every impact the controller counts CtrlFlag down while it is above 0, writes donothing()
// (an empty text) and a line end, and clears ISFNumer; between impacts ISFNumer keeps the
// largest foot height since the last impact.
TEST_F(Tolbin8Fragments, ControllerCountsDownWritesAndTracksTheFootHeight)
{
    randomise(false);
    sys.Parameters(L.CtrlFlag) = 2;
    sys.Parameters(L.ISFNumer) = 0.4;
    sys.Impact = true;
    sys.ImpactCounter = 1;
    bool result = false;
    EXPECT_EQ(console_of([&] { result = sys.Controller(); }), "\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(sys.Parameters(L.CtrlFlag), 1.0);
    EXPECT_EQ(sys.Parameters(L.ISFNumer), 0.0);
    for (double expected : {0.0, 0.0}) { // counted down to 0, then no further
        console_of([&] { sys.Controller(); });
        EXPECT_EQ(sys.Parameters(L.CtrlFlag), expected);
    }
    sys.Impact = false;
    EXPECT_EQ(console_of([&] { sys.Controller(); }), "");
    const double h = model.footz(q);
    EXPECT_EQ(sys.Parameters(L.ISFNumer), max(0.0, h));
    sys.Variables(5) += 0.5; // the foot rises
    sys.Controller();
    EXPECT_NEAR(sys.Parameters(L.ISFNumer), max(0.0, h + 0.5), 1e-15);
    sys.Variables(5) -= 1.0;
    sys.Controller();
    EXPECT_NEAR(sys.Parameters(L.ISFNumer), max(0.0, h + 0.5), 1e-15);
}

// With SlopeFlag set the controller calls the slope deviation at every impact: at the first
// impact it records gamma and x; later, for a travel d in (0, 23.0), gamma is the recorded
// slope plus entry int(93 d / 23.0) of the table; elsewhere the recorded slope.
TEST_F(Tolbin8Fragments, SlopeDeviationFollowsTheTable)
{
    const auto [gamma0, x0] = first_impact_with_slope_deviation(SlopeFlag);
    const int gamma = L.gamma;
    const double cell = 23.0 / 93;
    struct Row {
        double travel, deviation;
    };
    // the table's first and last entries, its largest (index 38) and smallest (index 78)
    for (const Row& r : {Row{0.5 * cell, 4.3515e-03}, Row{38.5 * cell, 4.8185e-03}, Row{78.5 * cell, -6.5811e-03},
                         Row{92.5 * cell, -3.5405e-03}, Row{0.0, 0.0}, Row{-1.0, 0.0}, Row{23.0, 0.0},
                         Row{30.0, 0.0}}) {
        SCOPED_TRACE(r.travel);
        sys.ImpactCounter += 1;
        sys.Variables(1) = x0 + r.travel;
        console_of([&] { sys.Controller(); });
        EXPECT_NEAR(sys.Parameters(gamma), gamma0 + r.deviation, 1e-15);
    }
    // without SlopeFlag the slope stays
    sys.Parameters(SlopeFlag) = 0;
    sys.Parameters(gamma) = 0.5;
    sys.Variables(1) = x0 + 0.5 * cell;
    console_of([&] { sys.Controller(); });
    EXPECT_EQ(sys.Parameters(gamma), 0.5);
}

// While CtrlFlag > 0 the launch control adds -CtrlGain (q1_t - CtrlVel) to the q1 row; its
// pitch term has the gain 0.0. The modal damping acts only while SD > 0.
TEST_F(Tolbin8Fragments, LaunchControlAndModalDampingSwitches)
{
    randomise(false);
    sys.Parameters(CtrlVel) = 0.3;
    sys.Parameters(CtrlGain) = 0.8;
    sys.ChangeState(Hybrid::freefall, true);
    const Vec base = derived_rhs();
    struct Row {
        double ctrlflag, sd, q1_force;
    };
    for (const Row& r : {Row{2, 0, -0.8 * (v[1] - 0.3)}, Row{0.5, 0, -0.8 * (v[1] - 0.3)}, Row{0, 0, 0.0},
                         Row{-1, 0, 0.0}, Row{0, -0.7, 0.0}}) {
        SCOPED_TRACE("CtrlFlag " + to_string(r.ctrlflag) + " SD " + to_string(r.sd));
        sys.Parameters(L.CtrlFlag) = r.ctrlflag;
        sys.Parameters(L.SD) = r.sd;
        dcovector out(12);
        sys(state(), out);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(sys.RHS(k), base[k] + (k == 1 ? r.q1_force : 0.0), tol) << "row " << k;
    }
}

// The controller keeps the largest foot height since the last impact in ISFNumer, which the
// sliding-force text also writes: at a lift-off the event's branch condition slide_dpower()
// runs rcontact_isf, which replaces the kept height by minus the contact point's vertical
// acceleration in the state just entered (freefall) and leaves ISFFlag at 1.0.
TEST_F(Tolbin8Fragments, LiftOffReplacesTheKeptFootHeight)
{
    randomise(false);
    sys.ChangeState(Hybrid::freefall, true);
    sys.Parameters(L.ISFNumer) = 0.3; // a foot height kept by the controller
    dcovector out(12);
    sys(state(), out);
    Vec a(6);
    for (int i = 0; i < 6; ++i)
        a[i] = out(6 + i);
    const Vec Jfz = grad([this](const vector<cplx>& z) { return model.footz(z); }, q);
    const double az = dot(Jfz, a) + along2([this](const vector<cplx>& z) { return model.footz(z); }, q, v);
    sys.slide_dpower();
    EXPECT_NEAR(sys.Parameters(L.ISFNumer), -az, tol_fd);
    EXPECT_EQ(sys.Parameters(L.ISFFlag), 1.0);
}

} // namespace hopper_fragments
