// Coefficient matrices, derivatives by expressions, gradients, rotations, cross products.
#include "coeffs.h"
#include "symbols.h"

#include "test_support.h"

using namespace GiNaC;
using test_support::exactly_equal;
using test_support::run_in_child;
using test_support::same_value;

namespace {

const symbol a("a"), b("b"), x("x"), y("y"), z("z"), w("w"), t("t");

// Random expression built from terms coefficient * monomial in vars, each var to a power of
// at most max_power. A term of positive degree may carry sin/cos of the vars in its
// coefficient; a term of degree 0 is free of the vars (so "free part" is well defined).
struct RandomInput {
    ex e;         // the input, unexpanded (products of sums)
    ex free_part; // sum of its terms without any var
};

RandomInput random_input(const lst& vars, unsigned max_power, std::mt19937& rng)
{
    std::uniform_int_distribution<int> coef(-4, 4), power(0, static_cast<int>(max_power)),
        pick(0, 5), nterms(2, 6);
    const ex others[] = {a, b, sin(a), cos(b), a * b, 1};
    RandomInput r{0, 0};
    const int n = nterms(rng);
    for (int k = 0; k < n; ++k) {
        ex mono = 1;
        int degree = 0;
        for (const auto& v : vars) {
            const int p = power(rng);
            mono *= pow(v, p);
            degree += p;
        }
        ex c = coef(rng) * others[pick(rng)];
        if (degree > 0 && pick(rng) < 2)
            c *= sin(vars.op(0)) + cos(vars.op(vars.nops() - 1));
        // Keep an unexpanded factor so that expansion matters.
        const ex term = c * (mono + (degree > 0 ? mono * a : 0));
        r.e += term;
        if (degree == 0)
            r.free_part += term;
    }
    return r;
}

matrix as_column(const lst& l)
{
    matrix m(static_cast<unsigned>(l.nops()), 1);
    for (unsigned i = 0; i < l.nops(); ++i)
        m(i, 0) = l.op(i);
    return m;
}

} // namespace

// M * vars + (terms free of vars) reproduces expand(e) exactly.
TEST(CoeffMatrix, ReproducesTheExpandedInputOnRandomPolynomials)
{
    std::mt19937 rng(7);
    const lst vars{x, y, z};
    for (bool squares : {false, true}) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(trial);
            const RandomInput r0 = random_input(vars, squares ? 2 : 1, rng);
            const RandomInput r1 = random_input(vars, squares ? 2 : 1, rng);
            const matrix M = coeff_matrix(lst{r0.e, r1.e}, vars, squares);
            ASSERT_EQ(M.rows(), 2u);
            ASSERT_EQ(M.cols(), 3u);
            const matrix back = M.mul(as_column(vars));
            EXPECT_TRUE(exactly_equal(back(0, 0) + r0.free_part, r0.e)) << r0.e;
            EXPECT_TRUE(exactly_equal(back(1, 0) + r1.free_part, r1.e)) << r1.e;
        }
    }
}

TEST(CoeffMatrix, LinearInputGivesTheJacobian)
{
    // For input linear in the vars the matrix is the matrix of partial derivatives.
    std::mt19937 rng(3);
    const lst vars{x, y, z};
    for (int trial = 0; trial < 20; ++trial) {
        const RandomInput r = random_input(vars, 1, rng);
        ex lin = 0;
        for (const auto& v : vars)
            lin += r.e.diff(ex_to<symbol>(v)).subs(lst{x == 0, y == 0, z == 0}) * v;
        const matrix M = coeff_matrix(lst{lin}, vars, false);
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_TRUE(exactly_equal(M(0, j), lin.diff(ex_to<symbol>(vars.op(j)))));
    }
}

