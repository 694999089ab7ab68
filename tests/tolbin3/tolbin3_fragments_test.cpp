// tolbin3's generated fragments compiled into a minimal simulator class and evaluated at
// random states and parameters: the derivation checks of the hopper family (mass matrix,
// potential force, constraints, constrained system, impact map, energies, events;
// tests/support/hopper_fragments.h), the texts tolbin3 shares with the later versions
// (tests/support/hopper_text_tests.h) and, here, its own texts: the controller that sets the
// slope from the kinetic energy and the printed initial values of the section coordinates.
//
// The fragments are those simmodels/tolbin3 generates in its sandbox.

#define HOPPER_FRAGMENTS_SUITE Tolbin3Fragments
#define HOPPER_FRAGMENTS_LAYOUT hopper_hand::layout25()
// the eight guards, PEmod, TEmod, the six initial values, DeltaTE, Foot_x, HopLength and the
// 20 printable built-ins
#define HOPPER_FRAGMENTS_PRINTABLES 39
#include "hopper_fragments.h"
#include "hopper_text_tests.h"

namespace hopper_fragments {

// tolbin3's parameters that the family's layout does not name
enum { Ctrlgamma = 23, CtrlKE = 24 };

// At an impact while CtrlFlag != 0 the controller writes "KE=", the kinetic energy and a line
// end, and sets gamma = Ctrlgamma + PerN (CtrlKE - KE); otherwise it changes nothing. It
// always returns true.
TEST_F(Tolbin3Fragments, ControllerSetsTheSlopeFromTheKineticEnergy)
{
    struct Row {
        double ctrlflag;
        bool impact;
        bool acts;
    };
    for (const Row& r : {Row{1.0, true, true}, Row{-2.0, true, true}, Row{0.5, true, true}, Row{0.0, true, false},
                         Row{1.0, false, false}}) {
        SCOPED_TRACE("CtrlFlag " + to_string(r.ctrlflag) + " impact " + to_string(r.impact));
        randomise(false);
        const double ke = hand_ke();
        const double pern = 2.0, ctrl_gamma = 0.045, ctrl_ke = 0.09, gamma0 = sys.Parameters(L.gamma);
        sys.Parameters(hopper_pern_entry) = pern;
        sys.Parameters(Ctrlgamma) = ctrl_gamma;
        sys.Parameters(CtrlKE) = ctrl_ke;
        sys.Parameters(L.CtrlFlag) = r.ctrlflag;
        sys.Impact = r.impact;
        bool result = false;
        const string console = console_of([&] { result = sys.Controller(); });
        EXPECT_TRUE(result);
        ostringstream expected;
        if (r.acts)
            expected << "KE=" << ke << "\n";
        EXPECT_EQ(console, expected.str());
        EXPECT_NEAR(sys.Parameters(L.gamma), r.acts ? ctrl_gamma + pern * (ctrl_ke - ke) : gamma0, 1e-14);
        EXPECT_EQ(sys.Parameters(L.CtrlFlag), r.ctrlflag);
    }
}

// q0_init .. q3_t_init: the set initial values of the six section coordinates, entries 0, 6,
// 2, 8, 3 and 9 of VariablesSet, in their columns after TEmod.
TEST_F(Tolbin3Fragments, InitialValuesOfTheSectionCoordinates)
{
    randomise(false);
    for (int i = 0; i < 12; ++i)
        sys.VariablesSet(i) = 100.0 + i;
    EXPECT_EQ(sys.q0_init(), 100.0);
    EXPECT_EQ(sys.q0_t_init(), 106.0);
    EXPECT_EQ(sys.q2_init(), 102.0);
    EXPECT_EQ(sys.q2_t_init(), 108.0);
    EXPECT_EQ(sys.q3_init(), 103.0);
    EXPECT_EQ(sys.q3_t_init(), 109.0);
    ostringstream os;
    sys.PrintState(os, ", ");
    // 12 variables, 12 Newton-Euler coordinates, 25 parameters, 8 guards, PEmod, TEmod
    const string rec = os.str();
    vector<string> cells;
    for (size_t a = 0, b; (b = rec.find(", ", a)) != string::npos; a = b + 2)
        cells.push_back(rec.substr(a, b - a));
    ASSERT_GT(cells.size(), 65u);
    const vector<double> section = {100, 106, 102, 108, 103, 109};
    for (size_t k = 0; k < section.size(); ++k)
        EXPECT_EQ(stod(cells[59 + k]), section[k]) << k;
}

} // namespace hopper_fragments
