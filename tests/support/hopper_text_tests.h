// Checks of the registered texts that tolbin3 to tolbin8 share (hopper_common.h): the modal
// damping nmdamp, the section test, TEmod and the set initial pitch rates, the energy change
// DeltaTE and the hop length HopLength, and the sliding force. Included after
// hopper_fragments.h by a program whose model registers these texts; expected values come
// from the hand formulas and closed forms, not from the texts.
#pragma once

#ifndef HOPPER_FRAGMENTS_SUITE
#error "include hopper_fragments.h first"
#endif

namespace hopper_fragments {

// The texts' nmdamp sees the deflections' mass as (J J^T)^-1 J M J^T (J J^T)^-1.
TEST_F(HOPPER_FRAGMENTS_SUITE, ModalDampingTextActsOnTheStifferModeOnly)
{
    expect_modal_damping_on_the_stiffer_mode(deflection_mass::projected);
}

// DeltaTE: TE less its value at the previous call. Its static starts at 0.0, so the first
// call of a process gives TE itself; printing a state record calls it too, so that call is
// made in a process of its own (a death-test child that runs this test alone).
TEST_F(HOPPER_FRAGMENTS_SUITE, EnergyChangeText)
{
    randomise(false);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(sys.DeltaTE() == sys.TE() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    sys.DeltaTE();
    const double te0 = sys.TE();
    sys.Variables(7) += 0.3;
    const double te1 = sys.TE();
    ASSERT_NE(te1, te0);
    EXPECT_NEAR(sys.DeltaTE(), te1 - te0, 1e-14);
    EXPECT_EQ(sys.DeltaTE(), 0.0);
}

// Map_Function ends a map iteration at an impact after which the state is stance and whose
// count is a multiple of PerN truncated to an int.
TEST_F(HOPPER_FRAGMENTS_SUITE, SectionTestText)
{
    randomise(false);
    struct Row {
        bool impact;
        Hybrid::StateList state;
        unsigned count;
        double pern;
        bool section;
    };
    for (const Row& r : {Row{true, Hybrid::stance, 3, 1.0, true}, Row{true, Hybrid::stance, 4, 2.0, true},
                         Row{true, Hybrid::stance, 3, 2.0, false}, Row{true, Hybrid::stance, 6, 2.9, true},
                         Row{true, Hybrid::stance, 8, 8.0, true}, Row{true, Hybrid::stance, 12, 8.0, false},
                         Row{true, Hybrid::freefall, 4, 1.0, false}, Row{true, Hybrid::sliding, 4, 1.0, false},
                         Row{false, Hybrid::stance, 4, 1.0, false}}) {
        SCOPED_TRACE("impact " + to_string(r.impact) + " state " + sys.StateNames[r.state] + " count " +
                     to_string(r.count) + " PerN " + to_string(r.pern));
        sys.Impact = r.impact;
        sys.ChangeState(r.state, true);
        sys.ImpactCounter = r.count;
        sys.Parameters(hopper_pern_entry) = r.pern;
        EXPECT_EQ(sys.Map_Function(), r.section);
    }
}

// TEmod is PEmod plus the kinetic energy; q3_t_init and q0_t_init are the set initial pitch
// rates of the leg and of the main body, entries 9 and 6 of VariablesSet.
TEST_F(HOPPER_FRAGMENTS_SUITE, ModifiedEnergyAndInitialRateTexts)
{
    randomise(false);
    EXPECT_NEAR(sys.TEmod(), hand_pemod() + hand_ke(), tol);
    for (int i = 0; i < 12; ++i)
        sys.VariablesSet(i) = 10.0 + i;
    EXPECT_EQ(sys.q3_t_init(), 19.0);
    EXPECT_EQ(sys.q0_t_init(), 16.0);
}

// HopLength: a second call at the same impact gives 0.0, as the text keeps the foot's x of
// the call before.
TEST_F(HOPPER_FRAGMENTS_SUITE, HopLengthText)
{
    expect_hop_length(0.0);
}

// rcontact_isf evaluates the equations of motion at Variables (Get_Accelerations) from inside
// the evaluation at InVec, which then goes on with the system matrix and right-hand side of
// that inner evaluation: in sliding, with ISFFlag at 1.0, the accelerations belong to the
// simulator's state Variables and not to the InVec they were asked for. No event of the model
// leads into sliding, so a simulation from stance never evaluates it.
TEST_F(HOPPER_FRAGMENTS_SUITE, SlidingTextsEvaluateTheSystemAtVariablesNotAtInVec)
{
    randomise(false);
    sys.ChangeState(Hybrid::sliding, true);
    const dcovector at_variables = state();
    dcovector elsewhere = state();
    elsewhere(0) += 0.2; // another pitch of the main body: another slot Jacobian
    dcovector out(12);
    sys(elsewhere, out);
    const dgematrix mat_elsewhere = sys.MAT;
    sys(at_variables, out);
    const dgematrix mat_variables = sys.MAT;
    ASSERT_GT(fabs(mat_elsewhere(6, 0) - mat_variables(6, 0)), 1e-3);

    sys.Parameters(L.ISFFlag) = 1.0;
    sys(elsewhere, out);
    for (int r = 0; r < sys.MAT.m; ++r)
        for (int c = 0; c < sys.MAT.n; ++c)
            EXPECT_EQ(sys.MAT(r, c), mat_variables(r, c)) << r << "," << c;
}

} // namespace hopper_fragments
