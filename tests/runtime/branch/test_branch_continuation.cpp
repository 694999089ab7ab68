// Pseudo-arclength continuation, multipliers followed by identity, the switch
// to the period-doubled branch and the curves of folds and flips in two
// parameters, on stand-in maps whose branches and crossings are known in
// closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/branch.h"
#include "analysis/branch_curve.h"
#include "branch_maps.h"

namespace {

using branch_maps::attach;
using branch_maps::make_system;
using branch_maps::ParamMap;
using branch_maps::vec;

// The multiplier nearest z.
std::complex<double> nearest(const zcovector& l, std::complex<double> z)
{
    std::complex<double> best = l(0);
    for (long i = 1; i < l.l; ++i)
        if (std::abs(l(i) - z) < std::abs(best - z)) best = l(i);
    return best;
}

// x -> x + mu - x^2 from mu = 0.45 (x = +sqrt(mu)) towards -0.15: round the
// fold at mu = 0 (multiplier 1 - 2x = 1 there) and back on x = -sqrt(mu)
// until mu leaves the interval at 0.45 again.
TEST(Arclength, PassesTheFoldAndReturnsOnTheOtherSheet)
{
    for (double tol : {1e-3, 1e-7}) {
        SCOPED_TRACE(tol);
        StubSystem sys = make_system(branch_maps::quadratic_fold());
        attach(sys, branch_maps::quadratic_fold());
        std::ostringstream log;
        BranchSettings s;
        s.tolerance = tol;
        Branch<StubSystem> branch(sys, 0, s, log);
        const BranchResult r = branch.RunArclength(0.45, -0.15, 6);
        ASSERT_TRUE(r.completed) << log.str();
        EXPECT_EQ(r.end, end_returned);
        EXPECT_DOUBLE_EQ(r.last_value, 0.45);
        int upper = 0, lower = 0;
        for (const BranchPoint& p : r.points) {
            if (!p.converged) continue;
            EXPECT_GE(p.value, -1e-12);
            EXPECT_LE(p.value, 0.45 + 1e-12);
            // on one sheet or the other: x^2 = mu (to the chord's stop, 1e-8), the multiplier 1 - 2x
            EXPECT_NEAR(p.x(0) * p.x(0), p.value, 1e-8) << p.value;
            EXPECT_NEAR(p.multipliers(0).real(), 1 - 2 * p.x(0), 1e-6);
            (p.x(0) > 0 ? upper : lower) += 1;
        }
        EXPECT_GE(upper, 3);
        EXPECT_GE(lower, 3);
        EXPECT_NEAR(r.points.back().x(0), -std::sqrt(0.45), 1e-8);
        ASSERT_EQ(r.events.size(), 1u);
        const BranchEvent& e = r.events[0];
        EXPECT_EQ(e.type, crossing_fold);
        EXPECT_TRUE(e.located);
        EXPECT_LE(e.width, tol);
        EXPECT_NEAR(e.at.value, 0.0, tol);
        // mu = x^2 near the fold: within tol in mu is within sqrt(tol) in x
        EXPECT_NEAR(e.at.multipliers(0).real(), 1.0, 2 * std::sqrt(tol) + 1e-7);
        // the fold's parameter does not depend on the Jacobian's accuracy to first order
        EXPECT_LT(e.accuracy, tol);
    }
}

// A branch without a turn: arclength visits the closed-form fixed points,
// ends exactly at TO, and locates the flip as natural stepping does.
TEST(Arclength, LogisticFlipAndTheEndAtTo)
{
    StubSystem sys = make_system(branch_maps::logistic());
    attach(sys, branch_maps::logistic());
    std::ostringstream log;
    BranchSettings s;
    s.tolerance = 1e-8;
    Branch<StubSystem> branch(sys, 0, s, log);
    const BranchResult r = branch.RunArclength(2.6, 3.3, 5);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.end, end_reached);
    EXPECT_DOUBLE_EQ(r.points.back().value, 3.3);
    for (const BranchPoint& p : r.points) {
        ASSERT_TRUE(p.converged);
        EXPECT_NEAR(p.x(0), 1 - 1 / p.value, 1e-9);
        EXPECT_NEAR(p.multipliers(0).real(), 2 - p.value, 1e-7);
    }
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].type, crossing_flip);
    EXPECT_NEAR(r.events[0].at.value, 3.0, 1e-8);
    EXPECT_LE(r.events[0].width, 1e-8);
}

