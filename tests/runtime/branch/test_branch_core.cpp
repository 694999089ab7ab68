// The continuation core on stand-in systems whose fixed points, multipliers
// and crossings are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/branch.h"
#include "branch_maps.h"

namespace {

using branch_maps::attach;
using branch_maps::make_system;
using branch_maps::ParamMap;
using branch_maps::vec;

// The branch of m's fixed point in its parameter, from m's start.
BranchResult follow(const ParamMap& m, double from, double to, int steps,
                    const BranchSettings& s = BranchSettings(),
                    const std::function<void(const BranchPoint&)>& on_point = {})
{
    StubSystem sys = make_system(m);
    attach(sys, m);
    std::ostringstream log;
    Branch<StubSystem> branch(sys, 0, s, log);
    return branch.Run(from, to, steps, on_point);
}

// x -> r x (1 - x): fixed point 1 - 1/r, multiplier 2 - r, flip at r = 3.
const ParamMap& logistic = branch_maps::logistic();

// x -> a + (1 + mu)(x - a) - (x - a)^2 with a = 0.4: the fixed point a has the
// multiplier 1 + mu, which passes +1 at mu = 0 (the other branch crosses it).
const ParamMap through_one{[](const dcovector& x, double mu) {
                               const double d = x(0) - 0.4;
                               return vec({0.4 + (1 + mu) * d - d * d});
                           },
                           vec({0.41})};

// (x, y) -> (r x (1 - y), x), the delayed logistic map: fixed point
// x = y = 1 - 1/r, multipliers (1 +- sqrt(5 - 4r)) / 2, of modulus
// sqrt(r - 1) once complex; Neimark-Sacker at r = 2.
const ParamMap delayed_logistic{
    [](const dcovector& x, double r) { return vec({r * x(0) * (1 - x(1)), x(0)}); }, vec({0.45, 0.45})};

// c + diag(2, mu)(x - c): real multipliers 2 and mu, whose product passes 1
// at mu = 0.5 with no multiplier on the unit circle.
const ParamMap saddle{[](const dcovector& x, double mu) {
                          return vec({0.3 + 2 * (x(0) - 0.3) + 0.1 * (x(1) + 0.2) * (x(1) + 0.2),
                                      -0.2 + mu * (x(1) + 0.2)});
                      },
                      vec({0.31, -0.19})};

struct CrossingCase {
    const char* name;
    const ParamMap* map;
    double from, to;
    int steps;
    int type;
    double exact;                                 // parameter of the crossing
    std::function<double(double)> fixed_point0;   // first coordinate of the fixed point
    std::function<std::complex<double>(double)> critical; // the multiplier on the circle
};

const std::vector<CrossingCase> crossing_cases = {
    {"logistic flip, upward", &logistic, 2.65, 3.45, 4, crossing_flip, 3.0,
     [](double r) { return 1 - 1 / r; }, [](double) { return std::complex<double>(-1, 0); }},
    {"logistic flip, downward", &logistic, 3.37, 2.71, 3, crossing_flip, 3.0,
     [](double r) { return 1 - 1 / r; }, [](double) { return std::complex<double>(-1, 0); }},
    {"multiplier through +1", &through_one, -0.33, 0.27, 5, crossing_branch_point, 0.0,
     [](double) { return 0.4; }, [](double) { return std::complex<double>(1, 0); }},
    {"delayed logistic torus", &delayed_logistic, 1.85, 2.25, 4, crossing_torus, 2.0,
     [](double r) { return 1 - 1 / r; },
     [](double) { return std::complex<double>(0.5, std::sqrt(3.0) / 2); }},
};

void PrintTo(const CrossingCase& c, std::ostream* os) { *os << c.name; }

class BranchCrossings : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(BranchCrossings, DetectedAndLocatedToTheTolerance)
{
    const CrossingCase& c = GetParam();
    for (double tol : {1e-3, 1e-7}) {
        SCOPED_TRACE(tol);
        BranchSettings s;
        s.tolerance = tol;
        const BranchResult r = follow(*c.map, c.from, c.to, c.steps, s);
        ASSERT_TRUE(r.completed);
        EXPECT_DOUBLE_EQ(r.last_value, c.to);
        ASSERT_EQ(r.events.size(), 1u);
        const BranchEvent& e = r.events[0];
        EXPECT_EQ(e.type, c.type) << crossing_name(e.type);
        EXPECT_TRUE(e.located);
        EXPECT_LE(e.width, tol);
        EXPECT_NEAR(e.at.value, c.exact, tol);
        EXPECT_NEAR(e.at.x(0), c.fixed_point0(e.at.value), 1e-8);
        // the critical multiplier is within the tolerance times its slope (at most 1 here)
        double nearest = 1e9;
        for (long i = 0; i < e.at.multipliers.l; ++i)
            nearest = std::min(nearest, std::abs(e.at.multipliers(i) - c.critical(c.exact)));
        EXPECT_LT(nearest, 2 * tol + 1e-8);
        // every grid point converged to the closed-form fixed point
        int grid = 0;
        for (const BranchPoint& p : r.points) {
            ASSERT_TRUE(p.converged) << p.value;
            EXPECT_NEAR(p.x(0), c.fixed_point0(p.value), 1e-8) << p.value;
            ++grid;
        }
        EXPECT_EQ(grid, c.steps + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(ClosedForm, BranchCrossings, ::testing::ValuesIn(crossing_cases),
                         [](const ::testing::TestParamInfo<CrossingCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Branch, MultipliersAlongTheLogisticBranch)
{
    StubSystem sys = make_system(logistic);
    attach(sys, logistic);
    std::ostringstream log;
    Branch<StubSystem> branch(sys, 0, BranchSettings(), log);
    const BranchResult r = branch.Run(2.2, 3.8, 8);
    ASSERT_TRUE(r.completed);
    for (const BranchPoint& p : r.points) {
        // central differences of a quadratic are exact up to rounding; the
        // fixed point is known to Newton's stop (a step below 1e-8)
        EXPECT_NEAR(p.multipliers(0).real(), 2 - p.value, 1e-6);
        EXPECT_EQ(p.multipliers(0).imag(), 0.0);
        EXPECT_NEAR(p.max_modulus, std::fabs(2 - p.value), 1e-6);
        EXPECT_LT(p.residual, 1e-8);
        if (std::fabs(std::fabs(2 - p.value) - 1) > 1e-6) {
            EXPECT_EQ(p.stable(), std::fabs(2 - p.value) < 1) << p.value;
        }
    }
    EXPECT_DOUBLE_EQ(sys.Parameters(0), r.points.back().value);
}

TEST(Branch, NeutralSaddleIsNoTorus)
{
    BranchSettings s;
    s.tolerance = 1e-6;
    const BranchResult r = follow(saddle, 0.33, 0.71, 2, s);
    ASSERT_TRUE(r.completed);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].type, crossing_neutral_saddle);
    EXPECT_NEAR(r.events[0].at.value, 0.5, 1e-6);
}

// x -> x + mu - x^2: fixed point sqrt(mu), which meets the other at the fold
// mu = 0 and is gone below it; the branch ends there.
TEST(Branch, EndsAtAFoldAfterHalvingTheStep)
{
    const ParamMap& fold = branch_maps::quadratic_fold();
    const BranchResult r = follow(fold, 0.45, -0.15, 6); // step -0.1
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.any_converged);
    // four halvings of the step from the last grid point above the fold
    EXPECT_GT(r.last_value, 0.0);
    EXPECT_LT(r.last_value, 0.05);
    EXPECT_LT(r.failed_value, r.last_value);
    EXPECT_GE(r.failed_value, r.last_value - 0.1 / 16 - 1e-12);
    int failed = 0;
    for (const BranchPoint& p : r.points) {
        if (!p.converged) {
            ++failed;
            continue;
        }
        EXPECT_NEAR(p.x(0), std::sqrt(p.value), 1e-6) << p.value;
    }
    EXPECT_EQ(failed, 5); // the full step and four halvings
    EXPECT_FALSE(r.points.back().converged);
}

// The map is defined only within 0.6 of its fixed point 10 p: at the second
// point (predicted by the first fixed point) a full step of 0.1 leaves the
// prediction outside, half a step does not. From there the secant through
// two fixed points predicts the next exactly, and the full step holds again.
TEST(Branch, HalvedStepReachesTheGridValue)
{
    const ParamMap narrow{[](const dcovector& x, double p) {
                              const double d = x(0) - 10 * p;
                              return vec({std::fabs(d) < 0.6 ? 10 * p + 0.5 * d : std::nan("")});
                          },
                          vec({1.0})};
    std::vector<double> seen;
    const BranchResult r = follow(narrow, 0.1, 0.3, 2, BranchSettings(), [&](const BranchPoint& p) {
        if (p.converged) seen.push_back(p.value);
    });
    ASSERT_TRUE(r.completed);
    const std::vector<double> expected = {0.1, 0.15, 0.2, 0.3};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-12);
    ASSERT_EQ(r.points.size(), 5u);
    EXPECT_FALSE(r.points[1].converged);
    EXPECT_NEAR(r.points[1].value, 0.2, 1e-12);
    for (const BranchPoint& p : r.points)
        if (p.converged) {
            EXPECT_NEAR(p.x(0), 10 * p.value, 1e-9);
        }
}

// x -> x + mu has no fixed point; Newton's least-squares step on its zero
// stride Jacobian is zero, which it takes for convergence.
TEST(Branch, FirstSearchFindsNoFixedPoint)
{
    const ParamMap none{[](const dcovector& x, double mu) { return vec({x(0) + mu}); }, vec({0.0})};
    const BranchResult r = follow(none, 0.5, 1.0, 2);
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.any_converged);
    EXPECT_EQ(r.failed_value, 0.5);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0].status, search_not_fixed);
    EXPECT_NEAR(r.points[0].residual, 0.5, 1e-12);
}

