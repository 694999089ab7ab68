// The chain from the model programs tolbin3 to tolbin8 to a simulation, one table row per
// program: pontrel_tolbinN (pontrel's driver and the runtime compiled from the fragments the
// program generated, simmodels/tolbinN) runs one map iteration in a scratch directory whose
// files_init/ holds the program's own vars.init, pars.init and mapindex.init. The records it
// writes are checked against the hopper family's hand formulas: the parameters it started
// from, the stance constraints at the section, the energies of every record; the total energy
// between impacts against what the model's own parameters make of it (tolbin3 to tolbin6 damp
// it, through the modal damping SD and tolbin6's damping matrix too, tolbin7 and tolbin8 keep
// it), the energy an impact takes away, the sliding-force terms the events leave behind, and
// the section period refused where the program keeps PerN. Each program's test folder builds
// this suite for its own row, beside its own tests of the tool (MODEL_NUMBER).

#include "hopper_run.h"
#include "hopper_tool_checks.h"
#include "program_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

struct Row {
    string name;
    hopper_hand::Layout layout;
    vector<string> parameters; // the parameters the tool starts from, names and values
    vector<double> values;
    int last_column;           // IntSings, the last keyed column
    int pern_entry;            // where the section test reads PerN
    bool damped;               // modal damping (SD > 0) or the damping matrix on
    double rise;               // largest relative rise of the energy between impacts allowed
    bool near_periodic;        // the initial state is a section state of a nearly periodic hop
    bool controller_clears_isfnumer; // the controller sets ISFNumer to 0 at every impact
    bool lifts_off_at_once;    // the contact force is negative in the initial state
    string per_impact;         // what the controller writes to the console at every impact
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.name;
}

vector<double> values_of(const described_sets::described_set& set)
{
    vector<double> v;
    for (size_t j = 0; j < 25; ++j)
        v.push_back(std::stod(set.values[j]));
    return v;
}

// tolbin7 and tolbin8 start from the initial state of tolbin4's set 3 under other parameters,
// where the stance contact force is negative: the lift-off fires in the first step, with no
// change of sign for the root finder to bracket, which the log reports as an error.
//
// Rounding only: 1e-12 where the modal damping pulls the energy down at every step, 1e-9 for
// tolbin6 to tolbin8, whose integration error is not hidden by a damping that large.
const vector<Row>& rows()
{
    static const vector<Row> r = {
        {"tolbin3", hopper_hand::layout25(), hopper_run::names25("Ctrlgamma", "CtrlKE"),
         values_of(hopper_tool::described(described_sets::tolbin3_sets(), 7)), 87, 22, true, 1e-12, true, false, false, ""},
        {"tolbin4", hopper_hand::layout25(), hopper_run::names25("CtrlE", "CtrlK"),
         values_of(hopper_tool::described(described_sets::tolbin45_sets(), 3)), 83, 22, true, 1e-12, true, false, false, ""},
        {"tolbin5", hopper_hand::layout25(), hopper_run::names25("CtrlVel", "CtrlGain"),
         values_of(hopper_tool::described(described_sets::tolbin45_sets(), 3)), 83, 22, true, 1e-12, true, false, false, ""},
        // no SlopeFlag: PerN at 25
        {"tolbin6", hopper_hand::layout28(), hopper_run::names28(), hopper_run::values28(), 86, 25, true, 1e-9,
         false, false, false, ""},
        {"tolbin7", hopper_hand::layout29(), hopper_run::names29(), hopper_run::values29(), 88, 26, false, 1e-9,
         false, false, true, ""},
        // every impact writes donothing()'s empty text and a line end
        {"tolbin8", hopper_hand::layout29(), hopper_run::names29(), hopper_run::values29(), 88, 26, false, 1e-9,
         false, true, true, "\n"},
    };
    return r;
}

class ModelTool : public ::testing::TestWithParam<Row> {
protected:
    // One run of the program's tool per test (ctest runs the tests side by side, each in a
    // directory of its own).
    const support::tool_run& run()
    {
        if (!run_) {
            const string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            const string dir = GetParam().name + "_tool_" + test.substr(0, test.find('/'));
            run_ = std::make_unique<support::tool_run>(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / dir,
                                                       vector<string>{"1"});
        }
        return *run_;
    }

private:
    std::unique_ptr<support::tool_run> run_;
};

