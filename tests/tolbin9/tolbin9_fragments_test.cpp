// tolbin9's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family (mass matrix,
// potential and damping forces, constraints, constrained system, impact map, energies,
// events; tests/support/hopper_fragments.h) and, here, tolbin9's ten hand-written sources.
// Every expected value is written by hand from the model's geometry, independent of the
// generator.
//
// The build runs tolbin9 in a sandbox (HOME in the build tree) and compiles the fragments
// it installed in <sandbox>/home/cpp/Trevolt/cfiles together with tolbin9's ten hand-written
// sources (models/). With the declared switches (SD = 0, CtrlFlag = 0, ISFFlag = 0) their
// force hooks add nothing, so RHS holds the derived generalised force; the hooks themselves
// are checked at the end.

#define HOPPER_FRAGMENTS_SUITE Tolbin9Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout29()
// the eight guards, RealTime, PEmod, TEmod, q3_t_init, q0_t_init, Foot_x and the 20
// printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 34
#include "hopper_fragments.h"

namespace hopper_fragments {

// tolbin9's parameter indices (its declaration order).
enum Par {
    m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma_, EI, LSpring, ODMult, SD,
    c1, c2, c3, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, SlopeFlag, PerN, CtrlVel, CtrlGain,
    NPar
};

// ---- tolbin9's hand-written sources ------------------------------------------------------

TEST_F(Tolbin9Fragments, LaunchControlDrivesTheForwardSpeedWhileCtrlFlagIsPositive)
{
    randomise(false);
    sys.Parameters(CtrlVel) = 0.3;
    sys.Parameters(CtrlGain) = 0.8;
    sys.ChangeState(Hybrid::freefall, true);
    const Vec base = derived_rhs();
    sys.Parameters(CtrlFlag) = 2;
    dcovector out(12);
    sys(state(), out);
    EXPECT_NEAR(sys.RHS(0), base[0], tol); // pitch feedback with zero gain
    EXPECT_NEAR(sys.RHS(1), base[1] - 0.8 * (v[1] - 0.3), tol);
    for (int k = 2; k < 6; ++k)
        EXPECT_NEAR(sys.RHS(k), base[k], tol);
}

// Modal damping on the stiffer mode only, with the deflections' mass Mx = (J M^-1 J^T)^-1.
TEST_F(Tolbin9Fragments, ModalDampingActsOnTheStifferModeOnly)
{
    expect_modal_damping_on_the_stiffer_mode(deflection_mass::inverse_mobility);
}

// The controller counts controlled impacts down, clears ISFNumer at an impact and keeps the
// largest foot height between impacts; with SlopeFlag set the slope follows the table.
TEST_F(Tolbin9Fragments, ControllerAndSlopeDeviation)
{
    randomise(false);
    sys.Parameters(CtrlFlag) = 2;
    sys.Parameters(ISFNumer) = 0.4;
    sys.Impact = true;
    sys.ImpactCounter = 1;
    EXPECT_TRUE(sys.Controller());
    EXPECT_EQ(sys.Parameters(CtrlFlag), 1.0);
    EXPECT_EQ(sys.Parameters(ISFNumer), 0.0);
    sys.Impact = false;
    sys.Controller();
    const double h = model.footz(q);
    EXPECT_EQ(sys.Parameters(ISFNumer), max(0.0, h));
    sys.Variables(5) += 0.5; // the foot rises
    sys.Controller();
    EXPECT_NEAR(sys.Parameters(ISFNumer), max(0.0, h + 0.5), 1e-15);
    sys.Variables(5) -= 1.0;
    sys.Controller();
    EXPECT_NEAR(sys.Parameters(ISFNumer), max(0.0, h + 0.5), 1e-15);

    // slope: remembered at the first impact, then deviated by distance travelled
    const double gamma0 = sys.Parameters(gamma_), x0 = sys.Variables(1);
    sys.Parameters(SlopeFlag) = 1;
    sys.Impact = true;
    sys.ImpactCounter = 1;
    sys.Controller();
    EXPECT_EQ(sys.Parameters(gamma_), gamma0);
    EXPECT_EQ(sys.Parameters(CtrlFlag), 0.0);
    sys.Controller(); // counted down no further
    EXPECT_EQ(sys.Parameters(CtrlFlag), 0.0);
    struct Row {
        double travel, deviation;
    };
    // the table spans 12 length units in 24 entries
    for (const Row& r : {Row{0.75, 1.2276e-03}, Row{11.9, 3.3552e-04}, Row{6.1, -1.1053e-03},
                         Row{-0.5, 0.0}, Row{12.5, 0.0}}) {
        SCOPED_TRACE(r.travel);
        sys.ImpactCounter += 1;
        sys.Variables(1) = x0 + r.travel;
        sys.Controller();
        EXPECT_NEAR(sys.Parameters(gamma_), gamma0 + r.deviation, 1e-15);
    }
}

// DeltaTE: change of TE between calls; HopLength: change of Foot_x between impacts.
TEST_F(Tolbin9Fragments, EnergyChangeAndHopLength)
{
    randomise(false);
    EXPECT_EQ(sys.DeltaTE(), 0.0); // first call
    const double te0 = sys.TE();
    sys.Variables(7) += 0.3;
    const double te1 = sys.TE();
    EXPECT_NEAR(sys.DeltaTE(), te1 - te0, 1e-14);
    EXPECT_EQ(sys.DeltaTE(), 0.0);

    expect_hop_length(0.25); // calls at the same impact return the same length
}

} // namespace hopper_fragments