// The crossing is the zero interpolated from the test at the bracket's ends:
// with no iteration in the bracket (2.88, 3.02), the flip of the logistic map
// is found where det(J + I) = 3 - r, linear in r, is zero, not at an end.
TEST(Location, InterpolatedWithinTheBracket)
{
    StubSystem sys = make_system(branch_maps::logistic());
    attach(sys, branch_maps::logistic());
    std::ostringstream log;
    BranchSettings s;
    s.tolerance = 1e-3;
    s.max_bisections = 0;
    Branch<StubSystem> branch(sys, 0, s, log);
    const BranchResult r = branch.Run(2.6, 3.3, 5);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_NEAR(r.events[0].width, 0.14, 1e-12);
    // the ends' fixed points are known to the chord's stop, 1e-8
    EXPECT_NEAR(r.events[0].at.value, 3.0, 1e-8);
    EXPECT_NEAR(r.events[0].at.x(0), 2.0 / 3.0, 1e-8);
}

// Steps bounded from above: no step moves (x, mu) by more than step_max
// along the tangent it starts from.
TEST(Arclength, StepsStayWithinTheBounds)
{
    StubSystem sys = make_system(branch_maps::quadratic_fold());
    attach(sys, branch_maps::quadratic_fold());
    std::ostringstream log;
    BranchSettings s;
    s.step_max = 0.05;
    Branch<StubSystem> branch(sys, 0, s, log);
    const BranchResult r = branch.RunArclength(0.45, -0.15, 2);
    ASSERT_TRUE(r.completed);
    const BranchPoint* prev = nullptr;
    for (const BranchPoint& p : r.points) {
        if (!p.converged) continue;
        if (prev && p.value != 0.45) { // the last step is cut at the bound
            const double d = prev->tangent(0) * (p.x(0) - prev->x(0)) + prev->tangent(1) * (p.value - prev->value);
            EXPECT_LE(d, 0.05 * (1 + 1e-9));
            EXPECT_GT(d, 0.0);
        }
        prev = &p;
    }
}

// From the flip of the logistic map at r = 3 onto the period-2 branch, which
// is followed up to r = 3.6 and has its own flip at 1 + sqrt(6); the orbit's
// two points and its multiplier are the closed forms'.
TEST(Switching, LogisticPeriodTwoBranchAndItsFlip)
{
    const double flip2 = 1 + std::sqrt(6.0);
    for (double tol : {1e-4, 1e-8}) {
        SCOPED_TRACE(tol);
        StubSystem sys = make_system(branch_maps::logistic());
        attach(sys, branch_maps::logistic());
        std::ostringstream log;
        BranchSettings s;
        s.tolerance = tol;
        Branch<StubSystem> one(sys, 0, s, log);
        const BranchResult r1 = one.RunArclength(2.8, 3.2, 4);
        ASSERT_EQ(r1.events.size(), 1u);
        const BranchPoint& flip = r1.events[0].at;
        EXPECT_NEAR(flip.value, 3.0, tol);

        s.period = 2;
        Branch<StubSystem> two(sys, 0, s, log);
        const BranchPoint start = two.SwitchAtFlip(flip);
        ASSERT_TRUE(start.converged) << log.str();
        EXPECT_EQ(start.period, 2);
        EXPECT_GT(start.value, 3.0); // the period-2 orbit exists above the flip only
        EXPECT_NEAR(std::fabs(start.x(0) - flip.x(0)), s.switch_size, 1e-4);
        const BranchResult r2 = two.Continue(start, 2.8, 3.6, 0.1, {}, {}, 2 * s.switch_size);
        ASSERT_TRUE(r2.completed) << log.str();
        EXPECT_EQ(r2.end, end_reached);
        EXPECT_DOUBLE_EQ(r2.last_value, 3.6);
        for (const BranchPoint& p : r2.points) {
            if (!p.converged) continue;
            const double r = p.value;
            const double root = std::sqrt((r + 1) * (r - 3));
            const double lo = (r + 1 - root) / (2 * r), hi = (r + 1 + root) / (2 * r);
            ASSERT_EQ(p.orbit.size(), 2u);
            const double a = p.orbit[0](0), b = p.orbit[1](0);
            EXPECT_NEAR(std::min(a, b), lo, 1e-8) << r;
            EXPECT_NEAR(std::max(a, b), hi, 1e-8) << r;
            EXPECT_NEAR(p.multipliers(0).real(), 4 + 2 * r - r * r, 1e-6) << r;
        }
        ASSERT_EQ(r2.events.size(), 1u);
        EXPECT_EQ(r2.events[0].type, crossing_flip);
        EXPECT_NEAR(r2.events[0].at.value, flip2, tol);
        EXPECT_NEAR(r2.events[0].at.multipliers(0).real(), -1.0, 4 * tol + 1e-6); // slope 2 r - 2 ~ 4.9

        // the start of the cascade: the switch at that flip gives an orbit of period 4
        s.period = 4;
        Branch<StubSystem> four(sys, 0, s, log);
        const BranchPoint p4 = four.SwitchAtFlip(r2.events[0].at);
        ASSERT_TRUE(p4.converged);
        ASSERT_EQ(p4.orbit.size(), 4u);
        EXPECT_GT(std::fabs(p4.orbit[2](0) - p4.x(0)), 0.5 * s.switch_size); // not of period 2
        const double r = p4.value;
        double x = p4.x(0);
        for (int k = 0; k < 4; ++k) x = r * x * (1 - x);
        EXPECT_NEAR(x, p4.x(0), 1e-9);
    }
}