TEST_P(ModelTool, OneMapIterationFromTheProgramsOwnInitFiles)
{
    const Row& r = GetParam();
    ASSERT_EQ(run().status, 0) << run().errors();
    const auto keys = support::read_keys(DATA_KEYS);
    ASSERT_EQ(keys.at("m0"), 24);
    ASSERT_EQ(keys.at("IntSings"), r.last_column);
    hopper_tool::expect_one_map_iteration(run(), keys, r.layout, r.parameters, r.values);
    const string log = support::read_file(run().out("hyb.log"));
    if (!r.lifts_off_at_once) {
        EXPECT_EQ(log.find("ERROR"), string::npos);
    }
    EXPECT_EQ(log.find("******Error******"), string::npos);
    // the controllers are off (CtrlFlag 0) but for what one writes at every impact; a damped
    // hop lifts off, flies and lands once, the touch-down ending the iteration
    const auto pre = support::read_records(run().out("hyb_preimpacts.txt"));
    ASSERT_FALSE(pre.empty());
    string console;
    for (size_t k = 0; k < pre.size(); ++k)
        console += r.per_impact;
    EXPECT_EQ(run().console(), console);
    if (r.damped) {
        EXPECT_EQ(pre.size(), 1u);
    }
    const auto maps = support::read_records(run().out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 1u);

    // The sets' initial states are section states of a nearly periodic hop: one iteration
    // returns close to where it started (within 0.002 and 0.009 for these sets).
    if (r.near_periodic) {
        const support::init_file vars = support::read_init(run().init("Hyb_Variables.last"));
        double diff2 = 0.0;
        for (int i : {0, 6, 2, 8, 3, 9})
            diff2 += std::pow(maps[0][i] - vars.values[i], 2);
        EXPECT_LT(std::sqrt(diff2), 0.02);
    }

    // The lift-off's branch test slide_dpower() evaluates the sliding force, which leaves
    // ISFFlag at 1.0 when the branch does nothing more, and the force's numerator and
    // denominator; in freefall and stance add_isf keeps ISF at 0.0.
    const support::init_file after = support::read_init(run().init("Hyb_Parameters.init"));
    ASSERT_EQ(after.values.size(), size_t(r.layout.count));
    EXPECT_EQ(after.values[r.layout.ISFFlag], 1.0);
    EXPECT_EQ(after.values[r.layout.ISF], 0.0);
    EXPECT_EQ(after.values[r.layout.ISFNumer] == 0.0, r.controller_clears_isfnumer);
    EXPECT_NE(after.values[r.layout.ISFDenom], 0.0);
}

// Between impacts the total energy only falls where the model damps (by far more than
// rounding), and keeps to rounding where it does not; an impact takes kinetic energy away.
TEST_P(ModelTool, EnergyBetweenImpactsFollowsTheDamping)
{
    const Row& r = GetParam();
    ASSERT_EQ(run().status, 0) << run().errors();
    const auto keys = support::read_keys(DATA_KEYS);
    const hopper_tool::energy_figures f = hopper_tool::energy_between_impacts(run(), keys);
    EXPECT_GE(f.segments, 1u);
    EXPECT_GE(f.records, 100u);
    EXPECT_LT(f.worst_rise, r.rise) << "over " << f.segments << " segments";
    if (r.damped) {
        EXPECT_GT(f.worst_change, 1e-3);
        // impacts take energy away too: TE falls over the whole run
        const auto rows = support::read_records(run().out("hyb_states.txt"));
        for (size_t k = 1; k < rows.size(); ++k) {
            EXPECT_LE(rows[k][keys.at("TE")], rows[k - 1][keys.at("TE")] + 1e-10) << "record " << k;
        }
    } else {
        EXPECT_LT(f.worst_change, 1e-9);
    }
    const auto pre = support::read_records(run().out("hyb_preimpacts.txt"));
    const auto post = support::read_records(run().out("hyb_postimpacts.txt"));
    ASSERT_EQ(post.size(), pre.size());
    for (size_t k = 0; k < pre.size(); ++k) {
        EXPECT_LT(post[k][keys.at("KE")], pre[k][keys.at("KE")]) << "impact " << k;
    }
    const auto sci = [](double x) {
        std::ostringstream os;
        os << std::scientific << std::setprecision(3) << x;
        return os.str();
    };
    RecordProperty("worst_relative_energy_rise", sci(f.worst_rise));
    RecordProperty("worst_relative_energy_change", sci(f.worst_change));
}

// The section test takes ImpactCounter modulo PerN, which the program keeps at its own entry:
// a period below 1 there is refused before anything is simulated.
TEST_P(ModelTool, SectionPeriodBelowOneIsRefused)
{
    const Row& r = GetParam();
    const support::tool_run pern(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / (r.name + "_pern"), {"1"},
                                 {{"PerN", 0.5}});
    EXPECT_EQ(pern.status, 1);
    EXPECT_EQ(pern.errors(), "Hybrid: files_init/pars.init: entry " + std::to_string(r.pern_entry) +
                                 " (PerN) is 0.5: the section period must be a number from 1 to 2147483647\n");
    EXPECT_TRUE(support::read_records(pern.out("hyb_states.txt")).empty());
    EXPECT_FALSE(fs::exists(pern.init("Hyb_Variables.init")));
}

INSTANTIATE_TEST_SUITE_P(Programs, ModelTool, ::testing::ValuesIn(support::rows_of_this_program(rows())),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