TEST(CoeffMatrix, EdgeCases)
{
    const struct {
        const char* what;
        ex exprs, vars;
        bool squares;
        matrix expected;
    } rows[] = {
        {"constant dropped", lst{2 * x + 3 * y + 5}, lst{x, y}, false, matrix(1, 2, lst{2, 3})},
        {"mixed term in first column", lst{x * y}, lst{x, y}, false, matrix(1, 2, lst{y, 0})},
        {"order of vars decides", lst{x * y}, lst{y, x}, false, matrix(1, 2, lst{x, 0})},
        {"square dropped", lst{a * x * x + b * x}, lst{x}, false, matrix(1, 1, lst{b})},
        {"square kept", lst{a * x * x + b * x}, lst{x}, true, matrix(1, 1, lst{b + a * x})},
        {"matrix input", matrix(2, 1, lst{x + y, x - y}), lst{x, y}, false,
         matrix(2, 2, lst{1, 1, 1, -1})},
        {"expanded first", lst{(x + 1) * (y + 2)}, lst{x, y}, false, matrix(1, 2, lst{y + 2, 1})},
        {"square times another var", lst{a * x * x * y}, lst{x, y}, false,
         matrix(1, 2, lst{0, a * x * x})},
        {"square right after first power", lst{a * x * x * y}, lst{x, y}, true,
         matrix(1, 2, lst{a * x * y, 0})},
        {"var inside a function dropped", lst{sin(x) + x}, lst{x}, false, matrix(1, 1, lst{1})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const matrix M = coeff_matrix(r.exprs, r.vars, r.squares);
        ASSERT_EQ(M.rows(), r.expected.rows());
        ASSERT_EQ(M.cols(), r.expected.cols());
        for (unsigned i = 0; i < M.rows(); ++i)
            for (unsigned j = 0; j < M.cols(); ++j)
                EXPECT_TRUE(exactly_equal(M(i, j), r.expected(i, j))) << M;
    }
    const matrix M4 = coeff_matrix(matrix(2, 2, lst{x, y, x + y, 0}), lst{x, y}, false);
    EXPECT_EQ(M4.rows(), 4u);
    const matrix none = coeff_matrix(lst{x, y}, lst{}, false);
    EXPECT_EQ(none.rows(), 2u);
    EXPECT_EQ(none.cols(), 0u);
}

TEST(Diff, ByExpressions)
{
    EXPECT_TRUE(exactly_equal(diff(pow(x, 3), x, 2), 6 * x));
    EXPECT_TRUE(diff(sin(x) * y, x, 0).is_equal(sin(x) * y));
    EXPECT_TRUE(exactly_equal(diff(pow(sin(y), 2), sin(y), 1), 2 * sin(y)));
    // By a product, where it stands literally (no algebraic matching of powers).
    EXPECT_TRUE(
        exactly_equal(diff(pow(sin(x * y), 2) + x * y, x * y, 1), 2 * sin(x * y) * cos(x * y) + 1));
    // The dummy never survives.
    const ex d = diff(pow(sin(y), 3) * x, sin(y), 2);
    EXPECT_TRUE(exactly_equal(d, 6 * sin(y) * x));
    EXPECT_EQ(d.subs(lst{x == 1, y == 1}).evalf().info(info_flags::numeric), true);
}

TEST(Diff, GradientAndJacobian)
{
    const matrix g = gradient_vector(x * x * y, lst{x, y});
    ASSERT_EQ(g.rows(), 2u);
    ASSERT_EQ(g.cols(), 1u);
    EXPECT_TRUE(exactly_equal(g(0, 0), 2 * x * y));
    EXPECT_TRUE(exactly_equal(g(1, 0), x * x));

    // Jacobian through the chain rule: F(X(t)) with X = (x(t), y(t)) formal functions of t.
    // Its entries are the partial derivatives of F by the plain variables.
    const ex X0 = implicit_diff_function0(t), X1 = implicit_diff_function1(t);
    const lst F{X0 * X1, X0 + 3 * X1, sin(X0) * X1 * X1};
    const matrix J = jacobian_matrix(F, lst{X0, X1}, t);
    ASSERT_EQ(J.rows(), 3u);
    ASSERT_EQ(J.cols(), 2u);
    const exmap plain{{X0, x}, {X1, y}};
    for (unsigned i = 0; i < 3; ++i) {
        const ex Fi = F.op(i).subs(plain);
        EXPECT_TRUE(exactly_equal(J(i, 0).subs(plain), Fi.diff(x))) << J;
        EXPECT_TRUE(exactly_equal(J(i, 1).subs(plain), Fi.diff(y))) << J;
    }
}

TEST(Diff, GradientRefusesEmptyVariables)
{
    const auto r = run_in_child([] { gradient_vector(x, lst{}); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "gradient: error: variable structure must not be empty\n");
    EXPECT_EQ(r.err, "");
}

TEST(Rotations, OrthogonalWithDeterminantOne)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-3.2, 3.2);
    for (auto R : {Rx, Ry, Rz}) {
        const matrix Ra = R(a);
        // Symbolically, with sin^2 = 1 - cos^2.
        const matrix RtR = Ra.transpose().mul(Ra);
        const ex det = Ra.determinant();
        const exmap pyth{{pow(sin(a), 2), 1 - pow(cos(a), 2)}};
        for (unsigned i = 0; i < 3; ++i)
            for (unsigned j = 0; j < 3; ++j)
                EXPECT_TRUE(exactly_equal(expand(RtR(i, j)).subs(pyth), i == j ? 1 : 0));
        EXPECT_TRUE(exactly_equal(expand(det).subs(pyth), 1));
        // And at random angles.
        for (int k = 0; k < 5; ++k) {
            const double angle = u(rng);
            EXPECT_NEAR(ex_to<numeric>(evalf(det.subs(a == angle))).to_double(), 1.0, 1e-14);
        }
        EXPECT_TRUE(R(0).sub(matrix(3, 3, lst{1, 0, 0, 0, 1, 0, 0, 0, 1})).is_zero_matrix());
    }
}