// The switch refuses a point without a multiplier near -1.
TEST(Switching, NeedsAFlip)
{
    StubSystem sys = make_system(branch_maps::logistic());
    attach(sys, branch_maps::logistic());
    std::ostringstream log;
    BranchSettings s;
    Branch<StubSystem> one(sys, 0, s, log);
    const BranchPoint p = one.Solve(2.5, vec({0.6}));
    ASSERT_TRUE(p.converged);
    s.period = 2;
    Branch<StubSystem> two(sys, 0, s, log);
    EXPECT_FALSE(two.SwitchAtFlip(p).converged);
    EXPECT_NE(log.str().find("no real multiplier near -1"), std::string::npos);
}

// Two real multipliers pass each other: sorted by modulus their columns would
// swap at mu = 0.3; followed, column 0 is 0.8 - mu all along, in both stepping
// modes.
TEST(Following, EachColumnIsOneMultiplier)
{
    for (bool arclength : {false, true}) {
        SCOPED_TRACE(arclength ? "arclength" : "natural");
        StubSystem sys = make_system(branch_maps::passing_pair());
        attach(sys, branch_maps::passing_pair());
        std::ostringstream log;
        Branch<StubSystem> branch(sys, 0, BranchSettings(), log);
        const BranchResult r = arclength ? branch.RunArclength(0.0, 0.6, 6) : branch.Run(0.0, 0.6, 6);
        ASSERT_TRUE(r.completed);
        int points = 0;
        for (const BranchPoint& p : r.points) {
            ASSERT_TRUE(p.converged);
            EXPECT_NEAR(p.multipliers(0).real(), 0.8 - p.value, 1e-7) << p.value;
            EXPECT_NEAR(p.multipliers(1).real(), 0.2 + p.value, 1e-7) << p.value;
            ++points;
        }
        EXPECT_GE(points, 4);
    }
}

// The accuracy of a located crossing: on the logistic map central
// differences are exact up to rounding, so the flip is supported far below
// the tolerance; with noise of 1e-9 in every map value the Jacobian is off by
// about 1e-9 / 1e-6 = 1e-3, and so is the flip (slope of the test: 1). No
// estimate is finer than the rounding of r = 3.
TEST(Accuracy, TellsWhatTheJacobianSupports)
{
    struct Case {
        const char* what;
        double noise;
        double low, high; // bounds of the estimate
    };
    for (const Case& c : {Case{"exact map", 0.0, 2.9 * std::numeric_limits<double>::epsilon(), 1e-8}, Case{"noisy map", 1e-9, 1e-5, 1e-2}}) {
        SCOPED_TRACE(c.what);
        StubSystem sys(nullptr, 1);
        sys.Variables = vec({0.6});
        sys.map = [&sys, noise = c.noise](const dcovector& x) {
            const double r = sys.Parameters(0);
            // a deterministic noise in [-noise, noise] that is unrelated between nearby x
            const double h = std::sin(x(0) * 12.9898e6) * 43758.5453;
            const double wiggle = noise * (2 * (h - std::floor(h)) - 1);
            return vec({r * x(0) * (1 - x(0)) + wiggle});
        };
        std::ostringstream log;
        BranchSettings s;
        s.tolerance = 1e-7;
        Branch<StubSystem> branch(sys, 0, s, log);
        const BranchResult r = branch.Run(2.9, 3.1, 2);
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_GE(r.events[0].accuracy, c.low);
        EXPECT_LE(r.events[0].accuracy, c.high);
    }
}

