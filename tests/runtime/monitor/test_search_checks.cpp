// The fixed-point searches and Jacobians against map iterations that miss
// their section, and the globalised search after a failed Newton, on
// stand-in systems whose maps are known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "analysis/Monitor.h"
#include "analysis/branch.h"
#include "scratch_dir.h"
#include "monitor_helpers.h"
#include "stub_system.h"

namespace {

using monitor_test::max_diff;
using monitor_test::read_lines;
using monitor_test::vec;

class SearchChecks : public support::ScratchDir {
protected:
    SearchChecks() : support::ScratchDir("search_checks_") {}
    void SetUp() override
    {
        support::ScratchDir::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(mkdir("files_out", 0755), 0);
    }
};

// ---------------------------------------------------------------------------
// Map iterations that stop short of the section

// P(x) = 0.5 x + 0.5, the fixed point 1 with the multiplier 0.5, except that
// with stops set an iteration from x > 1 + 1e-7 stops at once and returns x,
// as a time limit with the state unchanged can: a central difference at 1
// with one such end gives (1 + h - (1 - h/2)) / 2h = 0.75, not 0.5.
struct StoppingSystem : StubSystem {
    explicit StoppingSystem(bool stops_) : StubSystem(nullptr, 1), stops(stops_)
    {
        Variables(0) = 0.9;
        map = [this](const dcovector& x) {
            stopped = stops && x(0) > 1.0 + 1e-7;
            return stopped ? x : vec({0.5 * x(0) + 0.5});
        };
    }
    bool MapReachedSection() const { return !stopped; }
    bool stops;
    bool stopped = false;
};

// Who uses the map, and what it must report with and without stops.
enum class User { Newton, VelkorJacobian, BranchPoint, FindRoot };
struct StopCase {
    const char* name;
    User user;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedIterations : public SearchChecks, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedIterations, FailWithTheReasonWhereTheyStopAndAgreeWithTheTruthWhereNot)
{
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "with stops" : "without stops");
        StoppingSystem sys(stops);
        std::ostringstream log;
        switch (GetParam().user) {
        case User::Newton: {
            int status = -1;
            monitor_detail::MapMiss miss;
            const dcovector x = Newton(vec({0.9}), sys, 1e-6, status, log, &miss);
            if (stops) {
                EXPECT_EQ(status, 1);
                EXPECT_STREQ(miss.why, "max time elapsed before the section");
                EXPECT_EQ(log.str(), "Newton: max time elapsed before the section (a map iteration of the search)\n");
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_NEAR(x(0), 1.0, 1e-12);
            }
            break;
        }
        case User::VelkorJacobian: {
            monitor_detail::MapMiss miss;
            const dgematrix J = FDJacobian(CheckedMap<StoppingSystem>{sys, &miss, false}, vec({1.0}), 1e-6);
            if (stops) {
                ASSERT_STREQ(miss.why, "max time elapsed before the section");
                EXPECT_NEAR(miss.at(0), 1.0 + 1e-6, 1e-15); // the column's plus end
                EXPECT_NEAR(J(0, 0), 0.75, 1e-6);           // what it would have reported
            } else {
                EXPECT_EQ(miss.why, nullptr);
                EXPECT_NEAR(J(0, 0), 0.5, 1e-9);
            }
            break;
        }
        case User::BranchPoint: {
            Branch<StoppingSystem> branch(sys, 0, BranchSettings(), log);
            const BranchPoint p = branch.Solve(0.0, vec({0.9}));
            if (stops) {
                EXPECT_FALSE(p.converged);
                EXPECT_EQ(p.status, search_map_failed);
            } else {
                ASSERT_TRUE(p.converged);
                EXPECT_NEAR(p.J(0, 0), 0.5, 1e-9);
                EXPECT_TRUE(p.stable());
            }
            break;
        }
        case User::FindRoot: {
            // Newton reaches 1 in one step; its Jacobian there meets the
            // stopped iteration at 1 + 1e-6, so it fails; the globalised
            // search, which trusts only iterations that reach the section,
            // finds 1 from the start without differentiating there
            bool failed = true;
            {
                PSMonitor<StoppingSystem> mon(sys);
                failed = mon.FindRoot();
                EXPECT_EQ(mon.Outcome.globalised, stops);
            }
            EXPECT_FALSE(failed);
            EXPECT_NEAR(sys.Variables(0), 1.0, 1e-12);
            const auto lines = read_lines("files_out/mon.log");
            if (stops) {
                EXPECT_NE(std::find(lines.begin(), lines.end(),
                                    "Newton: max time elapsed before the section (a map iteration of the search)"),
                          lines.end());
                EXPECT_EQ(lines.back(), "FindRoot: status 0");
            } else {
                EXPECT_EQ(lines, std::vector<std::string>{"FindRoot: status 0"});
            }
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, StoppedIterations,
                         ::testing::Values(StopCase{"Newton", User::Newton},
                                           StopCase{"VelkorJacobian", User::VelkorJacobian},
                                           StopCase{"BranchPoint", User::BranchPoint},
                                           StopCase{"FindRoot", User::FindRoot}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// The globalised search

// P(x) = x + B (x - c) with B of rank 4: every point c + null(B) is a fixed
// point (a family, as of steady rolling at every speed), J - I = B is
// singular and Newton's least-squares step fails; the minimum-norm
// Gauss-Newton step of the globalised search lands on the family at the
// point nearest the start, x0 - B+ B (x0 - c), in one step (F is linear).
TEST_F(SearchChecks, GlobalisedSearchFindsTheNearestPointOfAFamily)
{
    // B = Q diag(0.3, -0.5, 0.7, 0.2, 0, 0) Q^T, Q a rotation mixing all six axes
    dgematrix Q(6, 6);
    for (long i = 0; i < 6; ++i)
        for (long j = 0; j < 6; ++j) Q(i, j) = std::cos(0.7 * (i + 1) * (j + 1) + 0.3 * i);
    // orthonormalise the columns (Gram-Schmidt)
    for (long j = 0; j < 6; ++j) {
        for (long k = 0; k < j; ++k) {
            double d = 0.0;
            for (long i = 0; i < 6; ++i) d += Q(i, j) * Q(i, k);
            for (long i = 0; i < 6; ++i) Q(i, j) -= d * Q(i, k);
        }
        double n = 0.0;
        for (long i = 0; i < 6; ++i) n += Q(i, j) * Q(i, j);
        for (long i = 0; i < 6; ++i) Q(i, j) /= std::sqrt(n);
    }
    const double d[6] = {0.3, -0.5, 0.7, 0.2, 0.0, 0.0};
    dgematrix B(6, 6);
    for (long i = 0; i < 6; ++i)
        for (long j = 0; j < 6; ++j) {
            double s = 0.0;
            for (long k = 0; k < 6; ++k) s += Q(i, k) * d[k] * Q(j, k);
            B(i, j) = s;
        }
    const dcovector c = vec({0.3, -1.2, 0.75, 2.0, -0.4, 0.05});
    StubSystem sys(
        [B, c](const dcovector& x) {
            dcovector dx(x);
            for (long i = 0; i < 6; ++i) dx(i) = x(i) - c(i);
            dcovector p = B * dx;
            for (long i = 0; i < 6; ++i) p(i) += x(i);
            return p;
        },
        6);
    const dcovector x0 = vec({0.5, -1.0, 1.0, 2.5, 0.0, 0.3});
    sys.Variables = x0;
    // the expected point: x0 minus its offset from c along the range of B
    dcovector expected(x0);
    for (long k = 0; k < 4; ++k) {
        double a = 0.0;
        for (long i = 0; i < 6; ++i) a += Q(i, k) * (x0(i) - c(i));
        for (long i = 0; i < 6; ++i) expected(i) -= a * Q(i, k);
    }
    bool failed = true;
    {
        PSMonitor<StubSystem> mon(sys);
        failed = mon.FindRoot();
        EXPECT_TRUE(mon.Outcome.found);
        EXPECT_TRUE(mon.Outcome.globalised);
    }
    EXPECT_FALSE(failed);
    EXPECT_LT(max_diff(sys.Variables, expected), 1e-9);
    const auto lines = read_lines("files_out/mon.log");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "FindRoot: Newton's search failed; globalised search from the start state"),
              lines.end());
    EXPECT_EQ(lines[lines.size() - 2].rfind("GlobalNewton: converged, max|P(x) - x| = ", 0), 0u);
    EXPECT_EQ(lines.back(), "FindRoot: status 0");
    ASSERT_EQ(sys.writes.size(), 2u); // the fixed point saved
}

// P(x) = x + (1 + x0^2, x1): P moves x0 by at least 1 everywhere, so there
// is no fixed point; the search says so, with the smallest stride it met (1,
// at x0 = 0) and the entry where it is largest.
TEST_F(SearchChecks, GlobalisedSearchWithoutAFixedPointReportsTheSmallestStride)
{
    StubSystem sys(
        [](const dcovector& x) { return vec({x(0) + 1.0 + x(0) * x(0), 2.0 * x(1)}); }, 2);
    sys.Variables = vec({0.8, 0.4});
    SearchOutcome out;
    std::ostringstream log;
    GlobalNewton(sys.Variables, sys, 1e-6, out, log);
    EXPECT_FALSE(out.found);
    EXPECT_TRUE(out.moved);
    EXPECT_EQ(out.miss, nullptr);
    // the search creeps towards x0 = 0 along the flat bottom of |F|
    EXPECT_GE(out.stride, 1.0);
    EXPECT_LT(out.stride, 1.0 + 1e-3);
    EXPECT_EQ(out.entry, 0);
    const std::vector<std::string> names = {"a", "b"};
    std::ostringstream stride;
    stride.precision(6);
    stride << out.stride;
    EXPECT_EQ(out.why(&names), "the map moves the state at every iteration: the smallest max|P(x) - x| "
                               "reached is " + stride.str() + " (in a)");
    EXPECT_EQ(sys.writes.size(), 0u);
}

} // namespace
