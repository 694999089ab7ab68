// Hybrid against the test ball: construction, saved state, refused init files.
// Hybrid is compiled against the test ball of tests/runtime/model: a point mass
// (x, z) under gravity, with a horizontal spring kx x and a vertical force
// klift x; states stance (z = 0), flight (free), ring (on the circle
// x^2 + (z - cz)^2 = R^2) and stick (z = 0 and x_t = 0).
#include "core/Hybrid.h"
#include "analysis/Monitor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "alloc_counter.h"
#include "ball_test_helpers.h"

using namespace hybridtest;

// ---- construction and saved state -------------------------------------------------

TEST_F(HybridConstruction, LogLinesFromGeneratedFilesThenFromSavedState) {
  { Hybrid h; }
  std::vector<std::string> expected = {"Hybrid: using builtin clock",
                                       "couldn't open files_init/Hyb_Variables.init for reading",
                                       "couldn't open files_init/Hyb_Parameters.init for reading"};
  for (const auto& line : ConstructionTail()) expected.push_back(line);
  std::vector<std::string> log = ReadLines("files_out/hyb.log");
  ASSERT_GE(log.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(log[k], expected[k]) << "line " << k;
  EXPECT_TRUE(Exists("files_init/Hyb_Variables.last"));
  EXPECT_TRUE(Exists("files_init/Hyb_Parameters.last"));

  // The second run starts from the state the first one saved.
  { Hybrid h; }
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  log = ReadLines("files_out/hyb.log");
  ASSERT_GE(log.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(log[k], expected[k]) << "line " << k;
}

TEST_F(HybridConstruction, StateAfterConstruction) {
  Hybrid h;
  EXPECT_EQ(h.State, Hybrid::stance);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  // without HYBRID_MODEL_SETS_ACCDOCS the multipliers follow the velocity counts
  for (unsigned k = 0; k < Hybrid::NumStates; ++k) EXPECT_EQ(h.StateAccDOCs[k], h.StateVelDOCs[k]);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStepStack.size(), 1u);
  EXPECT_EQ(h.MaxCondNum, 1e8);
  EXPECT_FALSE(h.Initializing);
  EXPECT_FALSE(h.FrameOutput);
  EXPECT_EQ(h.GetTime(), 0.0);
  EXPECT_EQ(h.Parameters(kGrav), 9.81);
  EXPECT_EQ(h.Variables(2), 0.5);
  for (unsigned j = 0; j < Hybrid::MapDim; ++j) EXPECT_EQ(h.MapState(j), h.Variables(int(h.MapIndex(j))));
}

TEST_F(HybridConstruction, SavedStateRoundTrip) {
  const double x = 1.0 / 3.0, xd = 0.1, kxv = 2.0 / 7.0;
  {
    Hybrid h;
    h.Variables(0) = x;  // on the stance constraints: z = 0, z_t = 0
    h.Variables(2) = xd;
    h.Parameters(kKx) = kxv;
  }
  const std::vector<std::string> saved = ReadLines("files_init/Hyb_Variables.init");
  const std::vector<std::string> want = {"q0 =" + G16(x) + " , ", "q1 =0 , ",
                                         "q0_t =" + G16(xd) + " , ", "q1_t =0"};
  EXPECT_EQ(saved, want);
  EXPECT_EQ(ReadLines("files_init/Hyb_Parameters.init")[kKx], "kx =" + G16(kxv) + " , ");
  EXPECT_EQ(ReadLines("files_init/Hyb_Parameters.init").back(), "xmax =100");
  EXPECT_FALSE(Exists("files_init/Hyb_Variables.init.tmp"));

  Hybrid h;
  // read back by position: the values rounded to 16 significant digits
  EXPECT_EQ(h.VariablesInit(0), std::strtod(G16(x).c_str(), nullptr));
  EXPECT_EQ(h.VariablesInit(2), xd);
  EXPECT_EQ(h.ParametersInit(kKx), std::strtod(G16(kxv).c_str(), nullptr));
  // the ".last" pair records where this run started
  EXPECT_EQ(ReadLines("files_init/Hyb_Variables.last"), want);
  EXPECT_EQ(ReadFile("files_init/Hyb_Parameters.last"), ReadFile("files_init/Hyb_Parameters.init"));
}

TEST_F(HybridConstruction, WriteDataKeysAndNumberFormat) {
  Hybrid h;
  dcovector v(4);
  v(0) = 0.0;
  v(1) = 0.1;
  v(2) = 1.0 / 3.0;
  v(3) = -2.5e-300;
  WriteFile("files_init/two.keys", "a = 1  , \nbb = 2  , \n");
  EXPECT_TRUE(h.WriteData(v, "files_init/out.init", "files_init/two.keys"));
  // keys after the last one of the key file are empty
  const std::vector<std::string> want = {"a =0 , ", "bb =0.1 , ", "=0.3333333333333333 , ",
                                         "=-2.5e-300"};
  EXPECT_EQ(ReadLines("files_init/out.init"), want);

  // a missing key file leaves the saved file untouched
  testing::internal::CaptureStderr();
  EXPECT_FALSE(h.WriteData(v, "files_init/out.init", "files_init/none.keys"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "couldn't open files_init/none.keys for reading\n");
  EXPECT_EQ(ReadLines("files_init/out.init"), want);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(h.WriteData(v, "nodir/out.init", "files_init/two.keys"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "couldn't open nodir/out.init for writing\n");
}

TEST_F(HybridConstruction, DestructorLogsTotalsAndErrorBanner) {
  {
    Hybrid h;
    h.Error = true;
  }
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], kPrefix + ":Constraint Projections: Pos:0 Vel:0");
  EXPECT_EQ(log[log.size() - 2], "***************Error occurred*********************");
  EXPECT_EQ(log[log.size() - 1], kPrefix + ":Error count: 0");
}

// ---- refusals and saves: bad init files, PerN, non-finite final state, atomic saves -

struct BadInit {
  const char* name;     // test name
  const char* file;     // file under files_init/ to replace ("" removes nothing)
  const char* text;     // its new content; nullptr removes it
  const char* message;  // expected on standard error (a regex)
};

void PrintTo(const BadInit& c, std::ostream* os) { *os << c.name; }

class HybridBadInit : public BallDir, public testing::WithParamInterface<BadInit> {};

TEST_P(HybridBadInit, StopsBeforeSimulatingWithStatusOne) {
  const BadInit& c = GetParam();
  const std::string path = std::string("files_init/") + c.file;
  if (c.text)
    WriteFile(path, c.text);
  else
    std::remove(path.c_str());
  EXPECT_EXIT({ Hybrid h; }, testing::ExitedWithCode(1), c.message);
  // nothing was simulated or saved
  EXPECT_FALSE(Exists("files_init/Hyb_Variables.last"));
  EXPECT_FALSE(Exists("files_init/Hyb_Parameters.last"));
  if (c.text && std::string(c.file).rfind("Hyb_", 0) == 0) {
    EXPECT_EQ(ReadFile(path), c.text);  // the bad saved file is left for the user
  }
}

INSTANTIATE_TEST_SUITE_P(
    InitFiles, HybridBadInit,
    testing::Values(
        BadInit{"VarsMissing", "vars.init", nullptr, "couldn't open files_init/vars.init for reading"},
        BadInit{"VarsShort", "vars.init", "q0 = 0  , \nq1 = 0  , \nq0_t = 1 \n",
                "files_init/vars.init: entry 3 is missing"},
        BadInit{"VarsUnreadable", "vars.init", "q0 = 0  , \nq1 = abc  , \nq0_t = 1  , \nq1_t = 0 \n",
                "files_init/vars.init: entry 1 \\(q1\\) has no readable number"},
        BadInit{"ParsShort", "pars.init", "mass = 2  , \ngrav = 9.81 \n", "files_init/pars.init: entry 2 is missing"},
        BadInit{"VarsTrailingText", "vars.init", "q0 = 0  , \nq1 = 1.01abc  , \nq0_t = 1  , \nq1_t = 0 \n",
                "files_init/vars.init: entry 1 \\(q1\\) has no readable number"},
        BadInit{"ParsHexadecimal", "pars.init", "mass = 0x1p1  , \ngrav = 9.81 \n",
                "files_init/pars.init: entry 0 \\(mass\\) has no readable number"},
        BadInit{"MapIndexMissing", "mapindex.init", nullptr, "couldn't open files_init/mapindex.init for reading"},
        BadInit{"MapIndexShort", "mapindex.init", "mapindx[0]=0;\nmapindx[1]=2;\n",
                "files_init/mapindex.init: entry 2 is missing"},
        BadInit{"MapIndexUnreadable", "mapindex.init", "mapindx[0]=0;\nmapindx[1]=x;\nmapindx[2]=3;\n",
                "files_init/mapindex.init: entry 1 \\(mapindx\\[1\\]\\) has no readable number"},
        BadInit{"MapIndexNegative", "mapindex.init", "mapindx[0]=0;\nmapindx[1]=-1;\nmapindx[2]=3;\n",
                "files_init/mapindex.init: entry 1 is -1, outside the state indices 0 to 3"},
        BadInit{"MapIndexBeyondState", "mapindex.init", "mapindx[0]=0;\nmapindx[1]=2;\nmapindx[2]=4;\n",
                "files_init/mapindex.init: entry 2 is 4, outside the state indices 0 to 3"},
        BadInit{"SavedVarsShort", "Hyb_Variables.init", "q0 =0 , \nq1 =0 , \n",
                "files_init/Hyb_Variables.init: entry 2 is missing"},
        BadInit{"SavedParsShort", "Hyb_Parameters.init", "mass =2 , \nnonsense",
                "files_init/Hyb_Parameters.init: entry 1 is missing"}),
    ParamName());

class HybridPerN : public BallDir, public testing::WithParamInterface<double> {};

TEST_P(HybridPerN, BelowOneRefusedAtConstruction) {
  SetPar(kPerN, GetParam());
  EXPECT_EXIT({ Hybrid h; }, testing::ExitedWithCode(1),
              "files_init/pars.init: entry 7 \\(PerN\\) is .*; it must be at least 1");
}

INSTANTIATE_TEST_SUITE_P(SectionPeriod, HybridPerN, testing::Values(0.0, 0.5, -1.0, -3e9));

TEST_F(HybridConstruction, PerNOfOneAccepted) {
  SetPar(kPerN, 1.0);
  Hybrid h;
  EXPECT_EQ(h.Parameters(kPerN), 1.0);
}

// The pair is kept whole: the finite parameters are not saved either.
TEST_F(HybridConstruction, NonFiniteFinalStateKeepsPreviousSave) {
  { Hybrid h; }
  const std::string before = ReadFile("files_init/Hyb_Variables.init");
  const std::string pars_before = ReadFile("files_init/Hyb_Parameters.init");
  testing::internal::CaptureStderr();
  {
    Hybrid h;
    h.Variables(3) = std::numeric_limits<double>::quiet_NaN();
    h.Parameters(kKx) = 0.25;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "state not saved: entry 3 of files_init/Hyb_Variables.init would be nan, which could "
            "not be read back; files_init/Hyb_Variables.init and files_init/Hyb_Parameters.init "
            "are as they were\n");
  EXPECT_EQ(ReadFile("files_init/Hyb_Variables.init"), before);
  EXPECT_EQ(ReadFile("files_init/Hyb_Parameters.init"), pars_before);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":WriteData: ******Error******: entry 3 is"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", "kept files_init/Hyb_Variables.init as it was"), 1);
}

TEST_F(HybridConstruction, SaveReplacesTheFileInsteadOfRewritingIt) {
  { Hybrid h; }
  const std::string before = ReadFile("files_init/Hyb_Variables.init");
  // A reader holding the old file keeps seeing it whole: the new content
  // goes to another file that is renamed over the old name.
  std::ifstream old("files_init/Hyb_Variables.init");
  {
    Hybrid h;
    h.Variables(0) = 7.5;
    EXPECT_TRUE(h.WriteData(h.Variables, h.VariablesInitFile, h.VariablesKeyFile));
  }
  std::stringstream seen;
  seen << old.rdbuf();
  EXPECT_EQ(seen.str(), before);
  EXPECT_EQ(ReadLines("files_init/Hyb_Variables.init")[0], "q0 =7.5 , ");
  EXPECT_FALSE(Exists("files_init/Hyb_Variables.init.tmp"));

  // when the temporary cannot be created the saved file stays as it is
  std::filesystem::create_directory("files_init/Hyb_Variables.init.tmp");
  const std::string kept = ReadFile("files_init/Hyb_Variables.init");
  testing::internal::CaptureStderr();
  {
    Hybrid h;
    h.Variables(0) = 9.0;
    EXPECT_FALSE(h.WriteData(h.Variables, h.VariablesInitFile, h.VariablesKeyFile));
  }
  // the explicit save and the destructor's save of the pair both refuse
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "couldn't open files_init/Hyb_Variables.init for writing\n"
            "state not saved: couldn't open files_init/Hyb_Variables.init for writing: Is a "
            "directory; files_init/Hyb_Variables.init and files_init/Hyb_Parameters.init are as "
            "they were\n");
  EXPECT_EQ(ReadFile("files_init/Hyb_Variables.init"), kept);
}