// A stand-in whose map iteration stops short of the section for p > 0.5 and
// then returns its start unchanged (as a time limit can): Newton takes such
// an x for a fixed point, the branch must not.
struct ShortMapSystem : StubSystem {
    ShortMapSystem() : StubSystem(nullptr, 1)
    {
        Variables(0) = 0.2;
        map = [this](const dcovector& x) {
            MapOk = Parameters(0) <= 0.5;
            return MapOk ? vec({0.5 * x(0) + Parameters(0)}) : x;
        };
    }
    bool MapOk = true;
};

TEST(Branch, MapIterationShortOfTheSectionIsNoFixedPoint)
{
    ShortMapSystem sys;
    std::ostringstream log;
    Branch<ShortMapSystem> branch(sys, 0, BranchSettings(), log);
    const BranchResult r = branch.Run(0.3, 0.7, 2); // 0.3, 0.5, then 0.7 and its halvings
    EXPECT_FALSE(r.completed);
    EXPECT_DOUBLE_EQ(r.last_value, 0.5);
    EXPECT_DOUBLE_EQ(r.failed_value, 0.5 + 0.2 / 16);
    ASSERT_EQ(r.points.size(), 7u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(r.points[i].status, search_converged);
        EXPECT_NEAR(r.points[i].x(0), 2 * r.points[i].value, 1e-9); // x = 0.5 x + p
    }
    for (size_t i = 2; i < r.points.size(); ++i) {
        EXPECT_EQ(r.points[i].status, search_map_failed) << r.points[i].value;
        EXPECT_FALSE(r.points[i].converged);
    }
}

