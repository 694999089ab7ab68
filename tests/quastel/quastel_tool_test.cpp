// The quastel program end to end in a scratch working directory: the
// construction log, the state records, the walk's verdicts, the command line
// and the refusals of bad input, and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "quastel_fixture.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::read_lines;

class QuastelTool : public support::ScratchDir {
 protected:
  QuastelTool() : support::ScratchDir("quastel-tool-") {}
  // Runs quastel with the arguments in the scratch directory; its status.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{QUASTEL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::run_program(QUASTEL_PATH, argv, dir_, dir_ / "stdout.txt", dir_ / "stderr.txt");
  }
  std::string Out() { return read_file(dir_ / "stdout.txt"); }
  std::string Err() { return read_file(dir_ / "stderr.txt"); }
  std::vector<std::string> MonLog() { return read_lines(dir_ / "files_out/mon.log"); }
  std::vector<std::string> HybLog() { return read_lines(dir_ / "files_out/hyb.log"); }
  bool LogHas(const std::string& text) {
    for (const auto& l : HybLog())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void Shipped() { quastel_test::LayOutWorkDir(dir_); }
};

// The values of an init-format file ("name = value , " per line).
std::vector<double> InitValues(const fs::path& file) {
  std::vector<double> v;
  for (const std::string& l : read_lines(file)) v.push_back(std::stod(l.substr(l.find('=') + 1)));
  return v;
}

const char* const kConstruction[] = {
    "0:0.0000000000000000: Reset: begin",
    "0:0.0000000000000000: ChangeState: from 'rolling' to 'freefall'",
    "0:0.0000000000000000: ResizeStorage: Resize begins 11, 21, 21, 33",
    "0:0.0000000000000000: ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 2, 3, "
    "5, 17",
    "0:0.0000000000000000: SetMapState Begin",
    "0:0.0000000000000000: Reset: begin",
    "0:0.0000000000000000: ChangeState: from 'freefall' to 'freefall'",
    "0:0.0000000000000000: ResizeStorage: Resize begins 2, 3, 5, 17",
    "0:0.0000000000000000: ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 2, 3, "
    "5, 17",
    "0:0.0000000000000000: Reset: end",
    "0:0.0000000000000000: SetMapState cnt=1 bdiff=0.0000000000000000 diff=0.0000000000000000 :End",
    "0:0.0000000000000000: Reset: end",
    "0:0.0000000000000000: PushState: stack size 1",
    "0:0.0000000000000000:  DOF= 12 CurrentSysDim=17",
};

// A first run reports the two missing saved files and starts from vars.init
// and pars.init; the next starts from the saved state without reports. Both
// copy their start to the ".last" files.
TEST_F(QuastelTool, ConstructionLogFreshAndFromASavedState) {
  Shipped();
  ASSERT_EQ(Run({"0"}), 0);
  std::vector<std::string> expected = {"Hybrid: using builtin clock",
                                       "couldn't open files_init/Hyb_Variables.init for reading",
                                       "couldn't open files_init/Hyb_Parameters.init for reading"};
  expected.insert(expected.end(), std::begin(kConstruction), std::end(kConstruction));
  std::vector<std::string> log = HybLog();
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
  EXPECT_EQ(InitValues(dir_ / "files_init/Hyb_Variables.last"),
            InitValues(dir_ / "files_init/vars.init"));
  EXPECT_EQ(InitValues(dir_ / "files_init/Hyb_Parameters.last"),
            InitValues(dir_ / "files_init/pars.init"));
  // the saved files keep the key names and the saved format
  const auto saved = read_lines(dir_ / "files_init/Hyb_Variables.init");
  ASSERT_EQ(saved.size(), 24u);
  EXPECT_EQ(saved[0], "x_wheel =0 , ");
  EXPECT_EQ(saved[23], "w_head_seat =0");
  EXPECT_EQ(read_lines(dir_ / "files_init/Hyb_Parameters.init").size(), 16u);

  ASSERT_EQ(Run({"2"}), 0);  // a walk that moves the state on
  const auto after = InitValues(dir_ / "files_init/Hyb_Variables.init");
  ASSERT_EQ(Run({"0"}), 0);
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  log = HybLog();
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
  EXPECT_EQ(InitValues(dir_ / "files_init/Hyb_Variables.last"), after);
  // shutdown lines
  EXPECT_EQ(log[log.size() - 2], "0:0.0000000000000000: Constraint Projections: Pos:0 Vel:0");
  EXPECT_EQ(log.back(), "0:0.0000000000000000: Error count: 0");
}