// Henon's map: a fold or flip located in a at fixed b, then followed in (a, b);
// every point of the curve is on the closed-form curve, with the fixed point
// of the right sheet. Natural steps land on the b of the grid.
struct CurveCase {
    const char* name;
    int type;
    double a_from, a_to; // the one-parameter branch that locates the crossing at b = 0.3
    double b_to;
    bool natural;
    std::function<double(double)> a_of_b;
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class HenonCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(HenonCurves, OnTheClosedForm)
{
    const CurveCase& c = GetParam();
    StubSystem sys = make_system(branch_maps::henon());
    attach(sys, branch_maps::henon());
    sys.Parameters(1) = 0.3;
    sys.Variables = vec({branch_maps::henon_x(c.a_from, 0.3, 1), 0.3 * branch_maps::henon_x(c.a_from, 0.3, 1)});
    std::ostringstream log;
    BranchSettings s;
    s.tolerance = 1e-6;
    s.max_points = 15; // beyond the fold the other sheet runs off to infinity as a -> 0
    Branch<StubSystem> branch(sys, 0, s, log);
    const BranchResult r = branch.RunArclength(c.a_from, c.a_to, 6);
    const BranchEvent* crossing = nullptr;
    for (const BranchEvent& e : r.events)
        if (e.type == c.type) crossing = &e;
    ASSERT_NE(crossing, nullptr) << log.str();
    EXPECT_NEAR(crossing->at.value, c.a_of_b(0.3), 1e-6);

    sys.Parameters(1) = 0.3;
    CrossingCurve<StubSystem> curve(branch, 1, c.type);
    curve.Stop = 1e-8; // the Jacobian's rounding, about 1e-16 / 1e-6, leaves g no better than 1e-10
    const CurveResult k = curve.Run(crossing->at, 0.3, c.b_to, 4, c.natural);
    ASSERT_TRUE(k.completed) << log.str();
    EXPECT_DOUBLE_EQ(k.last_second, c.b_to);
    int points = 0;
    for (size_t i = 0; i < k.points.size(); ++i) {
        const CurvePoint& p = k.points[i];
        if (!p.converged) continue;
        const double a = p.point.value, b = p.second;
        SCOPED_TRACE(b);
        EXPECT_NEAR(a, c.a_of_b(b), 1e-7);
        // the fixed point: x on a x^2 + (1 - b) x - 1 = 0 (both roots meet at the fold), y = b x
        const double x = p.point.x(0);
        EXPECT_NEAR(a * x * x + (1 - b) * x - 1, 0.0, 1e-7);
        EXPECT_NEAR(p.point.x(1), b * x, 1e-7);
        const std::complex<double> critical = c.type == crossing_fold ? 1.0 : -1.0;
        // at the fold the multiplier +1 is a double root of the characteristic
        // polynomial: an error e in g moves it by about sqrt(e)
        EXPECT_NEAR(std::abs(nearest(p.point.multipliers, critical) - critical), 0.0,
                    c.type == crossing_fold ? 1e-3 : 1e-6);
        if (c.natural) {
            EXPECT_NEAR(b, 0.3 + (c.b_to - 0.3) * points / 4.0, 1e-12);
        }
        ++points;
    }
    EXPECT_GE(points, 4);
}

INSTANTIATE_TEST_SUITE_P(
    ClosedForm, HenonCurves,
    ::testing::Values(
        CurveCase{"flip_arclength", crossing_flip, 0.2, 0.6, 0.1, false,
                  [](double b) { return 0.75 * (1 - b) * (1 - b); }},
        CurveCase{"flip_natural", crossing_flip, 0.2, 0.6, 0.5, true,
                  [](double b) { return 0.75 * (1 - b) * (1 - b); }},
        CurveCase{"fold_arclength", crossing_fold, 0.1, -0.3, 0.1, false,
                  [](double b) { return -0.25 * (1 - b) * (1 - b); }},
        CurveCase{"fold_natural", crossing_fold, 0.1, -0.3, 0.5, true,
                  [](double b) { return -0.25 * (1 - b) * (1 - b); }}),
    [](const ::testing::TestParamInfo<CurveCase>& i) { return std::string(i.param.name); });

} // namespace
