// velkor_quastel's analysis on the map that quastel walks: on level ground
// steady rolling is a fixed point (straight, and turning on a circle), which
// quastel's walk then keeps; its multipliers lie on the unit circle, at
// least two of them at 1 (the families of steady rolling by speed and by
// turning rate; rolling without slip keeps the energy); they do not depend
// on the integrator's step grid. On the shipped slope the wheel speeds up
// every revolution: no fixed point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/Monitor.h"
#include "files.h"
#include "multipliers.h"
#include "quastel_fixture.h"
#include "quastel_map.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::read_lines;

const int kMapIndex[6] = {3, 10, 15, 16, 17, 22};  // the shipped map indices

// Copies the init files of src into dir (slope set when given).
void LayOut(const fs::path& dir, const fs::path& src, const char* slope) {
  fs::create_directories(dir / "files_init");
  fs::create_directories(dir / "files_out");
  for (const char* f : {"vars.init", "mapindex.init"})
    fs::copy_file(src / f, dir / "files_init" / f, fs::copy_options::overwrite_existing);
  std::string pars;
  for (const std::string& l : read_lines(src / "pars.init"))
    pars += (slope && l.rfind("slope ", 0) == 0 ? std::string("slope = ") + slope + "  , " : l) + "\n";
  support::write_file(dir / "files_init/pars.init", pars);
}

int RunTool(const fs::path& dir, const std::vector<std::string>& argv, const char* tag) {
  return support::run_program(argv[0], argv, dir, dir / (std::string(tag) + ".out"),
                              dir / (std::string(tag) + ".err"));
}

std::vector<double> InitValues(const fs::path& file) {
  std::vector<double> v;
  for (const std::string& l : read_lines(file)) v.push_back(std::stod(l.substr(l.find('=') + 1)));
  return v;
}