// Every record of every file has 122 values, each followed by ", ".
TEST_F(QuastelTool, EveryRecordHas122Fields) {
  Shipped();
  ASSERT_EQ(Run({"2"}), 0);
  size_t total = 0;
  for (const char* f : {"hyb_states.txt", "hyb_preimpacts.txt", "hyb_postimpacts.txt",
                        "hyb_guardroots.txt", "hyb_maps.txt"}) {
    SCOPED_TRACE(f);
    const auto lines = read_lines(dir_ / "files_out" / f);
    EXPECT_FALSE(lines.empty());
    for (const std::string& l : lines) {
      size_t seps = 0;
      for (size_t p = l.find(", "); p != std::string::npos; p = l.find(", ", p + 1)) ++seps;
      ASSERT_EQ(seps, 122u);
      ASSERT_EQ(l.substr(l.size() - 2), ", ");
      ASSERT_EQ(quastel_test::Fields(l).size(), 122u);
    }
    total += lines.size();
  }
  EXPECT_GT(total, 50u);
  EXPECT_EQ(read_lines(dir_ / "files_out/hyb_maps.txt").size(), 2u);
}

// The verdict rests on the last iteration's change of the map state, here
// taken from the map records.
TEST_F(QuastelTool, WalkDownTheSlopeDoesNotConverge) {
  Shipped();
  ASSERT_EQ(Run({"3"}), 0);
  const auto mon = MonLog();
  ASSERT_EQ(mon.size(), 1u);
  std::smatch m;
  const std::regex line(
      "WalkToFixedPoint: reached max steps before convergence: steps=3 diffmag=(\\S+) "
      "diffmag_init=(\\S+)");
  ASSERT_TRUE(std::regex_match(mon[0], m, line)) << mon[0];
  const auto maps = quastel_test::Records(dir_ / "files_out/hyb_maps.txt");
  ASSERT_EQ(maps.size(), 3u);
  const int index[6] = {3, 10, 15, 16, 17, 22};  // the shipped map indices
  double last = 0.0;
  for (int i : index) last = std::max(last, std::fabs(maps[2][i] - maps[1][i]));
  EXPECT_NEAR(std::stod(m[1]), last, 1e-5 * last);  // six significant digits
  // the wheel speeds up downhill: w4 grows every revolution
  EXPECT_GT(maps[1][16], maps[0][16]);
  EXPECT_GT(maps[2][16], maps[1][16]);
  // each map record ends a revolution: rolling, q4 reduced to about 0
  for (const auto& r : maps) {
    EXPECT_EQ(r[106], 0.0);
    EXPECT_NEAR(r[4], 0.0, 1e-9);
  }
}

// On level ground the shipped wheel settles into steady rolling after its
// touch-down: the walk converges and saves the state it reached.
TEST_F(QuastelTool, WalkOnLevelGroundConverges) {
  quastel_test::RunData d = quastel_test::Start(0.0, M_PI, 0.01, {3, 0, 0, 0, 3, 0});
  d.P[12] = 0.0;
  quastel_test::HingeSeat(d);
  quastel_test::WriteInitFiles(dir_, d);
  ASSERT_EQ(Run({"2"}), 0);
  const auto mon = MonLog();
  ASSERT_EQ(mon.size(), 1u);
  EXPECT_EQ(mon[0].rfind("WalkToFixedPoint: converged with steps=2 diffmag=", 0), 0u) << mon[0];
  EXPECT_TRUE(fs::exists(dir_ / "files_init/Hyb_Variables.init"));
  const auto maps = quastel_test::Records(dir_ / "files_out/hyb_maps.txt");
  const auto saved = InitValues(dir_ / "files_init/Hyb_Variables.init");
  for (int i = 0; i < 24; ++i)
    EXPECT_NEAR(saved[i], maps.back()[i], 1e-15 * (1 + std::fabs(saved[i])));
}

// Iterations that end without completing a revolution are failures of the
// walk, never convergence: a wheel at rest on level ground (the map state
// would not change at all) hits the time limit, a leaning one tips over.
struct ShortIteration {
  const char* name;
  double lean;
  const char* verdict;
  const char* log;
};

