// pontrel_tolbin4 beyond the rows of the shared suite (model_tool_test.cpp): its controller
// switched on.

#include "hopper_tool_checks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using hopper_hand::Vec;

// Below the energy CtrlE the controller adds CtrlK to the leg's pitch rate after the impact.
// The section record is taken after the controller, so it carries the kick with the rolling
// constraint footx broken by CtrlK times the rate's coefficient in it; the next step's
// projection would restore it.
TEST(Tolbin4Tool, ControllerKicksTheLegsPitchRateOffTheRollingConstraint)
{
    const hopper_tool::controlled_run c(TOOL, FILES_INIT, fs::path(SCRATCH_DIR) / "tolbin4_controlled", DATA_KEYS,
                                        {{"CtrlFlag", 1.0}, {"CtrlE", 10.0}});
    ASSERT_EQ(c.run.status, 0) << c.run.errors();
    ASSERT_FALSE(c.post.empty());
    const double kick = 0.09; // CtrlK of set 3
    EXPECT_LT(c.post[c.keys.at("TEmod")], 10.0);
    EXPECT_NEAR(c.map[9], c.post[9] + kick, 1e-15);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(c.map[i], i == 9 ? c.map[i] : c.post[i]) << i;
    const hopper_hand::Model m = hopper_tool::model_of(c.map, c.keys, hopper_hand::layout25());
    const Vec q(c.post.begin(), c.post.begin() + 6), v_post(c.post.begin() + 6, c.post.begin() + 12),
        v_map(c.map.begin() + 6, c.map.begin() + 12);
    const Vec unit = {0, 0, 0, 1, 0, 0};
    EXPECT_NEAR(m.footx(q, v_post), 0.0, 1e-12);
    EXPECT_NEAR(m.footx(q, v_map), kick * m.footx(q, unit), 1e-12);
    EXPECT_GT(std::fabs(m.footx(q, v_map)), 0.01);
}

} // namespace
