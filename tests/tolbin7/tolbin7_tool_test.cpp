// pontrel_tolbin7 beyond the rows of the shared suite (model_tool_test.cpp): its slope
// deviation switched on.

#include "hopper_run.h"
#include "hopper_tool_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// tolbin7's slope table holds 2.3 and 3.4 (radians): with SlopeFlag set, every impact after
// the first sets gamma to its value at the first impact plus 2.3, the slope of 0.079 becomes
// 2.379, and the gravity field (g sin(gamma), 0, -g cos(gamma)) then points away from the
// ground (-g cos(2.379) = +0.72 g). Once the robot has left the ground it does not come back:
// after its last impact it flies, its centre of mass (m0 P0 + m1 P1) / (m0 + m1) on the
// parabola of the turned gravity, until the map iteration runs out of time without returning
// to the section.
TEST(Tolbin7Tool, SlopeFlagTurnsGravityAwayFromTheGround)
{
    const support::tool_run run(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin7_slopeflag", {"1"},
                                {{"SlopeFlag", 1.0}});
    ASSERT_EQ(run.status, 0) << run.errors();
    const support::init_file pars = support::read_init(run.init("Hyb_Parameters.init"));
    const size_t j = std::find(pars.names.begin(), pars.names.end(), "gamma") - pars.names.begin();
    ASSERT_LT(j, pars.names.size());
    EXPECT_EQ(pars.values[j], 0.079 + 2.3);
    EXPECT_GT(-std::cos(pars.values[j]), 0.7);
    const string log = support::read_file(run.out("hyb.log"));
    EXPECT_NE(log.find("IterateMap: max time elapsed before desired state occured"), string::npos);
    EXPECT_NE(log.find("IterateMap: did not return to initial state"), string::npos);

    // the first impact records the slope, a later one applies the deviation
    const auto keys = support::read_keys(DATA_KEYS);
    const int clock = keys.at("HybClock"), state = keys.at("HybState"), slope = keys.at("gamma");
    const auto pre = support::read_records(run.out("hyb_preimpacts.txt"));
    ASSERT_GE(pre.size(), 2u);
    double last_impact = 0.0;
    for (const auto& r : pre)
        last_impact = std::max(last_impact, r[clock]);

    // after the last impact: freefall under the turned gravity. The only external force is
    // gravity, so the centre of mass moves with the acceleration (g sin(gamma), -g cos(gamma))
    // whatever the spring does; second differences of a parabola are exact on any grid.
    const double m0 = hopper_run::values29()[0], m1 = hopper_run::values29()[2], g = hopper_run::values29()[11];
    struct point {
        double t, x, z;
    };
    vector<point> flight;
    for (const auto& r : support::read_records(run.out("hyb_states.txt"))) {
        if (r[clock] <= last_impact)
            continue;
        EXPECT_EQ(int(r[state]), 0) << "t = " << r[clock]; // freefall
        EXPECT_EQ(r[slope], 0.079 + 2.3);
        flight.push_back({r[clock], (m0 * r[1] + m1 * r[4]) / (m0 + m1), (m0 * r[2] + m1 * r[5]) / (m0 + m1)});
    }
    ASSERT_GE(flight.size(), 100u);
    const double ax = g * std::sin(0.079 + 2.3), az = -g * std::cos(0.079 + 2.3);
    double worst = 0.0;
    for (size_t k = 1; k + 1 < flight.size(); ++k) {
        const point &a = flight[k - 1], &b = flight[k], &c = flight[k + 1];
        const auto second = [&](double fa, double fb, double fc) {
            return 2.0 * ((fc - fb) / (c.t - b.t) - (fb - fa) / (b.t - a.t)) / (c.t - a.t);
        };
        worst = std::max({worst, std::fabs(second(a.x, b.x, c.x) - ax), std::fabs(second(a.z, b.z, c.z) - az)});
    }
    EXPECT_LT(worst, 1e-5) << "over " << flight.size() << " records";
    // so it rises ever faster: the main body ends far above where the flight began
    EXPECT_GT(flight.back().z - flight.front().z,
              0.25 * az * (flight.back().t - flight.front().t) * (flight.back().t - flight.front().t));
}

} // namespace
