// tolbin4's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family
// (tests/support/hopper_fragments.h), the texts tolbin4 shares with the versions around it
// (tests/support/hopper_text_tests.h) and, here, its energy-kick controller.
//
// The fragments are those simmodels/tolbin4 generates in its sandbox.

#define HOPPER_FRAGMENTS_SUITE Tolbin4Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout25()
// the eight guards, PEmod, TEmod, q3_t_init, q0_t_init, DeltaTE, Foot_x, HopLength and the 20
// printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 35
#include "hopper_fragments.h"
#include "hopper_text_tests.h"

namespace hopper_fragments {

// tolbin4's parameters that the family's layout does not name
enum { CtrlE = 23, CtrlK = 24 };

// At an impact while CtrlFlag != 0 and TEmod lies below CtrlE, the controller adds CtrlK to
// the leg's pitch rate q3_t; otherwise it changes nothing. It always returns true.
TEST_F(Tolbin4Fragments, ControllerKicksTheLegsPitchRateBelowTheEnergy)
{
    struct Row {
        double ctrlflag;
        bool impact;
        double energy_margin; // CtrlE - TEmod
        bool kicks;
    };
    for (const Row& r : {Row{1.0, true, 0.1, true}, Row{-1.0, true, 0.1, true}, Row{1.0, true, -0.1, false},
                         Row{1.0, true, 0.0, false}, Row{0.0, true, 0.1, false}, Row{1.0, false, 0.1, false}}) {
        SCOPED_TRACE("CtrlFlag " + to_string(r.ctrlflag) + " impact " + to_string(r.impact) + " margin " +
                     to_string(r.energy_margin));
        randomise(false);
        const double temod = hand_pemod() + hand_ke();
        const double kick = 0.37;
        // at a zero margin use the generated TEmod itself, so that TEmod() < CtrlE is false exactly
        sys.Parameters(CtrlE) = r.energy_margin == 0.0 ? sys.TEmod() : temod + r.energy_margin;
        sys.Parameters(CtrlK) = kick;
        sys.Parameters(L.CtrlFlag) = r.ctrlflag;
        sys.Impact = r.impact;
        const dcovector before = sys.Variables;
        EXPECT_TRUE(sys.Controller());
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(sys.Variables(i), before(i) + (i == 9 && r.kicks ? kick : 0.0)) << i;
        for (int j = 0; j < L.count; ++j)
            EXPECT_EQ(sys.Parameters(j), j == CtrlE ? sys.Parameters(CtrlE) : j == CtrlK ? kick
                                                    : j == L.CtrlFlag ? r.ctrlflag : model.p[j]) << j;
    }
}

} // namespace hopper_fragments
