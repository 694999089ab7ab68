// Trigonometric simplifier: folds the identities it is built for and never changes a value.
#include "trigsimp.h"

#include "test_support.h"

using namespace GiNaC;
using test_support::exactly_equal;
using test_support::run_in_child;
using test_support::same_value;

namespace {

// The tests build expressions from these shared symbols, pass them through the simplifier and
// judge the result in one of two ways. Where the folded form is known, the result must equal it
// exactly after expansion; where it is not, both sides must agree in value at random points. The
// symbols are shared because a second symbol named x would be a different one to GiNaC, and
// nothing would cancel against it.
const symbol x("x"), y("y"), m("m"), k("k"), u("u");

// Wraps e in a 1 x 1 matrix, since trigsimp works on matrices, and takes the single entry back
// out.
ex simplified(const ex& e)
{
    matrix M(1, 1);
    M(0, 0) = e;
    return trigsimp(M)(0, 0);
}

// Random sum of products of sin/cos of x, y, x+y with symbolic coefficients.
ex random_trig(std::mt19937& rng)
{
    // Both ends of a range are included, so pick gives 0 to 6 and indexes both arrays below. Each
    // has seven entries; change a length and this range must follow.
    std::uniform_int_distribution<int> coef(-3, 3), pick(0, 6), nterms(2, 7), nfac(1, 3);
    const ex factors[] = {sin(x), cos(x), sin(y), cos(y), sin(-x), cos(x + y), tan(-y)};
    const ex coefs[] = {m, k, m * k, 1, u, m * u, 2 * k};
    ex e = 0;
    const int n = nterms(rng);
    for (int t = 0; t < n; ++t) {
        // A coefficient of 0 drops the whole term, so e can have fewer than n terms or be 0.
        ex term = coef(rng) * coefs[pick(rng)];
        const int f = nfac(rng);
        for (int i = 0; i < f; ++i)
            term *= factors[pick(rng)];
        e += term;
    }
    return e;
}

} // namespace

TEST(Trigsimp, FoldsItsOwnIdentities)
{
    const ex r = u * u + 3 * k; // no sin or cos
    // The square rule puts 1 - cos^2 for sin^2, so m*sin^2 - m*cos^2 becomes m - 2*m*cos^2.
    // Coefficients m and 2*m do not pair, and that row stays as it is. In the mixed pass
    // m*sin(x)*cos(x) serves as its own partner: the sum turns into m*sin(2*x) and the missing
    // second copy is subtracted, which keeps the value.
    const struct {
        const char* what;
        ex input;
        ex expected; // exact, after expansion
    } rows[] = {
        {"square sum", m * pow(sin(x), 2) + m * pow(cos(x), 2) + r, m + r},
        {"square rule ignores the partner's sign", m * pow(sin(x), 2) - m * pow(cos(x), 2),
         m - 2 * m * pow(cos(x), 2)},
        {"no partner with that coefficient", m * pow(sin(x), 2) + 2 * m * pow(cos(x), 2),
         m * pow(sin(x), 2) + 2 * m * pow(cos(x), 2)},
        {"product of sines minus product of cosines", m * sin(x) * sin(y) - m * cos(x) * cos(y),
         -m * cos(x + y)},
        {"sine of a sum", m * sin(x) * cos(y) + m * cos(x) * sin(y), m * sin(x + y)},
        {"own partner in the mixed pass", m * sin(x) * cos(x),
         m * sin(2 * x) - m * sin(x) * cos(x)},
        {"signs out of arguments", sin(-x) + cos(-y) + tan(-x), -sin(x) + cos(y) - tan(x)},
        {"no trigonometry: expanded, unchanged", (u + k) * (u - 2), u * u - 2 * u + k * u - 2 * k},
        {"two couplings",
         k * sin(x) * sin(y) + k * cos(x) * cos(y) + m * pow(sin(y), 2) + m * pow(cos(y), 2),
         k * cos(x - y) + m},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ex got = simplified(row.input);
        // cos is even, so cos(x-y) and cos(y-x) are both the folded form.
        const ex flipped = expand(row.expected.subs(cos(x - y) == cos(y - x)));
        EXPECT_TRUE(exactly_equal(got, row.expected) || exactly_equal(got, flipped)) << got;
    }
}

