// Implicit differentiation against the direct route: put explicit functions of t in for the
// coordinates, differentiate by t, compare by value.
#include "implicit_diff.h"

#include "test_support.h"

using namespace GiNaC;
using test_support::exactly_equal;
using test_support::run_in_child;
using test_support::same_value;

namespace {

const symbol t("t"), p("p"), third0("third0"), third1("third1");

// q0(t) and q1(t): smooth, with non-vanishing derivatives of every order used.
const ex f0 = sin(2 * t) + t * t / 3 + p * t;
const ex f1 = exp(t / 2) * cos(t) - t;

// Each symbol of the chain q -> q_t -> q_tt -> third by its explicit function of t.
exmap explicit_functions()
{
    exmap m;
    m[q0] = f0;
    m[q1] = f1;
    m[q0_t] = f0.diff(t);
    m[q1_t] = f1.diff(t);
    m[q0_tt] = f0.diff(t, 2);
    m[q1_tt] = f1.diff(t, 2);
    m[third0] = f0.diff(t, 3);
    m[third1] = f1.diff(t, 3);
    return m;
}

// Registers q, q_t and q_tt, so that derivatives up to the third order are exact.
Implicit_Differentiator chain_differentiator()
{
    Implicit_Differentiator d;
    d.Implicit_Set_Variables(lst{q0, q1, q0_t, q1_t, q0_tt, q1_tt},
                             lst{q0_t, q1_t, q0_tt, q1_tt, third0, third1});
    return d;
}

// The generator's registration: positions and velocities.
Implicit_Differentiator generator_differentiator()
{
    Implicit_Differentiator d;
    d.Implicit_Set_Variables(matrix(4, 1, lst{q0, q1, q0_t, q1_t}),
                             matrix(4, 1, lst{q0_t, q1_t, q0_tt, q1_tt}));
    return d;
}

// Expressions with the highest time derivative they contain (0: positions only).
const struct {
    ex e;
    unsigned order;
} samples[] = {
    {q0 * q1, 0},
    {sin(q0) * cos(q1) + p * q1 * q1, 0},
    {exp(q0 - q1) / (2 + q1 * q1), 0},
    {sqrt(3 + q0 * q0) * q1, 0},
    {pow(q0, 3) - q0_t * sin(q1), 1},
    {q0_t * q1_t + q0 * q1_t * cos(q0), 1},
    {q0_tt * q1 - q1_t * q1_t, 2},
};

} // namespace

TEST(ImplicitDiff, EdgeCases)
{
    const Implicit_Differentiator d = generator_differentiator();
    EXPECT_TRUE(d.ImplicitDiff(q0).is_equal(q0_t));
    EXPECT_TRUE(d.ImplicitDiff(q0_t).is_equal(q0_tt));
    EXPECT_TRUE(d.ImplicitDiff(q0_tt).is_zero());
    EXPECT_TRUE(d.ImplicitDiff(p).is_zero());
    EXPECT_TRUE(exactly_equal(d.ImplicitDiff(sin(q0)), cos(q0) * q0_t));
    EXPECT_TRUE(
        exactly_equal(d.ImplicitDiff(q0 * q1, 2), q0_tt * q1 + 2 * q0_t * q1_t + q0 * q1_tt));
    EXPECT_TRUE(d.ImplicitDiff(sin(q0) * q1, 0).is_equal(sin(q0) * q1));
    // No formal function or derivative is left behind.
    const ex dd = d.ImplicitDiff(exp(q0 * q1_t), 2);
    EXPECT_FALSE(dd.has(implicit_diff_var));
}

TEST(ImplicitDiff, ListsAndMatricesEntryByEntry)
{
    const Implicit_Differentiator d = generator_differentiator();
    const ex l = d.ImplicitDiff(lst{q0, q1 * q1});
    ASSERT_TRUE(is_a<lst>(l));
    EXPECT_TRUE(exactly_equal(l.op(1), 2 * q1 * q1_t));
    const ex M = d.ImplicitDiff(matrix(1, 2, lst{q0, q0_t}));
    ASSERT_TRUE(is_a<matrix>(M));
    EXPECT_TRUE(ex_to<matrix>(M)(0, 1).is_equal(q0_tt));
    // Empty containers keep their shape.
    EXPECT_EQ(d.ImplicitDiff(lst{}).nops(), 0u);
    const ex empty = d.ImplicitDiff(matrix(0, 1));
    ASSERT_TRUE(is_a<matrix>(empty));
    EXPECT_EQ(ex_to<matrix>(empty).rows(), 0u);
}

TEST(ImplicitDiff, AgreesWithExplicitFunctionsOfTime)
{
    const exmap F = explicit_functions();
    const Implicit_Differentiator d = chain_differentiator();
    for (size_t i = 0; i < sizeof samples / sizeof samples[0]; ++i) {
        SCOPED_TRACE(i);
        const ex direct0 = samples[i].e.subs(F);
        // The chain ends at the third derivative.
        for (unsigned n = 0; n + samples[i].order <= 3; ++n) {
            SCOPED_TRACE(n);
            const ex implicit = d.ImplicitDiff(samples[i].e, n).subs(F);
            EXPECT_TRUE(same_value(implicit, direct0.diff(t, n), {t, p}, 10 + n, 5, 1e-9));
        }
    }
}

