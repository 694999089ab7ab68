// The chain from tolbin3, tolbin4 and tolbin5 to a simulation: pontrel_tolbinN (pontrel's
// driver and the runtime compiled from the fragments the program generated, simmodels/tolbinN)
// runs one map iteration in a scratch directory whose files_init/ holds the program's own
// vars.init, pars.init and mapindex.init. The records it writes are checked against the hopper
// family's hand formulas: the stance constraints at the section, the energies of every record,
// the energy that the modal damping and the impact take away.

#include "hopper_run.h"
#include "hopper_tool_checks.h"
#include "model_sandbox.h"
#include "described_sets.h"
#include "program_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hopper_hand::cplx;
using hopper_hand::Vec;
using std::string;
using std::vector;

struct Tool {
    string name, tool, files_init, data_keys;
    vector<string> parameters;
    const described_sets::described_set* set; // the set the program applies
};

void PrintTo(const Tool& t, std::ostream* os)
{
    *os << t.name;
}

const described_sets::described_set& described(const vector<described_sets::described_set>& sets, int number)
{
    for (const auto& s : sets)
        if (s.number == number)
            return s;
    throw std::logic_error("no described set " + std::to_string(number));
}

vector<Tool> tools()
{
    return {{"tolbin3", TOOL3, FILES_INIT3, DATA_KEYS3, hopper_run::names25("Ctrlgamma", "CtrlKE"),
             &described(described_sets::tolbin3_sets(), 7)},
            {"tolbin4", TOOL4, FILES_INIT4, DATA_KEYS4, hopper_run::names25("CtrlE", "CtrlK"),
             &described(described_sets::tolbin45_sets(), 3)},
            {"tolbin5", TOOL5, FILES_INIT5, DATA_KEYS5, hopper_run::names25("CtrlVel", "CtrlGain"),
             &described(described_sets::tolbin45_sets(), 3)}};
}

[[maybe_unused]] hopper_hand::Model model_of(const Vec& row, const std::map<string, int>& keys)
{
    return hopper_tool::model_of(row, keys, hopper_hand::layout25());
}

class Tolbin345Tool : public ::testing::TestWithParam<Tool> {};

TEST_P(Tolbin345Tool, OneMapIterationFromTheProgramsOwnInitFiles)
{
    const Tool& t = GetParam();
    const support::tool_run run(t.tool, t.files_init, fs::path(SCRATCH_DIR) / (t.name + "_tool"), {"1"});
    ASSERT_EQ(run.status, 0) << run.errors();
    const auto keys = support::read_keys(t.data_keys);
    ASSERT_EQ(keys.at("m0"), 24);
    ASSERT_EQ(keys.at("IntSings"), t.name == "tolbin3" ? 87 : 83);
    vector<double> values;
    for (size_t j = 0; j < 25; ++j)
        values.push_back(std::stod(t.set->values[j]));
    hopper_tool::expect_one_map_iteration(run, keys, hopper_hand::layout25(), t.parameters, values);
    EXPECT_EQ(support::read_file(run.out("hyb.log")).find("ERROR"), string::npos);
    EXPECT_EQ(support::read_file(run.out("hyb.log")).find("******Error******"), string::npos);
    // one hop: lift-off, flight and the one touch-down that ends the iteration; the
    // controllers are off (CtrlFlag 0), so nothing is written to the console
    EXPECT_EQ(support::read_records(run.out("hyb_preimpacts.txt")).size(), 1u);
    EXPECT_EQ(run.console(), "");
    const auto maps = support::read_records(run.out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 1u);
    const support::init_file vars = support::read_init(run.init("Hyb_Variables.last"));

    // The sets' initial states are section states of a nearly periodic hop: one iteration
    // returns close to where it started (within 0.002 and 0.009 for these sets).
    double diff2 = 0.0;
    for (int i : {0, 6, 2, 8, 3, 9})
        diff2 += std::pow(maps[0][i] - vars.values[i], 2);
    EXPECT_LT(std::sqrt(diff2), 0.02);

    // The lift-off's branch test slide_dpower() evaluates the sliding force, which leaves
    // ISFFlag at 1.0 when the branch does nothing more; in freefall and stance add_isf keeps
    // ISF at 0.0.
    const support::init_file after = support::read_init(run.init("Hyb_Parameters.init"));
    ASSERT_EQ(after.values.size(), 25u);
    EXPECT_EQ(after.values[17], 1.0);
    EXPECT_EQ(after.values[18], 0.0);
    EXPECT_NE(after.values[19], 0.0);
    EXPECT_NE(after.values[20], 0.0);

    // The total energy only falls: the modal damping (SD > 0) takes energy away in every
    // state, and the impact takes kinetic energy away.
    const hopper_tool::energy_figures f = hopper_tool::energy_between_impacts(run, keys);
    EXPECT_GE(f.segments, 1u);
    EXPECT_GE(f.records, 100u);
    EXPECT_LT(f.worst_rise, 1e-12);
    EXPECT_GT(f.worst_change, 1e-3);
    const auto rows = support::read_records(run.out("hyb_states.txt"));
    for (size_t k = 1; k < rows.size(); ++k)
        EXPECT_LE(rows[k][keys.at("TE")], rows[k - 1][keys.at("TE")] + 1e-10) << "record " << k;
    const auto pre = support::read_records(run.out("hyb_preimpacts.txt"));
    const auto post = support::read_records(run.out("hyb_postimpacts.txt"));
    ASSERT_EQ(post.size(), 1u);
    EXPECT_LT(post[0][keys.at("KE")], pre[0][keys.at("KE")]);
}