struct LevelCase {
  const char* name;
  const char* init;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class QuastelAnalysisLevel : public support::ScratchDir, public ::testing::WithParamInterface<LevelCase> {
 protected:
  QuastelAnalysisLevel() : support::ScratchDir("quastel-analysis-") {}
};

TEST_P(QuastelAnalysisLevel, FixedPointThatTheWalkKeepsWithMultipliersOnTheCircle) {
  LayOut(dir_, GetParam().init, "0.0");
  ASSERT_EQ(RunTool(dir_, {VELKOR_QUASTEL_PATH}, "velkor"), 0) << read_file(dir_ / "velkor.err");
  EXPECT_EQ(read_lines(dir_ / "files_out/mon.log").back(), "FindRoot: status 0");
  // the analysis drops nothing: the walk that found the template touched
  // down once, no map evaluation does
  int impacts = 0;
  for (const std::string& l : read_lines(dir_ / "files_out/hyb.log"))
    if (l.find("DoImpact") != std::string::npos) ++impacts;
  EXPECT_LE(impacts, 1);
  EXPECT_GE(read_lines(dir_ / "files_out/hyb_maps.txt").size(), 15u);

  const std::vector<std::complex<double>> m = support::first_eigenvalue_block(dir_ / "files_out/mon_eigvals.txt");
  ASSERT_EQ(m.size(), 6u);
  int at_one = 0;
  for (const auto& z : m) {
    EXPECT_LE(std::abs(z), 1.0 + 1e-5) << z;
    if (std::abs(z - 1.0) <= 1e-5) ++at_one;
  }
  EXPECT_GE(at_one, 2);

  // quastel from the saved fixed point stays on it at every revolution
  const std::vector<double> saved = InitValues(dir_ / "files_init/Hyb_Variables.init");
  ASSERT_EQ(saved.size(), 24u);
  fs::remove(dir_ / "files_out/hyb_maps.txt");
  ASSERT_EQ(RunTool(dir_, {QUASTEL_PATH, "30"}, "walk"), 0) << read_file(dir_ / "walk.err");
  const auto maps = quastel_test::Records(dir_ / "files_out/hyb_maps.txt");
  ASSERT_EQ(maps.size(), 30u);
  double worst = 0.0;
  for (const auto& r : maps)
    for (int i : kMapIndex) worst = std::max(worst, std::fabs(r[i] - saved[i]));
  EXPECT_LE(worst, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Rolling, QuastelAnalysisLevel,
                         ::testing::Values(LevelCase{"Straight", QUASTEL_INIT_DIR},
                                           LevelCase{"Turning", TURNING_INIT_DIR}),
                         [](const ::testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

// The shipped slope: the wheel gains speed every revolution, the map has no
// fixed point; velkor_quastel fails with that reason (status 2).
TEST(QuastelSlope, NoFixedPointAndTheReasonSaysTheMapMovesTheState) {
  const fs::path dir = fs::temp_directory_path() / "quastel-analysis-slope";
  fs::remove_all(dir);
  LayOut(dir, QUASTEL_INIT_DIR, nullptr);
  ASSERT_EQ(RunTool(dir, {VELKOR_QUASTEL_PATH}, "velkor"), 2);
  const std::string mon = read_file(dir / "files_out/mon.log");
  EXPECT_NE(mon.find("FindRoot: no fixed point: the map moves the state at every iteration: the smallest "
                     "max|P(x) - x| reached is "),
            std::string::npos)
      << mon;
  const std::string err = read_file(dir / "velkor.err");
  EXPECT_NE(err.find("  verdict: no fixed point found\n"), std::string::npos) << err;
  EXPECT_NE(err.find("the map moves the state at every iteration"), std::string::npos) << err;
  EXPECT_NE(err.find("(in w_rot_wheel)"), std::string::npos) << err;
  fs::remove_all(dir);
}

// The Jacobian of the map at the level-ground fixed point, in process, with
// the first step of every map iteration or the projection's tolerance
// changed: the multipliers (the lean and heading pairs among them) agree to
// 1e-7, the analysis map being a function of the map state alone.
struct GridCase {
  const char* name;
  double first_step;  // 0: the walk's
  double tolerance;   // of the placement's projection
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class QuastelStepGrid : public support::ScratchDir, public ::testing::WithParamInterface<GridCase> {
 protected:
  QuastelStepGrid() : support::ScratchDir("quastel-grid-") {}
};

std::vector<std::complex<double>> Multipliers(QuastelMapSystem& sys, dcovector x) {
  const dgematrix J = FDJacobian(MapFunction<QuastelMapSystem>(sys), x, 1e-6);
  dgematrix work(J);
  zcovector w;
  work.dgeev(w);
  std::vector<std::complex<double>> l;
  for (long i = 0; i < w.l; ++i) l.push_back(w(i));
  return l;
}

TEST_P(QuastelStepGrid, MultipliersDoNotDependOnIt) {
  LayOut(dir_, QUASTEL_INIT_DIR, "0.0");
  QuastelMapSystem sys;
  ASSERT_TRUE(sys.HaveTemplate);
  const dcovector x = sys.GetMapState();
  const std::vector<std::complex<double>> base = Multipliers(sys, x);
  sys.FirstStep = GetParam().first_step;
  sys.CstTolerance = GetParam().tolerance;
  const std::vector<std::complex<double>> other = Multipliers(sys, x);
  ASSERT_EQ(base.size(), 6u);
  ASSERT_EQ(other.size(), 6u);
  EXPECT_LE(support::matched_distance(base, other), 1e-7);
}

INSTANTIATE_TEST_SUITE_P(Changes, QuastelStepGrid,
                         ::testing::Values(GridCase{"FirstStep", 0.002, 1e-12},
                                           GridCase{"OtherFirstStep", 0.0137, 1e-12},
                                           GridCase{"ProjectionTolerance", 0.0, 1e-14}),
                         [](const ::testing::TestParamInfo<GridCase>& i) { return std::string(i.param.name); });

}  // namespace
