// The exact Jacobian and the threaded map iterations on stand-in maps whose
// Jacobian is known in closed form.
#include "analysis/map_jacobian.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "replay_stub.h"

namespace {

// P(x) = (sin x0 + x1^2 + x2 / 2, exp(0.3 x0) x1, x0 x2 + cos x1)
dcovector smooth_map(const dcovector& x)
{
    dcovector y(3);
    y(0) = std::sin(x(0)) + x(1) * x(1) + 0.5 * x(2);
    y(1) = std::exp(0.3 * x(0)) * x(1);
    y(2) = x(0) * x(2) + std::cos(x(1));
    return y;
}

dgematrix smooth_jacobian(const dcovector& x)
{
    dgematrix J(3, 3);
    const double e = std::exp(0.3 * x(0));
    J(0, 0) = std::cos(x(0));
    J(0, 1) = 2.0 * x(1);
    J(0, 2) = 0.5;
    J(1, 0) = 0.3 * e * x(1);
    J(1, 1) = e;
    J(1, 2) = 0.0;
    J(2, 0) = x(2);
    J(2, 1) = -std::sin(x(1));
    J(2, 2) = x(0);
    return J;
}

dcovector point(double a, double b, double c)
{
    dcovector x(3);
    x(0) = a;
    x(1) = b;
    x(2) = c;
    return x;
}

struct EnvThreads {
    explicit EnvThreads(const char* value)
    {
        if (const char* old = std::getenv("TREVOLT_THREADS")) saved = old, had = true;
        if (value) setenv("TREVOLT_THREADS", value, 1);
        else unsetenv("TREVOLT_THREADS");
    }
    ~EnvThreads()
    {
        if (had) setenv("TREVOLT_THREADS", saved.c_str(), 1);
        else unsetenv("TREVOLT_THREADS");
    }
    std::string saved;
    bool had = false;
};

} // namespace