void PrintTo(const ShortIteration& c, std::ostream* os) { *os << c.name; }

class QuastelShortIteration : public QuastelTool,
                              public ::testing::WithParamInterface<ShortIteration> {};

TEST_P(QuastelShortIteration, IsReportedAsAFailedIteration) {
  const ShortIteration& c = GetParam();
  quastel_test::RunData d = quastel_test::Start(c.lean, M_PI, 0.0, {0, 0, 0, 0, 0, 0});
  d.P[12] = 0.0;
  quastel_test::HingeSeat(d);
  quastel_test::WriteInitFiles(dir_, d);
  ASSERT_EQ(Run({"2"}), 2);
  EXPECT_EQ(MonLog(), std::vector<std::string>{c.verdict});
  EXPECT_TRUE(LogHas(c.log)) << c.log;
  EXPECT_TRUE(LogHas("IterateMap: did not return to initial state"));
  EXPECT_EQ(read_lines(dir_ / "files_out/hyb_maps.txt").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, QuastelShortIteration,
    ::testing::Values(
        ShortIteration{
            "TimeLimit", 0.0,
            "WalkToFixedPoint: map iteration failed: max time elapsed before the end of a "
            "revolution, steps=1",
            "IterateMap: max time elapsed before desired state occured"},
        ShortIteration{"TipOver", 1.0,
                       "WalkToFixedPoint: map iteration failed: the wheel tipped over, steps=1",
                       "ChangeState: from 'freefall' to 'rolling'"}),
    [](const ::testing::TestParamInfo<ShortIteration>& i) { return std::string(i.param.name); });

const char* const kBanner =
    "**************************************************************************\n"
    "pontrel <# of iterations>\n"
    "\n"
    "Iterate map until convergence to a stable fixed point or \n"
    "maximum iterations reached.\n"
    "**************************************************************************\n";

// Counts that are no decimal integer of an unsigned (a negative one would
// become about 4e9 iterations) give pontrel's banner and status 1 before
// anything is constructed.
TEST_F(QuastelTool, BadCountsGiveTheBanner) {
  Shipped();
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"abc"},
                                               {"3x"},
                                               {"-1"},
                                               {"4294967296"},
                                               {"99999999999999999999"},
                                               {""}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(Out(), kBanner);
    EXPECT_FALSE(fs::exists(dir_ / "files_out/hyb.log"));
  }
}

// A count of 0 walks nothing, ends with status 0 and still saves the state.
TEST_F(QuastelTool, CountZeroWalksNothingAndSaves) {
  Shipped();
  EXPECT_EQ(Run({"0"}), 0);
  EXPECT_TRUE(MonLog().empty());
  EXPECT_TRUE(fs::exists(dir_ / "files_out/mon.log"));
  EXPECT_EQ(InitValues(dir_ / "files_init/Hyb_Variables.init"),
            InitValues(dir_ / "files_init/vars.init"));
  EXPECT_TRUE(read_lines(dir_ / "files_out/hyb_maps.txt").empty());
  // the integrators' two construction lines each, then nothing
  const auto out = support::lines_of(Out());
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "# Dim=24 TimeStep=0.005 Error_Requested=1e-14 FixedTimeStep=0");
  EXPECT_EQ(out[2], "# Dim=24 TimeStep=0.005 Error_Requested=1e-14 FixedTimeStep=1");
}

// Init files that would make the simulator read outside its vectors are
// refused at construction with the file and the entry named, status 1.
struct BadInit {
  const char* name;
  const char* file;  // relative to files_init/
  const char* text;  // new contents; nullptr removes the file
  const char* message;
};

void PrintTo(const BadInit& c, std::ostream* os) { *os << c.name; }

class QuastelBadInit : public QuastelTool, public ::testing::WithParamInterface<BadInit> {};

TEST_P(QuastelBadInit, IsRefusedAtConstruction) {
  const BadInit& c = GetParam();
  Shipped();
  const fs::path file = dir_ / "files_init" / c.file;
  if (c.text)
    support::write_file(file, c.text);
  else
    fs::remove(file);
  EXPECT_EQ(Run({"1"}), 1);
  EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
  EXPECT_TRUE(LogHas(c.message));
  EXPECT_FALSE(fs::exists(dir_ / "files_init/Hyb_Variables.init"));
  EXPECT_TRUE(read_lines(dir_ / "files_out/hyb_states.txt").empty());
}

