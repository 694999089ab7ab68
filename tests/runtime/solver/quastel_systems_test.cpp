// quastel's rolling-contact systems (20 x 20 rolling, 17 x 17 freefall) along
// the first revolution of its shipped run and of a run that leans and turns
// on level ground, at every step in both contact states: all by the
// range-space method's fast kernel, as accurate as LU against the
// quadruple-precision reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "Hybrid_quastel.h"
#include "systems_check.h"

namespace {

class QuastelSystems : public support::ScratchDir,
                       public ::testing::WithParamInterface<const char*> {
 protected:
  QuastelSystems() : support::ScratchDir("quastel-solver-") {}
};

TEST_P(QuastelSystems, EveryStateAlongTheRunIsAsAccurateAsLu) {
  namespace fs = std::filesystem;
  fs::create_directories("files_init");
  fs::create_directories("files_out");
  for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
    fs::copy_file(fs::path(GetParam()) / f, fs::path("files_init") / f);
  auto sim = std::make_unique<Hybrid>();
  Hybrid& h = *sim;
  std::vector<std::vector<double>> samples;
  for (int steps = 0; steps < 3000 && h.State != Hybrid::endofmotion; ++steps) {
    ASSERT_TRUE(h.Step()) << "step " << steps;
    samples.emplace_back(h.Variables.data(), h.Variables.data() + 24);
  }
  ASSERT_GT(samples.size(), 30u);
  solver_test::Tally tally;
  std::vector<double> out(24);
  for (std::size_t k = 0; k < samples.size(); ++k)
    for (Hybrid::StateList s : {Hybrid::rolling, Hybrid::freefall}) {
      h.ChangeState(s, true);
      std::copy(samples[k].begin(), samples[k].end(), h.Variables.data());
      h(h.Variables.data(), h.Time, out.data());
      solver_test::CheckSystem(h.MAT, h.RHS, h.Variables.data() + 12, tally,
                               "sample " + std::to_string(k) + " state " + std::to_string(s));
    }
  EXPECT_EQ(tally.lu, 0);
  EXPECT_EQ(tally.range_space, static_cast<int>(samples.size()) * 2 * 2);
  // Their pivots are far from the fast kernel's bound: all of them take it.
  EXPECT_EQ(tally.fast, tally.range_space);
}

INSTANTIATE_TEST_SUITE_P(Runs, QuastelSystems,
                         ::testing::Values(QUASTEL_INIT_DIR, QUASTEL_TURNING_DIR));

}  // namespace
