// pontrel_tolbin5 beyond the rows of the shared suite (model_tool_test.cpp): its launch
// control switched on.

#include "hopper_tool_checks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;

// The launch control acts from the start while CtrlFlag is not 0, and the impact counts
// CtrlFlag down by one; the hop differs from the uncontrolled one.
TEST(Tolbin5Tool, ControllerCountsTheLaunchControlDown)
{
    const hopper_tool::controlled_run c(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin5_controlled", DATA_KEYS,
                                        {{"CtrlFlag", 2.0}, {"CtrlGain", 0.5}});
    ASSERT_EQ(c.run.status, 0) << c.run.errors();
    ASSERT_FALSE(c.post.empty());
    EXPECT_EQ(c.saved(21), 1.0);
    EXPECT_EQ(c.map[c.keys.at("CtrlFlag")], 1.0);
    EXPECT_EQ(c.run.console(), "");
    const support::tool_run free(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin5_free", {"1"});
    const auto free_map = support::read_records(free.out("hyb_maps.txt"));
    ASSERT_EQ(free_map.size(), 1u);
    EXPECT_GT(std::fabs(free_map[0][1] - c.map[1]), 1e-3); // another landing point
}

} // namespace
