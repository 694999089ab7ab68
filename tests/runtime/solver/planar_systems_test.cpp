// The planar model's systems along the shipped run (one hop from the shipped
// state: flight, touch-down, stance), each state's system at every sampled
// state: stance, freefall and sliding by the range-space method, cslide (its
// friction column is not the transpose of its footz row) by LU; the
// range-space solutions all by its fast kernel and as accurate as LU against
// the quadruple-precision reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "planar_fixture.h"
#include "systems_check.h"

namespace {

using PlanarSystems = planar_test::ScratchTest;

TEST_F(PlanarSystems, EveryStateAlongTheShippedRunIsAsAccurateAsLu) {
  Hybrid& h = *h_;
  std::vector<dcovector> samples;
  int steps = 0;
  while (h.ImpactCounter < 3 && steps < 6000) {
    ASSERT_TRUE(h.Step()) << "step " << steps;
    if (steps % 4 == 0) samples.push_back(h.Variables);
    ++steps;
  }
  ASSERT_GE(h.ImpactCounter, 1u);
  const Hybrid::StateList states[4] = {Hybrid::stance, Hybrid::freefall, Hybrid::sliding,
                                       Hybrid::cslide};
  solver_test::Tally tally;
  for (double mu : {0.0, 0.3}) {
    h.Parameters(27) = mu;  // FootMu
    for (std::size_t k = 0; k < samples.size(); ++k)
      for (Hybrid::StateList s : states) {
        h.Variables = samples[k];
        testing::internal::CaptureStderr();
        planar_test::EvaluateIn(h, s);
        testing::internal::GetCapturedStderr();
        solver_test::CheckSystem(h.MAT, h.RHS, h.Variables.data() + 6, tally,
                                 "sample " + std::to_string(k) + " state " + std::to_string(s) +
                                     " FootMu " + std::to_string(mu));
      }
  }
  // 3 of 4 states by the range-space method, cslide by LU.
  EXPECT_EQ(tally.range_space, static_cast<int>(samples.size()) * 2 * 2 * 3);
  // Their pivots are far from the fast kernel's bound: all of them take it.
  EXPECT_EQ(tally.fast, tally.range_space);
  EXPECT_EQ(tally.lu, static_cast<int>(samples.size()) * 2 * 2);
  EXPECT_GT(samples.size(), 100u);
}

}  // namespace
