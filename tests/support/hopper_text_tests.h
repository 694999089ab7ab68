// Checks of the registered texts that tolbin3 to tolbin8 share (hopper_common.h): the modal
// damping nmdamp, the energy change DeltaTE and the hop length HopLength, and the sliding
// force. Included after hopper_fragments.h by a program whose model registers these texts;
// expected values come from the hand formulas and closed forms, not from the texts.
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
