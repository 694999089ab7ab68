// The event-time solvers of the replays: the root to rounding, so that the
// located time is a smooth function of the start (its difference quotient
// matches the derivative in closed form).
#include "core/map_replay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A falling point z(s) = z0 + v0 s - g s^2 / 2: touch-down time and its
// derivative in z0 in closed form.
struct Fall {
    double z0, v0, g = 9.81;
    double s = 0.0; // the time the flow is at
    double z() const { return z0 + v0 * s - 0.5 * g * s * s; }
    double zdot() const { return v0 - g * s; }
    double root() const { return (v0 + std::sqrt(v0 * v0 + 2 * g * z0)) / g; }
    double droot_dz0() const { return 1.0 / std::sqrt(v0 * v0 + 2 * g * z0); }
};

double newton_root(double z0, double v0, double start)
{
    Fall f{z0, v0};
    double sigma = start;
    EXPECT_TRUE(map_replay::solve_newton([&](double s) { f.s = s; }, [&] { return f.z(); },
                                         [&] { return f.zdot(); }, sigma, 1e-3));
    EXPECT_EQ(f.s, sigma); // left at the time found
    return sigma;
}

double secant_root(double z0, double v0, double start)
{
    Fall f{z0, v0};
    double sigma = start;
    EXPECT_TRUE(
        map_replay::solve_secant([&](double s) { f.s = s; }, [&] { return f.z(); }, sigma, 1e-2));
    EXPECT_EQ(f.s, sigma);
    return sigma;
}

} // namespace

TEST(ReplaySolvers, RootToRoundingAndSmoothInTheStart)
{
    struct Row {
        const char* name;
        double (*solve)(double, double, double);
    } rows[] = {{"newton", newton_root}, {"secant", secant_root}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double z0 = 0.02, v0 = -0.7;
        const Fall f{z0, v0};
        // started off the root as a recorded time from a nearby start would be
        const double r = row.solve(z0, v0, f.root() * (1.0 + 1e-4));
        EXPECT_NEAR(r, f.root(), 4e-16 * f.root() + 1e-18);
        // d root / d z0 by a central difference at 1e-6: noise of a located
        // time at a tolerance of 1e-12 would show at 1e-6; rounding at 1e-10
        const double h = 1e-6;
        const double d = (row.solve(z0 + h, v0, r) - row.solve(z0 - h, v0, r)) / (2 * h);
        EXPECT_NEAR(d, f.droot_dz0(), 1e-8 * f.droot_dz0());
    }
}

TEST(ReplaySolvers, GiveUpOnAFlatGuard)
{
    Fall f{1.0, 0.0, 0.0}; // no gravity: z stays at 1, its rate at 0
    double sigma = 0.1;
    EXPECT_FALSE(map_replay::solve_newton([&](double s) { f.s = s; }, [&] { return f.z(); },
                                          [&] { return f.zdot(); }, sigma, 1e-3));
    sigma = 0.1;
    EXPECT_FALSE(
        map_replay::solve_secant([&](double s) { f.s = s; }, [&] { return f.z(); }, sigma, 1e-3));
}

TEST(ReplayTape, TakesEntriesInOrderAndFailsOnAnotherKind)
{
    map_replay::MapTrace trace;
    map_replay::Replay rec;
    rec.mode = map_replay::Replay::record;
    rec.out = &trace;
    rec.put({map_replay::Kind::Integration, 0, 2});
    rec.put({map_replay::Kind::NewtonRoot, 3, 0});
    rec.put({map_replay::Kind::StepEnd, 0, 1});
    map_replay::Replay play;
    play.mode = map_replay::Replay::replay;
    play.in = &trace;
    EXPECT_EQ(play.take(map_replay::Kind::Integration)->b, 2);
    EXPECT_EQ(play.take(map_replay::Kind::NewtonRoot)->a, 3);
    EXPECT_EQ(play.take(map_replay::Kind::BisectionRoot), nullptr);
    EXPECT_STREQ(play.failure, "the event sequence changed");
    // a failed replay takes nothing more
    EXPECT_EQ(play.take(map_replay::Kind::StepEnd), nullptr);
}