TEST(Trigsimp, DifferencesFoldToOneFunction)
{
    // cos of the difference, in either argument order.
    const ex c = simplified(m * sin(x) * sin(y) + m * cos(x) * cos(y));
    EXPECT_TRUE(exactly_equal(c, m * cos(x - y)) || exactly_equal(c, m * cos(y - x))) << c;
    // sine of the difference: m*sin(x - y), or the equal -m*sin(y - x).
    const ex s = simplified(m * sin(x) * cos(y) - m * cos(x) * sin(y));
    EXPECT_TRUE(exactly_equal(s, m * sin(x - y)) || exactly_equal(s, -m * sin(y - x))) << s;
}

TEST(Trigsimp, BareSquaresWithoutCoefficientStay)
{
    // GiNaC's wildcard product does not match a lone sin(x)^2; the value is kept regardless.
    const ex e = pow(sin(x), 2) + pow(cos(x), 2);
    // Compares by value only, so the test holds whether or not the squares are folded.
    EXPECT_TRUE(same_value(simplified(e), 1, {x}));
}

TEST(Trigsimp, PreservesValuesOnRandomInputs)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const ex e = random_trig(rng);
        // All five symbols must be listed, or an expression would not evaluate to a number. The
        // points lie in [-1.5, 1.5], short of the pole of tan at pi/2, about 1.571. The seed 100 +
        // trial gives each trial its own points.
        EXPECT_TRUE(same_value(simplified(e), e, {x, y, m, k, u}, 100 + trial));
    }
}

TEST(Trigsimp, MatrixShapeAndArgumentUnchanged)
{
    matrix M(2, 3);
    M(0, 0) = m * pow(sin(x), 2) + m * pow(cos(x), 2);
    M(1, 2) = sin(-x);
    // Taken before the call, so that the loop at the end can tell whether trigsimp changed its
    // argument.
    const matrix copy = M;
    const matrix R = trigsimp(M);
    EXPECT_EQ(R.rows(), 2u);
    EXPECT_EQ(R.cols(), 3u);
    EXPECT_TRUE(exactly_equal(R(0, 0), m));
    EXPECT_TRUE(exactly_equal(R(1, 2), -sin(x)));
    for (unsigned i = 0; i < 2; ++i)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_TRUE(M(i, j).is_equal(copy(i, j)));
}

TEST(Trigsimp, SinglePassDrivers)
{
    // Each driver alone does only its own identity.
    const ex e =
        m * pow(sin(x), 2) + m * pow(cos(x), 2) + k * sin(x) * sin(y) + k * cos(x) * cos(y);
    const ex sq = trigsimp_twoarg_binary<ssqrcsqr_expns>()(e, 0);
    EXPECT_TRUE(exactly_equal(sq, m + k * sin(x) * sin(y) + k * cos(x) * cos(y)));
    // Starts from the result of the square pass, where the m terms are already folded, so only the
    // k products are left to combine.
    const ex ss = trigsimp_twoarg_binary<sscc_expns>()(sq, 0);
    EXPECT_TRUE(exactly_equal(ss, m + k * cos(x - y)) || exactly_equal(ss, m + k * cos(y - x)));
    EXPECT_TRUE(exactly_equal(trigsimp_negarg()(cos(-x) * sin(-y), 0), -cos(x) * sin(y)));
}

TEST(Trigsimp, UnknownRuleModeEndsTheProgram)
{
    const struct {
        const char* what;
        std::function<void()> call;
    } rows[] = {
        {"ssqrcsqr", [] { ssqrcsqr_expns()(4, 0, 0, 0, 0); }},
        {"sscc", [] { sscc_expns()(-1, 0, 0, 0, 0); }},
        {"sccs", [] { sccs_expns()(7, 0, 0, 0, 0); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // An unknown mode ends the process, which would take the test program with it, so each
        // call runs in a child. It must end with status 1 and print nothing.
        const auto res = run_in_child(r.call);
        EXPECT_TRUE(res.exited);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(res.err, "");
    }
}