TEST(ThreadCount, EnvironmentSetsItElseTheMachine)
{
    const unsigned hw = std::thread::hardware_concurrency();
    struct Row {
        const char* value;
        unsigned expected; // 0: the machine's
    } rows[] = {{"3", 3}, {"1", 1}, {"0", 0}, {"-2", 0}, {"four", 0}, {"4x", 0}, {"", 0}, {nullptr, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        EnvThreads env(row.value);
        EXPECT_EQ(map_jacobian::thread_count(), row.expected ? row.expected : (hw ? hw : 1u));
    }
}

TEST(RunTasks, EveryTaskOnceForAnyThreadCount)
{
    for (unsigned threads : {1u, 2u, 3u, 8u, 40u}) {
        for (std::size_t n : {0u, 1u, 5u, 13u, 100u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " tasks");
            std::vector<std::atomic<int>> hits(n);
            map_jacobian::run_tasks(n, threads, [&](std::size_t k) { hits[k].fetch_add(1); });
            for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(hits[k].load(), 1);
        }
    }
}

// The replays see the smooth map: the closed form to rounding, although the
// plain map iteration is noisy at 1e-9 (a central difference at 1e-6 would
// be off by 1e-3).
TEST(ExactJacobian, MatchesTheClosedFormThroughTheNoise)
{
    const dcovector x = point(0.4, -0.7, 1.3);
    ReplayStub sys(smooth_map, 1e-9);
    const map_jacobian::Result r = map_jacobian::exact(sys, x);
    ASSERT_TRUE(r.ok) << r.why;
    const dgematrix J = smooth_jacobian(x);
    for (long i = 0; i < 3; ++i)
        for (long j = 0; j < 3; ++j) EXPECT_NEAR(r.J(i, j), J(i, j), 1e-11) << i << "," << j;
    // P(x) is the recording iteration's, one map iteration in all
    const dcovector px = smooth_map(x);
    for (long i = 0; i < 3; ++i) EXPECT_NEAR(r.px(i), px(i), 2e-9);
    EXPECT_EQ(sys.records, 1);
    EXPECT_EQ(sys.MapCounter, 1);
}

TEST(ExactJacobian, SameBitsForAnyNumberOfThreads)
{
    const dcovector x = point(-1.1, 0.25, 2.0);
    ReplayStub sys(smooth_map, 0.0);
    map_jacobian::Options one;
    one.threads = 1;
    const map_jacobian::Result r1 = map_jacobian::exact(sys, x, one);
    ASSERT_TRUE(r1.ok);
    for (unsigned threads : {2u, 5u, 12u, 64u}) {
        map_jacobian::Options o;
        o.threads = threads;
        const map_jacobian::Result r = map_jacobian::exact(sys, x, o);
        ASSERT_TRUE(r.ok);
        for (long i = 0; i < 3; ++i)
            for (long j = 0; j < 3; ++j) EXPECT_EQ(r.J(i, j), r1.J(i, j)) << threads;
    }
}

// Where the stencil reaches beyond the recorded run, the narrower ones
// (10 and 100 times) still give the closed form, to their rounding.
TEST(ExactJacobian, NarrowsTheStencilWhereTheReplaysLeaveTheRun)
{
    const dcovector x = point(0.4, -0.7, 1.3);
    for (double reach : {5e-4, 5e-5}) { // 3h of every coordinate beyond it, and 3h / 10 too
        SCOPED_TRACE(reach);
        ReplayStub sys(smooth_map, 1e-9);
        sys.reach = reach;
        const map_jacobian::Result r = map_jacobian::exact(sys, x);
        ASSERT_TRUE(r.ok) << r.why;
        const dgematrix J = smooth_jacobian(x);
        for (long i = 0; i < 3; ++i)
            for (long j = 0; j < 3; ++j) EXPECT_NEAR(r.J(i, j), J(i, j), 1e-9) << i << "," << j;
    }
}

TEST(ExactJacobian, FailsWithTheReason)
{
    struct Row {
        const char* name;
        double reach, fail_above, replay_noise;
        const char* reason;
    } rows[] = {
        {"a replay leaves the recorded run, the narrowest stencil too", 5e-6, 1e300, 0.0,
         "the replay of coordinate 0 left the recorded run: the event sequence changed"},
        {"the replays are no smooth map", 1.0, 1e300, 1e-8,
         "the map is not smooth over the stencil of coordinate 0"},
        {"the recording iteration fails", 1.0, 0.0, 0.0,
         "the map iteration at the point failed: the stub's map failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReplayStub sys(smooth_map, 0.0);
        sys.reach = row.reach; // 3h / 100 of coordinate 0 beyond it
        sys.fail_above = row.fail_above;
        sys.replay_noise = row.replay_noise;
        const map_jacobian::Result r = map_jacobian::exact(sys, point(0.4, -0.7, 1.3));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.why, row.reason);
    }
}

// The copies count themselves on from the system's MapCounter and their lines
// reach the system in the order of the points, however the threads ran.
TEST(IteratePoints, SerialOrderOfResultsLinesAndCounts)
{
    std::vector<dcovector> points;
    for (int k = 0; k < 9; ++k) points.push_back(point(0.1 * k, -0.3, 0.7));
    for (unsigned threads : {1u, 4u, 9u}) {
        SCOPED_TRACE(threads);
        ReplayStub sys(smooth_map, 0.0);
        sys.MapCounter = 5;
        sys.fail_above = 0.65;
        std::vector<const char*> failed;
        const std::vector<dcovector> y = map_jacobian::iterate_points(sys, points, failed, threads);
        ASSERT_EQ(y.size(), points.size());
        ASSERT_EQ(sys.Log.size(), points.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            const dcovector want = smooth_map(points[k]);
            for (long i = 0; i < 3; ++i) EXPECT_EQ(y[k](i), want(i));
            EXPECT_EQ(sys.Log[k], "map " + std::to_string(6 + k) + " at " + std::to_string(points[k](0)));
            EXPECT_EQ(failed[k] != nullptr, points[k](0) > 0.65) << k;
        }
        EXPECT_EQ(sys.MapCounter, 5 + 9);
        EXPECT_EQ(sys.merges, 1);
    }
}