// (x0, x1, x2) -> c + A d + quadratic terms with the fixed point c(p) = (p, p^2, sin p).
const ParamMap& cubic_path = branch_maps::cubic_path();

struct CorrectorCase {
    const char* name;
    const ParamMap* map;
    double near, at; // the neighbour whose Jacobian the chord uses, the value searched
    std::function<dcovector(double)> fixed_point;
};

const std::vector<CorrectorCase> corrector_cases = {
    {"logistic", &logistic, 2.6, 2.65, [](double r) { return vec({1 - 1 / r}); }},
    {"logistic near the flip", &logistic, 2.96, 2.98, [](double r) { return vec({1 - 1 / r}); }},
    {"delayed logistic", &delayed_logistic, 1.9, 1.95,
     [](double r) { return vec({1 - 1 / r, 1 - 1 / r}); }},
    {"three-dimensional", &cubic_path, 0.5, 0.53,
     [](double p) { return vec({p, p * p, std::sin(p)}); }},
    {"three-dimensional, longer step", &cubic_path, 0.5, 0.6,
     [](double p) { return vec({p, p * p, std::sin(p)}); }},
};

// The chord iteration from the neighbour's fixed point with its Jacobian
// ends where the monitor's Newton from the same start does, in fewer map
// iterations, and both at the closed-form fixed point.
TEST(Corrector, ChordFixedPointEqualsNewtons)
{
    for (const CorrectorCase& c : corrector_cases) {
        SCOPED_TRACE(c.name);
        StubSystem sys = make_system(*c.map);
        attach(sys, *c.map);
        std::ostringstream log;
        Branch<StubSystem> branch(sys, 0, BranchSettings(), log);
        const BranchPoint near = branch.Solve(c.near, c.fixed_point(c.near));
        ASSERT_TRUE(near.converged);
        sys.map_calls = 0;
        const BranchPoint newton = branch.Solve(c.at, near.x);
        const int newton_calls = sys.map_calls;
        sys.map_calls = 0;
        const BranchPoint chord = branch.Correct(c.at, near.x, near, {});
        const int chord_calls = sys.map_calls;
        ASSERT_TRUE(newton.converged);
        ASSERT_TRUE(chord.converged);
        EXPECT_GT(chord.chord_steps, 0); // no fallback
        EXPECT_EQ(newton.chord_steps, 0);
        EXPECT_LT(chord_calls, newton_calls);
        const dcovector exact = c.fixed_point(c.at);
        for (long i = 0; i < exact.l; ++i) {
            EXPECT_NEAR(chord.x(i), newton.x(i), 1e-9) << i;
            EXPECT_NEAR(chord.x(i), exact(i), 1e-9) << i;
            EXPECT_NEAR(newton.x(i), exact(i), 1e-9) << i;
        }
        EXPECT_LT(chord.residual, 1e-8);
        // the same Jacobian at the same point: the multipliers agree
        for (long i = 0; i < chord.multipliers.l; ++i)
            EXPECT_NEAR(std::abs(chord.multipliers(i) - newton.multipliers(i)), 0.0, 1e-6) << i;
    }
}

