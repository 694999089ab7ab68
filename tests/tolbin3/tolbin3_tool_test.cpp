// pontrel_tolbin3 beyond the rows of the shared suite (model_tool_test.cpp): its controller
// switched on, and the init files of tolbin3 built with set 20.

#include "hopper_tool_checks.h"
#include "model_sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

namespace fs = std::filesystem;
using hopper_hand::Vec;
using std::string;

// At the impact the controller writes "KE=" and the kinetic energy after the impact, and sets
// the slope gamma = Ctrlgamma + PerN (CtrlKE - KE), which the saved state keeps.
TEST(Tolbin3Tool, ControllerSetsTheSlopeFromTheKineticEnergy)
{
    const hopper_tool::controlled_run c(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin3_controlled", DATA_KEYS,
                                        {{"CtrlFlag", 1.0}});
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

// tolbin3 built with set 20 writes the same fragments as with set 7 (ModelOtherSet), so
// pontrel_tolbin3 runs its init files. The set starts at rest with the foot about 9 above the
// ground and the slot open by 0.0935, in the model's initial state stance: the projection onto
// the stance constraints does not converge, it slides the leg down the slot to the ground and
// so loads the spring with a deflection of about 9; the model lifts off at once and tumbles,
// and the map iteration ends at its time limit without a section.
TEST(Tolbin3Tool, SetTwentyMakesNoMapIteration)
{
    const fs::path root = fs::path(SCRATCH_DIR) / "tolbin3_set20_tool";
    const sandbox::Box box = sandbox::make_box(root / "generate", DECLARES_FILE);
    ASSERT_EQ(sandbox::run(box, TOLBIN3_SET20_PROGRAM), 0) << box.err();
    const support::tool_run run(TOOL, box.trevolt() / "files_init", root / "tool", {"1"});
    ASSERT_EQ(run.status, 0) << run.errors();
    const string log = support::read_file(run.out("hyb.log"));
    EXPECT_NE(log.find(":SetMapState: max iterations reached while setting map state"), string::npos);
    EXPECT_NE(log.find(":ChangeState: from 'stance' to 'freefall'"), string::npos);
    EXPECT_NE(log.find(":IterateMap: max time elapsed before desired state occured"), string::npos);
    EXPECT_TRUE(support::read_records(run.out("hyb_preimpacts.txt")).empty());
    // the iteration's record is written where it stopped: in freefall, without an impact
    const auto keys = support::read_keys(DATA_KEYS);
    const auto maps = support::read_records(run.out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(int(maps[0][keys.at("HybState")]), 0);
    EXPECT_EQ(int(maps[0][keys.at("HybImpact")]), 0);
    EXPECT_GE(maps[0][keys.at("HybClock")], 20.0);
    // the first record: the leg on the ground, the main body still about 10.3 up
    const auto rows = support::read_records(run.out("hyb_states.txt"));
    ASSERT_FALSE(rows.empty());
    const hopper_hand::Model m = hopper_tool::model_of(rows[0], keys, hopper_hand::layout25());
    const Vec q(rows[0].begin(), rows[0].begin() + 6);
    EXPECT_GT(q[2], 10.0);
    EXPECT_LT(q[5], 1.0);
    EXPECT_GT(std::fabs(m.X0(q)), 9.0);
}

} // namespace
