// Hybrid compiled against the planar hopping-robot model (-I simmodels/planar),
// constructed on the model's shipped files_init/ data.
#include "core/Hybrid.h"

#include <cmath>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "hybrid_fixture.h"

using namespace hybridtest;

namespace {

// Only three files are copied: Hyb_Variables.init and Hyb_Parameters.init stay absent, which is
// why ConstructionLog expects two "couldn't open" lines.
class PlanarDir : public ScratchDir {
 protected:
  // The base SetUp has to run first, since copy_file creates no directories and needs files_init
  // to exist already.
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
      std::filesystem::copy_file(std::filesystem::path(PLANAR_FILES_INIT) / f,
                                 std::filesystem::path("files_init") / f);
  }
};

const std::string kPrefix = "0:0.0000000000000000";

}  // namespace

TEST_F(PlanarDir, ConstructionLog) {
  { Hybrid h; }
  // The second Reset runs inside SetMapState, itself inside the first Reset, so the begin and end
  // lines nest. The first resize shrinks 11, 21, 21, 27 to 2, 3, 3, 9; the nested one starts from
  // those sizes and leaves them unchanged.
  const std::vector<std::string> expected = {
      "Hybrid: using builtin clock",
      "couldn't open files_init/Hyb_Variables.init for reading",
      "couldn't open files_init/Hyb_Parameters.init for reading",
      kPrefix + ":Reset: begin",
      kPrefix + ":ChangeState: from 'stance' to 'stance'",
      kPrefix + ":ResizeStorage: Resize begins 11, 21, 21, 27",
      kPrefix + ":ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 2, 3, 3, 9",
      kPrefix + ":SetMapState Begin",
      kPrefix + ":Reset: begin",
      kPrefix + ":ChangeState: from 'stance' to 'stance'",
      kPrefix + ":ResizeStorage: Resize begins 2, 3, 3, 9",
      kPrefix + ":ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 2, 3, 3, 9",
      kPrefix + ":Reset: end",
      kPrefix + ":SetMapState cnt=",  // closing line, checked by its beginning
      kPrefix + ":Reset: end",
      kPrefix + ":PushState: stack size 1",
      kPrefix + ": DOF= 6 CurrentSysDim=9"};
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  // Lines after the expected ones are allowed; a shorter log stops here, before the loop could
  // index past its end.
  ASSERT_GE(log.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    // Index 13 is the "SetMapState cnt=" entry, so adding or removing a line above it means
    // changing this number.
    if (k == 13)
      EXPECT_EQ(log[k].rfind(expected[k], 0), 0u) << log[k];
    else
      EXPECT_EQ(log[k], expected[k]) << "line " << k;
  }
}

TEST_F(PlanarDir, ConstructsAndSteps) {
  Hybrid h;
  EXPECT_EQ(h.State, Hybrid::stance);
  EXPECT_EQ(h.CurrentSysDim, 9u);
  EXPECT_EQ(h.Variables.l, 12);
  EXPECT_EQ(h.Parameters.l, 38);
  const unsigned acc[4] = {3, 1, 1, 2};
  for (unsigned k = 0; k < Hybrid::NumStates; ++k) EXPECT_EQ(h.StateAccDOCs[k], acc[k]);
  for (int k = 0; k < 20; ++k) ASSERT_TRUE(h.Step()) << "step " << k;
  EXPECT_GT(h.GetTime(), 0.0);
  for (long i = 0; i < h.Variables.l; ++i) EXPECT_TRUE(std::isfinite(h.Variables(i)));
  // the coordinate rates come from the model's equations of motion
  h(h.Variables, h.Time, h.VariablesTemp);
  // The 12 variables are 6 coordinates followed by their 6 rates, so CoordRates(0) must equal
  // Variables(6) exactly.
  for (unsigned i = 0; i < Hybrid::DOF; ++i) EXPECT_EQ(h.CoordRates(i), h.Variables(Hybrid::DOF + i));
  std::ostringstream rec;
  h.PrintState(rec, ", ");
  size_t fields = 0;
  // Counts separators, not values: "a, b, " gives 2.
  for (size_t pos = 0; (pos = rec.str().find(", ", pos)) != std::string::npos; pos += 2) ++fields;
  EXPECT_EQ(fields, 117u);
}

TEST_F(PlanarDir, PerNBelowOneRefused) {
  std::string pars = ReadFile("files_init/pars.init");
  const size_t at = pars.find("PerN = 1.0");
  ASSERT_NE(at, std::string::npos);
  // 10 is the length of "PerN = 1.0".
  pars.replace(at, 10, "PerN = 0.0");
  WriteFile("files_init/pars.init", pars);
  // The constructor runs in a child process, so its exit leaves the test running. The message is a
  // regular expression, hence the escaped parentheses.
  EXPECT_EXIT({ Hybrid h; }, testing::ExitedWithCode(1), "files_init/pars.init: entry 26 \\(PerN\\)");
}

TEST_F(PlanarDir, EquationsOfMotionAllocateNothing) {
  Hybrid h;
  testing::internal::CaptureStderr();  // cslide with FootMu = 0 is singular
  for (unsigned s = 0; s < Hybrid::NumStates; ++s) {
    SCOPED_TRACE(h.StateNames[s]);
    h.ChangeState(Hybrid::StateList(s), true);
    // This first evaluation is left uncounted, so storage set up on first use after the state
    // change is tolerated; only the repeat must allocate nothing.
    h(h.Variables, h.Time, h.VariablesTemp);
    const long before = alloc_counter::count();
    h(h.Variables, h.Time, h.VariablesTemp);
    EXPECT_EQ(alloc_counter::count() - before, 0);
  }
  testing::internal::GetCapturedStderr();
}
