// The chain from tolbin8 to a simulation: pontrel_tolbin8 (pontrel's driver and the runtime
// compiled from the fragments tolbin8 generated, simmodels/tolbin8) runs one map iteration
// in a scratch directory whose files_init/ holds tolbin8's own vars.init, pars.init and
// mapindex.init. The records it writes are checked against the hopper family's hand
// formulas: the stance constraints at the section, energies in every record.

#include "hopper_run.h"
#include "hopper_tool_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using std::string;

TEST(Tolbin8Tool, OneMapIterationFromTheProgramsOwnInitFiles)
{
    const support::tool_run run(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin8_tool", {"1"});
    ASSERT_EQ(run.status, 0) << run.errors();
    const auto keys = support::read_keys(DATA_KEYS);
    ASSERT_EQ(keys.at("m0"), 24);
    ASSERT_EQ(keys.at("IntSings"), 88);
    hopper_tool::expect_one_map_iteration(run, keys, hopper_hand::layout29(), hopper_run::names29(),
                                          hopper_run::values29());

    // every impact of the iteration wrote donothing()'s empty text and a line end
    const auto pre = support::read_records(run.out("hyb_preimpacts.txt"));
    ASSERT_FALSE(pre.empty());
    EXPECT_EQ(run.console(), string(pre.size(), '\n'));
}

} // namespace