// A Jacobian that points the chord the wrong way: it stops and Newton from
// the fallback start finds the fixed point.
TEST(Corrector, DivergingChordFallsBackToNewton)
{
    StubSystem sys = make_system(logistic);
    attach(sys, logistic);
    std::ostringstream log;
    Branch<StubSystem> branch(sys, 0, BranchSettings(), log);
    BranchPoint wrong;
    wrong.J = dgematrix(1, 1);
    wrong.J(0, 0) = 1.5; // J - I = 0.5, where the stride's derivative is 1 - r (1 - 2x) - 1 = -1.8
    const dcovector start = vec({0.6});
    const BranchPoint p = branch.Correct(2.8, start, wrong, {&start});
    ASSERT_TRUE(p.converged);
    EXPECT_EQ(p.chord_steps, 0);
    EXPECT_NEAR(p.x(0), 1 - 1 / 2.8, 1e-9);
    EXPECT_NE(log.str().find("Chord: step 2 grew"), std::string::npos) << log.str();
}

struct ChordStopCase {
    const char* name;
    double j;          // the 1 x 1 Jacobian given
    double map_slope;  // P(x) = 0.2 + map_slope (x - 0.2)
    int status, steps; // expected
};

TEST(Corrector, ChordNewtonStops)
{
    const std::vector<ChordStopCase> cases = {
        {"exact derivative: converged after the step that lands", 0.5, 0.5, 0, 2},
        {"J - I singular: no map iteration", 1.0, 0.5, 1, 0},
        {"slow contraction: stops early", 0.0, 0.9, 1, 2},
        {"contraction by 0.2: converged", 0.0, 0.2, 0, 13},
    };
    for (const ChordStopCase& c : cases) {
        SCOPED_TRACE(c.name);
        StubSystem sys(
            [s = c.map_slope](const dcovector& x) { return vec({0.2 + s * (x(0) - 0.2)}); }, 1);
        dgematrix J(1, 1);
        J(0, 0) = c.j;
        int status = -1, steps = -1;
        std::ostringstream log;
        const dcovector x = ChordNewton(vec({1.2}), sys, J, 20, 1e-8, status, steps, log);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(sys.map_calls, c.steps);
        if (c.status == 0) {
            EXPECT_NEAR(x(0), 0.2, 1e-9);
        }
    }
}