// Fifteen parameter lines where sixteen are needed.
std::string ShortParameters() {
  std::string s;
  for (int i = 0; i < 15; ++i) s += "P" + std::to_string(i) + " = 0.5 , \n";
  return s;
}
const std::string kShortParameters = ShortParameters();

INSTANTIATE_TEST_SUITE_P(
    Files, QuastelBadInit,
    ::testing::Values(
        BadInit{
            "MapIndexAboveTheState", "mapindex.init",
            "mapindx[0]=3;\nmapindx[1]=10;\nmapindx[2]=24;\nmapindx[3]=16;\nmapindx[4]=17;\n"
            "mapindx[5]=22;\n",
            "Hybrid: files_init/mapindex.init: entry 2 is 24, outside the state indices 0 to 23"},
        BadInit{
            "MapIndexOfNoCoordinate", "mapindex.init",
            "mapindx[0]=-1;\nmapindx[1]=10;\nmapindx[2]=12;\nmapindx[3]=15;\nmapindx[4]=16;\n"
            "mapindx[5]=22;\n",
            "Hybrid: files_init/mapindex.init: entry 0 is -1, outside the state indices 0 to 23"},
        BadInit{"MapIndicesShort", "mapindex.init", "mapindx[0]=3;\nmapindx[1]=10;\n",
                "Hybrid: files_init/mapindex.init: entry 2 is missing; 6 entries are needed"},
        BadInit{"MapIndicesMissing", "mapindex.init", nullptr,
                "Hybrid: couldn't open files_init/mapindex.init for reading; entries 0 to 5 "
                "have no value"},
        BadInit{"StateMissing", "vars.init", nullptr,
                "Hybrid: couldn't open files_init/vars.init for reading; entries 0 to 23 have "
                "no value"},
        BadInit{"ParametersShort", "pars.init", kShortParameters.c_str(),
                "Hybrid: files_init/pars.init: entry 15 is missing; 16 entries are needed"},
        BadInit{"StateNotANumber", "vars.init", "q0 = 0 , \nq1 = 0 , \nq2 = one , \n",
                "Hybrid: files_init/vars.init: entry 2 (q2) has no readable number; 24 entries are "
                "needed"}),
    [](const ::testing::TestParamInfo<BadInit>& i) { return std::string(i.param.name); });

// A run that ends with a state that is not finite keeps the saved state of
// the run before (it would not read back), and says so: the walk failed and
// the state is not saved, so the status is that of a lost output, 3.
TEST_F(QuastelTool, NonFiniteFinalStateKeepsThePreviousSave) {
  Shipped();
  ASSERT_EQ(Run({"1"}), 0);
  const std::string saved = read_file(dir_ / "files_init/Hyb_Variables.init");
  // gravity so strong that the wheel's weight overflows
  std::string pars = read_file(dir_ / "files_init/Hyb_Parameters.init");
  pars.replace(pars.find("m_wheel =1 ,"), 12, "m_wheel =10 ,");
  pars.replace(pars.find("\ng =1 ,"), 7, "\ng =1e308 ,");
  support::write_file(dir_ / "files_init/Hyb_Parameters.init", pars);
  ASSERT_EQ(Run({"1"}), 3);
  EXPECT_EQ(MonLog(), std::vector<std::string>{
                          "WalkToFixedPoint: map iteration failed: the simulation failed, steps=1"});
  EXPECT_NE(Err().find("state not saved: entry "), std::string::npos) << Err();
  EXPECT_TRUE(LogHas("IterateMap: ******Error****** detected: exited"));
  EXPECT_TRUE(LogHas("kept files_init/Hyb_Variables.init as it was"));
  EXPECT_EQ(read_file(dir_ / "files_init/Hyb_Variables.init"), saved);
  EXPECT_EQ(read_file(dir_ / "files_init/Hyb_Parameters.init"), pars);  // the pair is kept whole
  EXPECT_FALSE(fs::exists(dir_ / "files_init/Hyb_Variables.init.tmp"));
  const auto log = HybLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "***************Error occurred*********************");
}

}  // namespace
