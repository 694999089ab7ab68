// The chain from tolbin6 and tolbin7 to a simulation: pontrel_tolbin6 and pontrel_tolbin7
// (pontrel's driver and the runtime compiled from the fragments each program generated,
// simmodels/tolbin6 and simmodels/tolbin7) run one map iteration in a scratch directory whose
// files_init/ holds the program's own vars.init, pars.init and mapindex.init. The records are
// checked against the hopper family's hand formulas, and the total energy between impacts
// against what the model's own parameters make of it: tolbin7's (no damping, no control) keep
// it, tolbin6's (damping matrix c1 = c2 = 1.0 and modal damping SD = 10.0) only take it away.

#include "hopper_run.h"
#include "hopper_tool_checks.h"
#include "program_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

struct Case {
    string name;
    string tool, files_init, data_keys;
    hopper_hand::Layout layout;
    const vector<string>* names;
    const vector<double>* values;
    int last_column; // IntSings, the last keyed column
    bool damped;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Tolbin67Tool : public ::testing::TestWithParam<Case> {
protected:
    // One run of the program's tool per test (ctest runs the tests side by side, each in a
    // directory of its own).
    const support::tool_run& run()
    {
        if (!run_) {
            const string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            const string dir = GetParam().name + "_tool_" + test.substr(0, test.find('/'));
            run_ = std::make_unique<support::tool_run>(GetParam().tool, GetParam().files_init,
                                                       fs::path(SCRATCH_DIR) / dir, vector<string>{"1"});
        }
        return *run_;
    }

private:
    std::unique_ptr<support::tool_run> run_;
};

TEST_P(Tolbin67Tool, OneMapIterationFromTheProgramsOwnInitFiles)
{
    const Case& c = GetParam();
    const auto keys = support::read_keys(c.data_keys);
    ASSERT_EQ(keys.at("m0"), 24);
    ASSERT_EQ(keys.at("IntSings"), c.last_column);
    hopper_tool::expect_one_map_iteration(run(), keys, c.layout, *c.names, *c.values);
    // neither controller writes anything
    EXPECT_EQ(run().console(), "");
}

TEST_P(Tolbin67Tool, EnergyBetweenImpactsFollowsTheDamping)
{
    const Case& c = GetParam();
    ASSERT_EQ(run().status, 0) << run().errors();
    const hopper_tool::energy_figures f = hopper_tool::energy_between_impacts(run(), support::read_keys(c.data_keys));
    EXPECT_GE(f.segments, 1u);
    EXPECT_GE(f.records, 100u);
    EXPECT_LT(f.worst_rise, 1e-9) << "over " << f.segments << " segments";
    if (c.damped) {
        EXPECT_GT(f.worst_change, 1e-3);
    } else {
        EXPECT_LT(f.worst_change, 1e-9);
    }
    const auto sci = [](double x) {
        std::ostringstream os;
        os << std::scientific << std::setprecision(3) << x;
        return os.str();
    };
    RecordProperty("worst_relative_energy_rise", sci(f.worst_rise));
    RecordProperty("worst_relative_energy_change", sci(f.worst_change));
}

// tolbin6's section test reads PerN at entry 25 (it has no SlopeFlag): a period below 1
// there is refused before anything is simulated, while its CtrlVel of 0.045 at entry 26, where
// tolbin7 to tolbin9 keep PerN, is no period at all.
#if MODEL_NUMBER == 6
TEST(Tolbin6Tool, SectionPeriodBelowOneIsRefusedAtEntry25)
{
    const support::tool_run run(TOOL6, FILES_INIT6, fs::path(SCRATCH_DIR) / "tolbin6_pern", {"1"},
                                {{"PerN", 0.5}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors(), "Hybrid: files_init/pars.init: entry 25 (PerN) is 0.5: the section period must be "
                            "a number from 1 to 2147483647\n");
    EXPECT_TRUE(support::read_records(run.out("hyb_states.txt")).empty());
    EXPECT_FALSE(fs::exists(run.init("Hyb_Variables.init")));
}

// tolbin7's slope table holds 2.3 and 3.4 (radians): with SlopeFlag set, every impact after
// the first sets gamma to its value at the first impact plus 2.3, the slope of 0.079 becomes
// 2.379, and the gravity field (g sin(gamma), 0, -g cos(gamma)) then points away from the
// ground (-g cos(2.379) = +0.72 g). Once the robot has left the ground it does not come back:
// after its last impact it flies, its centre of mass (m0 P0 + m1 P1) / (m0 + m1) on the
// parabola of the turned gravity, until the map iteration runs out of time without returning
// to the section.
#endif

#if MODEL_NUMBER == 7
TEST(Tolbin7Tool, SlopeFlagTurnsGravityAwayFromTheGround)
{
    const support::tool_run run(TOOL7, FILES_INIT7, fs::path(SCRATCH_DIR) / "tolbin7_slopeflag", {"1"},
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
    const auto keys = support::read_keys(DATA_KEYS7);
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
#endif

INSTANTIATE_TEST_SUITE_P(
    Programs, Tolbin67Tool,
    ::testing::ValuesIn(support::rows_of_this_program(std::vector<Case>{
                      Case{"tolbin6", TOOL6, FILES_INIT6, DATA_KEYS6, hopper_hand::layout28(), &hopper_run::names28(),
                           &hopper_run::values28(), 86, true},
                      Case{"tolbin7", TOOL7, FILES_INIT7, DATA_KEYS7, hopper_hand::layout29(), &hopper_run::names29(),
                           &hopper_run::values29(), 88, false}})),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