// The section test reads PerN at entry 22 in all three versions: a period below 1 there is
// refused before anything is simulated.
TEST_P(Tolbin345Tool, SectionPeriodBelowOneIsRefusedAtEntry22)
{
    const Tool& t = GetParam();
    const support::tool_run run(t.tool, t.files_init, fs::path(SCRATCH_DIR) / (t.name + "_pern"), {"1"},
                                {{"PerN", 0.5}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors(), "Hybrid: files_init/pars.init: entry 22 (PerN) is 0.5: the section period must be "
                            "a number from 1 to 2147483647\n");
    EXPECT_TRUE(support::read_records(run.out("hyb_states.txt")).empty());
    EXPECT_FALSE(fs::exists(run.init("Hyb_Variables.init")));
}

// The controllers switched on through the parameter file (every set has CtrlFlag 0), one map
// iteration each: what each one does at the impact that ends it.
struct controlled_run {
    support::tool_run run;
    std::map<string, int> keys;
    Vec post, map; // the record after the impact and the section record

    controlled_run(const Tool& t, const std::map<string, double>& pars)
        : run(t.tool, t.files_init, fs::path(SCRATCH_DIR) / (t.name + "_controlled"), {"1"}, pars),
          keys(support::read_keys(t.data_keys))
    {
        const auto p = support::read_records(run.out("hyb_postimpacts.txt"));
        const auto m = support::read_records(run.out("hyb_maps.txt"));
        if (p.size() == 1 && m.size() == 1) {
            post = p[0];
            map = m[0];
        }
    }
    double saved(int j) const { return support::read_init(run.init("Hyb_Parameters.init")).values.at(j); }
};

// tolbin3: at the impact the controller writes "KE=" and the kinetic energy after the impact,
// and sets the slope gamma = Ctrlgamma + PerN (CtrlKE - KE), which the saved state keeps.
#if MODEL_NUMBER == 3
TEST(Tolbin345ToolControlled, Tolbin3SetsTheSlopeFromTheKineticEnergy)
{
    const controlled_run c(tools()[0], {{"CtrlFlag", 1.0}});
    ASSERT_EQ(c.run.status, 0) << c.run.errors();
    ASSERT_FALSE(c.post.empty());
    const double ke = c.post[c.keys.at("KE")];
    // one line, at the tool's console precision
    const string console = c.run.console();
    ASSERT_EQ(console.rfind("KE=", 0), 0u) << console;
    EXPECT_EQ(console.find('\n'), console.size() - 1);
    EXPECT_NEAR(std::stod(console.substr(3)), ke, 1e-7 * ke);
    EXPECT_NEAR(c.saved(12), 0.045 + 1.0 * (0.09 - ke), 1e-15);
    EXPECT_EQ(c.map[c.keys.at("gamma")], c.saved(12));
}

// tolbin4: below the energy CtrlE the controller adds CtrlK to the leg's pitch rate after the
// impact. The section record is taken after the controller, so it carries the kick with the
// rolling constraint footx broken by CtrlK times the rate's coefficient in it; the next step's
// projection would restore it.
#endif

#if MODEL_NUMBER == 4
TEST(Tolbin345ToolControlled, Tolbin4KicksTheLegsPitchRateOffTheRollingConstraint)
{
    const controlled_run c(tools()[1], {{"CtrlFlag", 1.0}, {"CtrlE", 10.0}});
    ASSERT_EQ(c.run.status, 0) << c.run.errors();
    ASSERT_FALSE(c.post.empty());
    const double kick = 0.09; // CtrlK of set 3
    EXPECT_LT(c.post[c.keys.at("TEmod")], 10.0);
    EXPECT_NEAR(c.map[9], c.post[9] + kick, 1e-15);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(c.map[i], i == 9 ? c.map[i] : c.post[i]) << i;
    const hopper_hand::Model m = model_of(c.map, c.keys);
    const Vec q(c.post.begin(), c.post.begin() + 6), v_post(c.post.begin() + 6, c.post.begin() + 12),
        v_map(c.map.begin() + 6, c.map.begin() + 12);
    const Vec unit = {0, 0, 0, 1, 0, 0};
    EXPECT_NEAR(m.footx(q, v_post), 0.0, 1e-12);
    EXPECT_NEAR(m.footx(q, v_map), kick * m.footx(q, unit), 1e-12);
    EXPECT_GT(std::fabs(m.footx(q, v_map)), 0.01);
}

// tolbin5: the launch control acts from the start while CtrlFlag is not 0, and the impact
// counts CtrlFlag down by one; the hop differs from the uncontrolled one.
#endif

#if MODEL_NUMBER == 5
TEST(Tolbin345ToolControlled, Tolbin5CountsTheLaunchControlDown)
{
    const controlled_run c(tools()[2], {{"CtrlFlag", 2.0}, {"CtrlGain", 0.5}});
    ASSERT_EQ(c.run.status, 0) << c.run.errors();
    ASSERT_FALSE(c.post.empty());
    EXPECT_EQ(c.saved(21), 1.0);
    EXPECT_EQ(c.map[c.keys.at("CtrlFlag")], 1.0);
    EXPECT_EQ(c.run.console(), "");
    const support::tool_run free(tools()[2].tool, tools()[2].files_init, fs::path(SCRATCH_DIR) / "tolbin5_free", {"1"});
    const auto free_map = support::read_records(free.out("hyb_maps.txt"));
    ASSERT_EQ(free_map.size(), 1u);
    EXPECT_GT(std::fabs(free_map[0][1] - c.map[1]), 1e-3); // another landing point
}

// tolbin3 built with set 20 writes the same fragments as with set 7 (Tolbin345OtherSet), so
// pontrel_tolbin3 runs its init files. The set starts at rest with the foot about 9 above the
// ground and the slot open by 0.0935, in the model's initial state stance: the projection onto
// the stance constraints does not converge, it slides the leg down the slot to the ground and
// so loads the spring with a deflection of about 9; the model lifts off at once and tumbles
// until the integrator gives up, which ends the map iteration as failed, without a section.
#endif

#if MODEL_NUMBER == 3
TEST(Tolbin345ToolOtherSet, Tolbin3SetTwentyMakesNoMapIteration)
{
    const fs::path root = fs::path(SCRATCH_DIR) / "tolbin3_set20_tool";
    const sandbox::Box box = sandbox::make_box(root / "generate", DECLARES_FILE);
    ASSERT_EQ(sandbox::run(box, TOLBIN3_SET20_PROGRAM), 0) << box.err();
    const support::tool_run run(TOOL3, box.trevolt() / "files_init", root / "tool", {"1"});
    ASSERT_EQ(run.status, 2) << run.errors();
    EXPECT_EQ(support::read_file(run.out("mon.log")),
              "WalkToFixedPoint: map iteration failed: the integration failed, steps=1\n");
    const string log = support::read_file(run.out("hyb.log"));
    EXPECT_NE(log.find(":SetMapState: max iterations reached while setting map state"), string::npos);
    EXPECT_NE(log.find(":ChangeState: from 'stance' to 'freefall'"), string::npos);
    EXPECT_NE(log.find(":Step: ******Error******: the integration failed"), string::npos);
    EXPECT_TRUE(support::read_records(run.out("hyb_preimpacts.txt")).empty());
    // the iteration's record is written where it stopped: in freefall, without an impact
    const auto keys = support::read_keys(DATA_KEYS3);
    const auto maps = support::read_records(run.out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(int(maps[0][keys.at("HybState")]), 0);
    EXPECT_EQ(int(maps[0][keys.at("HybImpact")]), 0);
    EXPECT_LT(maps[0][keys.at("HybClock")], 20.0);
    // the first record: the leg on the ground, the main body still about 10.3 up
    const auto rows = support::read_records(run.out("hyb_states.txt"));
    ASSERT_FALSE(rows.empty());
    const hopper_hand::Model m = model_of(rows[0], keys);
    const Vec q(rows[0].begin(), rows[0].begin() + 6);
    EXPECT_GT(q[2], 10.0);
    EXPECT_LT(q[5], 1.0);
    EXPECT_GT(std::fabs(m.X0(q)), 9.0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, Tolbin345Tool, ::testing::ValuesIn(support::rows_of_this_program(tools())),
                         [](const ::testing::TestParamInfo<Tool>& info) { return info.param.name; });

} // namespace