TEST(ImplicitDiff, GeneratorRegistrationAgreesUpToSecondOrder)
{
    // With positions and velocities registered the second derivative of a position
    // expression is exact (accelerations then count as constants).
    const exmap F = explicit_functions();
    const Implicit_Differentiator d = generator_differentiator();
    const ex e = sin(q0) * cos(q1) + p * q1 * q1;
    for (unsigned n = 1; n <= 2; ++n)
        EXPECT_TRUE(same_value(d.ImplicitDiff(e, n).subs(F), e.subs(F).diff(t, n), {t, p}, n));
}

TEST(ImplicitJacobian, AgreesWithPartialDerivatives)
{
    const Implicit_Differentiator d = generator_differentiator();
    const symbol Q0("Q0"), Q1("Q1"), V0("V0"), V1("V1");
    const exmap to_plain{{q0, Q0}, {q1, Q1}, {q0_t, V0}, {q1_t, V1}};
    // Position expressions by the velocities: the Jacobian by the coordinates.
    const lst pos{q0 * q1, sin(q0) * cos(q1) + p * q1 * q1, exp(q0 - q1)};
    const matrix J = d.ImplicitJacobian(pos, lst{q0_t, q1_t});
    ASSERT_EQ(J.rows(), 3u);
    ASSERT_EQ(J.cols(), 2u);
    for (unsigned i = 0; i < 3; ++i) {
        const ex plain = pos.op(i).subs(to_plain);
        EXPECT_TRUE(same_value(J(i, 0).subs(to_plain), plain.diff(Q0), {Q0, Q1, p}));
        EXPECT_TRUE(same_value(J(i, 1).subs(to_plain), plain.diff(Q1), {Q0, Q1, p}));
    }
    // Expressions linear in the velocities by the accelerations: the Jacobian by the velocities.
    const lst vel{q0_t * sin(q1) - 3 * q1_t, q1_t * q0 * q0};
    const matrix Jv = d.ImplicitJacobian(vel, matrix(2, 1, lst{q0_tt, q1_tt}));
    for (unsigned i = 0; i < 2; ++i) {
        const ex plain = vel.op(i).subs(to_plain);
        EXPECT_TRUE(same_value(Jv(i, 0).subs(to_plain), plain.diff(V0), {Q0, Q1, V0, V1}));
        EXPECT_TRUE(same_value(Jv(i, 1).subs(to_plain), plain.diff(V1), {Q0, Q1, V0, V1}));
    }
    // The cases worked by hand.
    const matrix a = d.ImplicitJacobian(lst{q0 + q1 * q1}, lst{q0_t, q1_t});
    EXPECT_TRUE(a(0, 0).is_equal(1));
    EXPECT_TRUE(exactly_equal(a(0, 1), 2 * q1));
    const matrix b = d.ImplicitJacobian(lst{q0_t * sin(q1)}, lst{q0_tt, q1_tt});
    EXPECT_TRUE(b(0, 0).is_equal(sin(q1)));
    EXPECT_TRUE(b(0, 1).is_zero());
}

TEST(ImplicitDiff, SecondRegistrationReplacesTheFirst)
{
    Implicit_Differentiator d;
    d.Implicit_Set_Variables(lst{q0}, lst{q0_t});
    EXPECT_TRUE(d.ImplicitDiff(q0).is_equal(q0_t));
    d.Implicit_Set_Variables(lst{q1}, lst{q1_t});
    EXPECT_TRUE(d.ImplicitDiff(q0).is_zero());
    EXPECT_TRUE(d.ImplicitDiff(q0 * q1).is_equal(q0 * q1_t));
    EXPECT_EQ(d.var_to_function_map.size(), 1u);
    EXPECT_EQ(d.function_to_var_map.size(), 2u);
}

TEST(ImplicitDiff, RegistrationLimits)
{
    // 32 variables work (16 coordinates with their velocities).
    lst vars, dvars;
    for (unsigned i = 0; i < 16; ++i) {
        vars.append(*toolkit_coordinate_family[i][0]);
        dvars.append(*toolkit_coordinate_family[i][1]);
    }
    for (unsigned i = 0; i < 16; ++i) {
        vars.append(*toolkit_coordinate_family[i][1]);
        dvars.append(*toolkit_coordinate_family[i][2]);
    }
    Implicit_Differentiator d;
    d.Implicit_Set_Variables(vars, dvars);
    EXPECT_TRUE(d.ImplicitDiff(q15_t).is_equal(q15_tt));

    const auto empty = run_in_child([] {
        Implicit_Differentiator e;
        e.Implicit_Set_Variables(lst{}, lst{});
    });
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "generate_exmap: require non-empty structures\n");

    const auto too_many = run_in_child([] {
        lst v, dv;
        for (unsigned i = 0; i < 33; ++i) {
            v.append(*toolkit_coordinate_family[i][0]);
            dv.append(*toolkit_coordinate_family[i][1]);
        }
        v.append(q0_t);
        dv.append(q0_tt);
        Implicit_Differentiator e;
        e.Implicit_Set_Variables(v, dv);
    });
    EXPECT_TRUE(too_many.exited);
    EXPECT_EQ(too_many.status, 1);
    EXPECT_EQ(too_many.err,
              "Implicit_Set_Variables: at most 33 variables can be registered, got 34\n");
}