TEST(Rotations, AxesAndSenses)
{
    const matrix ez(3, 1, lst{0, 0, 1}), ex_(3, 1, lst{1, 0, 0}), ey(3, 1, lst{0, 1, 0});
    const matrix r1 = Ry(a).mul(ez);
    EXPECT_TRUE(r1(0, 0).is_equal(sin(a)) && r1(1, 0).is_zero() && r1(2, 0).is_equal(cos(a)));
    const matrix r2 = Rz(a).mul(ex_);
    EXPECT_TRUE(r2(0, 0).is_equal(cos(a)) && r2(1, 0).is_equal(sin(a)) && r2(2, 0).is_zero());
    const matrix r3 = Rx(a).mul(ey);
    EXPECT_TRUE(r3(0, 0).is_zero() && r3(1, 0).is_equal(cos(a)) && r3(2, 0).is_equal(sin(a)));
    // Each matrix fixes its own axis.
    EXPECT_TRUE(Rx(a).mul(ex_).sub(ex_).is_zero_matrix());
    EXPECT_TRUE(Ry(a).mul(ey).sub(ey).is_zero_matrix());
    EXPECT_TRUE(Rz(a).mul(ez).sub(ez).is_zero_matrix());
}

TEST(CrossMat, EqualsTheCrossProduct)
{
    const symbol v0("v0"), v1("v1"), v2("v2"), w0("w0"), w1("w1"), w2("w2");
    const matrix v(3, 1, lst{v0, v1, v2}), wv(3, 1, lst{w0, w1, w2});
    const matrix p = cross_mat(v).mul(wv);
    const ex cross[3] = {v1 * w2 - v2 * w1, v2 * w0 - v0 * w2, v0 * w1 - v1 * w0};
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_TRUE(exactly_equal(p(i, 0), cross[i]));
    const matrix e = cross_mat(lst{1, 0, 0}).mul(matrix(3, 1, lst{0, 1, 0}));
    EXPECT_TRUE(e(0, 0).is_zero() && e(1, 0).is_zero() && e(2, 0).is_equal(1));
    // Skew symmetric.
    const matrix C = cross_mat(v);
    EXPECT_TRUE(C.add(C.transpose()).is_zero_matrix());
}