// Along a smooth branch every point after the first is found by the chord
// iteration, at the closed-form fixed point.
TEST(Corrector, EveryLaterPointByTheChord)
{
    const BranchResult r = follow(cubic_path, 0.3, 0.9, 6);
    ASSERT_TRUE(r.completed);
    ASSERT_EQ(r.points.size(), 7u);
    EXPECT_EQ(r.points[0].chord_steps, 0);
    for (size_t k = 0; k < r.points.size(); ++k) {
        const BranchPoint& p = r.points[k];
        SCOPED_TRACE(p.value);
        ASSERT_TRUE(p.converged);
        if (k > 0) {
            EXPECT_GT(p.chord_steps, 0);
            EXPECT_LE(p.chord_steps, BranchSettings().max_chord_steps);
        }
        EXPECT_NEAR(p.x(0), p.value, 1e-9);
        EXPECT_NEAR(p.x(1), p.value * p.value, 1e-9);
        EXPECT_NEAR(p.x(2), std::sin(p.value), 1e-9);
    }
}

// Block-diagonal J with eigenvalues 2, -2, 1 +- i (modulus sqrt 2), 0.5.
dgematrix blocks()
{
    dgematrix J(5, 5);
    J.zero();
    J(0, 0) = 0.5;
    J(1, 1) = -2;
    J(2, 2) = 1;
    J(2, 3) = -1;
    J(3, 2) = 1;
    J(3, 3) = 1;
    J(4, 4) = 2;
    return J;
}

TEST(Multipliers, SortedByModulusThenRealThenImaginary)
{
    const zcovector l = sorted_multipliers(blocks());
    const std::complex<double> expected[] = {{2, 0}, {-2, 0}, {1, 1}, {1, -1}, {0.5, 0}};
    ASSERT_EQ(l.l, 5);
    for (long i = 0; i < 5; ++i) {
        EXPECT_NEAR(l(i).real(), expected[i].real(), 1e-12) << i;
        EXPECT_NEAR(l(i).imag(), expected[i].imag(), 1e-12) << i;
    }
}

// The test functions against the products of the eigenvalues (dgeev), on a
// block matrix and on a dense non-symmetric one.
TEST(TestFunctions, EqualTheProductsOfTheMultipliers)
{
    dgematrix dense(4, 4);
    for (long i = 0; i < 4; ++i)
        for (long j = 0; j < 4; ++j) dense(i, j) = std::sin(1.0 + 3 * i + 1.7 * j) * (i == j ? 1.5 : 0.6);
    for (const dgematrix& J : {blocks(), dense}) {
        dgematrix work(J);
        zcovector w;
        zgematrix v;
        work.dgeev(w, v);
        std::complex<double> fold(1), flip(1), torus(1);
        for (long i = 0; i < w.l; ++i) {
            fold *= w(i) - 1.0;
            flip *= w(i) + 1.0;
            for (long j = i + 1; j < w.l; ++j) torus *= w(i) * w(j) - 1.0;
        }
        EXPECT_NEAR(fold_test(J), fold.real(), 1e-9 * (1 + std::abs(fold)));
        EXPECT_NEAR(flip_test(J), flip.real(), 1e-9 * (1 + std::abs(flip)));
        EXPECT_NEAR(torus_test(J), torus.real(), 1e-9 * (1 + std::abs(torus)));
    }
    dgematrix one(1, 1);
    one(0, 0) = 0.3;
    EXPECT_EQ(torus_test(one), 1.0);
}

} // namespace
