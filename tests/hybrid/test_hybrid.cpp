// Hybrid compiled against the test ball of tests/hybrid/model: a point mass
// (x, z) under gravity, with a horizontal spring kx x and a vertical force
// klift x; states stance (z = 0), flight (free), ring (on the circle
// x^2 + (z - cz)^2 = R^2) and stick (z = 0 and x_t = 0).
#include "Hybrid.h"
#include "Monitor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "../support/alloc_counter.h"
#include "hybrid_fixture.h"

using namespace hybridtest;

namespace {

const std::string kPrefix = "0:0.0000000000000000";

// Names parameterized tests after their case's name field, so that test names are readable and
// the same from run to run (the default printer dumps the bytes of the case, pointers included).
struct ParamName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Expected construction log after the open-failure lines, for a state_init
// with one position and one velocity constraint (stance: sizes 1, 1, 1, 3).
std::vector<std::string> ConstructionTail() {
  return {kPrefix + ":Reset: begin",
          kPrefix + ":ChangeState: from 'stance' to 'stance'",
          kPrefix + ":ResizeStorage: Resize begins 11, 21, 21, 23",
          kPrefix + ":ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 1, 1, 1, 3",
          kPrefix + ":SetMapState Begin",
          kPrefix + ":Reset: begin",
          kPrefix + ":ChangeState: from 'stance' to 'stance'",
          kPrefix + ":ResizeStorage: Resize begins 1, 1, 1, 3",
          kPrefix + ":ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) 1, 1, 1, 3",
          kPrefix + ":Reset: end",
          kPrefix + ":SetMapState cnt=1 bdiff=0.0000000000000000 diff=0.0000000000000000 :End",
          kPrefix + ":Reset: end",
          kPrefix + ":PushState: stack size 1",
          kPrefix + ": DOF= 2 CurrentSysDim=3"};
}

int CountLines(const std::string& path, const std::string& needle) {
  int n = 0;
  for (const auto& line : ReadLines(path))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

std::string G16(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16g", v);
  return buf;
}

// Touch-down time of z(t) = z0 + vz t - g t^2 / 2 from z0 >= 0.
double TouchDownTime(double z0, double vz, double g) {
  return (vz + std::sqrt(vz * vz + 2.0 * g * z0)) / g;
}

}  // namespace

using HybridConstruction = BallDir;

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

TEST_F(HybridConstruction, ResizedStorageIsZero) {
  Hybrid h;
  for (Hybrid::StateList s : {Hybrid::flight, Hybrid::stick, Hybrid::ring, Hybrid::flight}) {
    SCOPED_TRACE(h.StateNames[s]);
    for (long i = 0; i < h.MAT.m; ++i) {
      for (long j = 0; j < h.MAT.n; ++j) h.MAT(i, j) = 7.0;
      h.RHS(i) = h.LHS_EOM(i) = h.LHS_IMP(i) = 7.0;
    }
    const unsigned before = h.CurrentSysDim;
    h.ChangeState(s, true);
    const long n = 2 + h.StateVelDOCs[s];
    ASSERT_EQ(h.CurrentSysDim, unsigned(n));
    ASSERT_NE(h.CurrentSysDim, before);
    ASSERT_EQ(h.MAT.m, n);
    ASSERT_EQ(h.MAT.n, n);
    ASSERT_EQ(h.RHS.l, n);
    ASSERT_EQ(h.LHS_EOM.l, n);
    ASSERT_EQ(h.LHS_IMP.l, n);
    for (long i = 0; i < n; ++i) {
      for (long j = 0; j < n; ++j) EXPECT_EQ(h.MAT(i, j), 0.0);
      EXPECT_EQ(h.RHS(i), 0.0);
      EXPECT_EQ(h.LHS_EOM(i), 0.0);
      EXPECT_EQ(h.LHS_IMP(i), 0.0);
    }
  }
}

// ---- state changes, stack, condition number -------------------------------------------

TEST_F(HybridConstruction, ChangeStateLogsAndResizesOnlyOnChange) {
  Hybrid h;
  const std::string log = "files_out/hyb.log";
  const int changes = CountLines(log, ":ChangeState:");
  const int resizes = CountLines(log, ":ResizeStorage:");
  h.ChangeState(Hybrid::stance, true);
  h.ChangeState(Hybrid::stance);
  h.LogOut.flush();
  EXPECT_EQ(CountLines(log, ":ChangeState:"), changes + 1);
  EXPECT_EQ(CountLines(log, ":ChangeState: from 'stance' to 'stance'"), 3);
  // stance (1, 1, 1) to ring (1, 1, 1): nothing to resize; to stick: the velocity group
  h.ChangeState(Hybrid::ring);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  h.ChangeState(Hybrid::stick, true);
  EXPECT_EQ(h.State, Hybrid::stick);
  EXPECT_EQ(h.CurrentPosCst, 1u);
  EXPECT_EQ(h.CurrentVelCst, 2u);
  EXPECT_EQ(h.CstJac_Vel.m, 2);
  EXPECT_EQ(h.CurrentSysDim, 4u);
  h.LogOut.flush();
  EXPECT_EQ(CountLines(log, ":ResizeStorage:"), resizes);
}

TEST_F(HybridConstruction, PushTopPopRestoreEverything) {
  Hybrid h;
  h.Time = 0.75;
  h.Parameters(kKx) = 3.0;
  h.RKIntegrator.TimeStep = 1e-3;
  h.PushState();
  const dcovector v = h.Variables, p = h.Parameters;

  h.ChangeState(Hybrid::flight);
  h.Variables(0) = 42.0;
  h.Variables(3) = -1.0;
  h.Parameters(kKx) = -5.0;
  h.Error = true;
  h.Time = 9.0;
  h.RKIntegrator.TimeStep = 0.5;

  h.TopState();
  EXPECT_EQ(h.VariablesStack.size(), 2u);
  EXPECT_EQ(h.State, Hybrid::stance);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.Time, 0.75);
  EXPECT_EQ(h.RKIntegrator.TimeStep, 1e-3);
  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  for (long i = 0; i < p.l; ++i) EXPECT_EQ(h.Parameters(i), p(i));

  h.RKIntegrator.TimeStep = 0.5;
  h.PopState();
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(h.ParametersStack.size(), 1u);
  EXPECT_EQ(h.StateStack.size(), 1u);
  EXPECT_EQ(h.ErrorStack.size(), 1u);
  EXPECT_EQ(h.TimeStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStepStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStep, 1e-3);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":PushState: stack size 2"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":TopState: stack size 2"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":PopState: stack size 1"), 1);
}

TEST_F(HybridConstruction, StackOverflowFlushesLogsAndExitsWithOne) {
  EXPECT_EXIT(
      {
        Hybrid h;
        for (int k = 0; k < 10; ++k) h.PushState();
      },
      testing::ExitedWithCode(1), "state stack overflow");
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], kPrefix + ":PushState: stack size 10");
  EXPECT_EQ(log.back(), kPrefix + ":PushState: ERROR - stack overflow");
  EXPECT_FALSE(Exists("files_init/Hyb_Variables.init"));
}

TEST_F(HybridConstruction, ConditionNumberOfKnownMatrices) {
  Hybrid h;
  h.ChangeState(Hybrid::flight, true);  // 2 x 2 system
  struct Case {
    double a, b, cond;
  };
  for (const Case& c : {Case{1.0, 1.0, 1.0}, Case{1e-3, 1.0, 1000.0}, Case{-4.0, 0.5, 8.0}}) {
    h.MAT.zero();
    h.MAT(0, 0) = c.a;
    h.MAT(1, 1) = c.b;
    EXPECT_NEAR(h.ConditionNum(), c.cond, 1e-12 * c.cond);
    EXPECT_EQ(h.MAT(0, 0), c.a);  // MAT untouched, MATTemp overwritten
  }
  h.MAT.zero();
  h.MAT(0, 0) = 1.0;
  EXPECT_TRUE(std::isinf(h.ConditionNum()));
}

// A parameter as the clock: GetTime reads it, a step advances it instead
// of Time, the log prefix shows it, and SetMapState sets it to 0.
TEST_F(HybridConstruction, ParameterClock) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;
  h.ClockIndex = kRingR;  // unused outside the ring state
  h.Parameters(kRingR) = 3.5;
  EXPECT_EQ(h.GetTime(), 3.5);
  ASSERT_TRUE(h.Step());
  EXPECT_EQ(h.Time, 0.0);
  EXPECT_EQ(h.TimePrev, 3.5);
  EXPECT_NEAR(h.Parameters(kRingR), 3.5 + h.IntTimeStep, 1e-15);
  EXPECT_EQ(h.GetTime(), h.Parameters(kRingR));
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "1:%.16f:SetMapState Begin", h.GetTime());
  dcovector x = h.GetMapState();
  h.SetMapState(x);
  EXPECT_EQ(h.Parameters(kRingR), 0.0);
  EXPECT_EQ(h.Time, 0.0);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", prefix), 1);
  h.ClockIndex = -1;
}

// ---- projection --------------------------------------------------------------------------

struct RingPoint {
  const char* name;
  double x, z, xd, zd;
};

void PrintTo(const RingPoint& c, std::ostream* os) { *os << c.name; }

class HybridProjection : public BallDir, public testing::WithParamInterface<RingPoint> {};

// The minimum-norm corrections on the circle move the point along the ray
// from the centre and remove the radial part of the velocity, so the
// result is the nearest point on the circle with the tangential velocity.
TEST_P(HybridProjection, RingConvergesToNearestPointWithin1e12) {
  const RingPoint& c = GetParam();
  Hybrid h;
  const double R = h.Parameters(kRingR), cz = h.Parameters(kRingCz);
  h.ChangeState(Hybrid::ring, true);
  SetBall(h, c.x, c.z, c.xd, c.zd);
  h.ProjectConstraints();
  const double r = std::hypot(c.x, c.z - cz);
  const double nx = c.x / r, nz = (c.z - cz) / r;
  const double vn = c.xd * nx + c.zd * nz;
  EXPECT_NEAR(h.Variables(0), R * nx, 1e-12);
  EXPECT_NEAR(h.Variables(1), cz + R * nz, 1e-12);
  EXPECT_NEAR(h.Variables(2), c.xd - vn * nx, 1e-12);
  EXPECT_NEAR(h.Variables(3), c.zd - vn * nz, 1e-12);
  const double x = h.Variables(0), z = h.Variables(1);
  EXPECT_LE(std::fabs(x * x + (z - cz) * (z - cz) - R * R), 1e-12);
  EXPECT_LE(std::fabs(2 * x * h.Variables(2) + 2 * (z - cz) * h.Variables(3)), 1e-12);
  EXPECT_GT(h.PosProjections, 0);
  EXPECT_EQ(h.VelProjections, 1);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", "******Error******"), 0);
  EXPECT_EQ(CountLines("files_out/hyb.log", "ERROR"), 0);
}

INSTANTIATE_TEST_SUITE_P(Points, HybridProjection,
                         testing::Values(RingPoint{"InsideBelowCentre", 0.3, 0.2, 1.0, -0.5},
                                         RingPoint{"OutsideAbove", 1.7, 2.9, -0.3, 0.8},
                                         RingPoint{"NearCentre", -0.05, 1.02, 2.0, 2.0},
                                         RingPoint{"JustInside", 0.999, 1.0, 0.5, 3.0}),
                         ParamName());

TEST_F(HybridConstruction, ProjectionOfTwoVelocityConstraintsAndNoConstraints) {
  Hybrid h;
  h.ChangeState(Hybrid::stick, true);
  SetBall(h, 0.2, 0.1, 0.3, -0.4);
  h.ProjectConstraints();
  EXPECT_EQ(h.Variables(0), 0.2);
  EXPECT_NEAR(h.Variables(1), 0.0, 1e-15);
  EXPECT_NEAR(h.Variables(2), 0.0, 1e-15);
  EXPECT_NEAR(h.Variables(3), 0.0, 1e-15);
  EXPECT_EQ(h.PosProjections, 1);

  // without active constraints nothing moves and the counters stay
  h.ChangeState(Hybrid::flight, true);
  h.Variables(1) = 0.5;
  h.ProjectConstraints();
  EXPECT_EQ(h.Variables(1), 0.5);
  EXPECT_EQ(h.PosProjections, 1);
  EXPECT_EQ(h.VelProjections, 1);
}

// A ring of radius 0 is the point (0, cz): e = r^2, J = 2 r n, and each
// minimum-norm correction J^T (J J^T)^-1 e = (r / 2) n halves the distance,
// so e falls by 4 a pass.  From r = 1 the error first meets 1e-12 in the
// 20th pass (4^-20 = 9.1e-13): the pass budget is used up and the line is
// logged although the tolerance was reached.
TEST_F(HybridConstruction, ProjectionThatNeedsAllTwentyPasses) {
  SetPar(kRingR, 0.0);
  Hybrid h;
  const double cz = h.Parameters(kRingCz);
  h.ChangeState(Hybrid::ring, true);
  const int total = h.PosProjectionsTotal;
  SetBall(h, 0.6, cz + 0.8, 0.0, 0.0);
  h.ProjectConstraints();
  EXPECT_EQ(h.PosProjections, 20);
  EXPECT_EQ(h.PosProjectionsTotal, total + 20);
  EXPECT_EQ(h.VelProjections, 0);
  const double shrink = std::ldexp(1.0, -20);
  EXPECT_NEAR(h.Variables(0), 0.6 * shrink, 1e-15);
  EXPECT_NEAR(h.Variables(1) - cz, 0.8 * shrink, 1e-15);
  EXPECT_NEAR(h.CstErr_Pos(0), shrink * shrink, 1e-18);
  EXPECT_LE(h.CstErr_Pos(0), h.CstTolerance);
  h.LogOut.flush();
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  EXPECT_EQ(log.back(), kPrefix + ":ProjectConstraints (pos): ******Error******: max iterations reached");
}

// ---- map state ---------------------------------------------------------------------------

TEST_F(HybridConstruction, SetMapStateThatTheConstraintsForbid) {
  Hybrid h;
  h.Parameters(kKx) = 1.5;
  dcovector x(3);
  x(0) = 0.1;
  x(1) = 0.2;
  x(2) = 0.5;  // z_t, held at 0 in stance
  const dcovector got = h.SetMapState(x);
  EXPECT_EQ(got(0), 0.1);
  EXPECT_EQ(got(1), 0.2);
  EXPECT_EQ(got(2), 0.0);
  EXPECT_EQ(h.Parameters(kKx), 1.5);  // parameters are not reset
  h.LogOut.flush();
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], kPrefix + ":SetMapState: max iterations reached while setting map state");
  EXPECT_EQ(log[log.size() - 3], kPrefix + "  with 0.1000000000000000 0.2000000000000000 0.5000000000000000");
  EXPECT_EQ(log[log.size() - 2], "");
  EXPECT_EQ(log.back(), kPrefix + ":SetMapState cnt=100 bdiff=0.5000000000000000 diff=0.5000000000000000 :End");
}

// ---- steps, events, impacts -------------------------------------------------------------------

struct Drop {
  const char* name;
  double x, z, xd, zd, kx;
};

void PrintTo(const Drop& c, std::ostream* os) { *os << c.name; }

class HybridTouchDown : public BallDir, public testing::WithParamInterface<Drop> {};

// Newton location in time against the closed form of the parabola, and the
// plastic impact on z = 0: z_t becomes 0, x_t is kept, and the kinetic
// energy lost is m vz^2 / 2.
TEST_P(HybridTouchDown, TimeOfContactAndImpact) {
  const Drop& c = GetParam();
  SetPar(kKx, c.kx);
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  SetBall(h, c.x, c.z, c.xd, c.zd);
  const double g = h.Parameters(kGrav), m = h.Parameters(kMass);
  const double T = TouchDownTime(c.z, c.zd, g);
  int steps = 0;
  do {
    ASSERT_TRUE(h.Step());
  } while (!h.Impact && ++steps < 5000);
  ASSERT_TRUE(h.Impact);
  EXPECT_NEAR(h.GetTime(), T, 1e-10);
  EXPECT_FALSE(h.RootError);
  EXPECT_EQ(h.State, Hybrid::stance);
  EXPECT_TRUE(h.StateChanged);
  EXPECT_EQ(h.ImpactCounter, 1u);
  EXPECT_NEAR(h.Variables(1), 0.0, 1e-12);
  EXPECT_EQ(h.Variables(3), 0.0);
  const double w = std::sqrt(c.kx / m);
  const double xdT = w > 0 ? c.xd * std::cos(w * T) - c.x * w * std::sin(w * T) : c.xd;
  EXPECT_NEAR(h.Variables(2), xdT, 1e-8);

  // pre-impact record: z_t = -sqrt(zd^2 + 2 g z); KE loss = m vz^2 / 2
  const std::vector<std::string> pre = ReadLines("files_out/hyb_preimpacts.txt");
  const std::vector<std::string> post = ReadLines("files_out/hyb_postimpacts.txt");
  ASSERT_EQ(pre.size(), 1u);
  ASSERT_EQ(post.size(), 1u);
  std::vector<double> a, b;
  for (auto& [rec, out] : {std::pair<const std::string*, std::vector<double>*>{&pre[0], &a},
                           std::pair<const std::string*, std::vector<double>*>{&post[0], &b}}) {
    std::stringstream s(*rec);
    for (std::string f; std::getline(s, f, ',');) out->push_back(std::strtod(f.c_str(), nullptr));
  }
  const double vz0 = -std::sqrt(c.zd * c.zd + 2 * g * c.z);
  EXPECT_NEAR(a[3], vz0, 1e-8);
  // column 21 is KE: 4 variables, 6 body coordinates, 9 parameters, guard_z, cst_force_z
  EXPECT_NEAR(a[21] - b[21], 0.5 * m * vz0 * vz0, 1e-7);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: Done: cnt="), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", "******Error******"), 0);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Drops, HybridTouchDown,
                         testing::Values(Drop{"RisingFree", 0.0, 1.0, 0.4, 0.3, 0.0},
                                         Drop{"FallingLow", 0.2, 0.05, -1.0, -2.0, 0.0},
                                         Drop{"RisingOnSpring", 0.5, 2.0, 0.0, 1.5, 3.0}),
                         ParamName());

// In stance the contact force is m g - klift x; with x = (v / w) sin(w t)
// it vanishes at sin(w t*) = m g w / (klift v).  Bisection finds t*.
TEST_F(HybridConstruction, LiftOffByBisection) {
  SetPar(kKx, 4.0);
  auto pars = DefaultPars();
  pars[kKx].second = 4.0;
  pars[kKlift].second = 30.0;
  WriteFile("files_init/pars.init", InitText(pars));
  Hybrid h;
  h.Variables(2) = 1.0;
  const double m = 2.0, g = 9.81, w = std::sqrt(4.0 / m), v = 1.0;
  const double T = std::asin(m * g * w / (30.0 * v)) / w;
  int steps = 0;
  while (h.State == Hybrid::stance && steps < 5000) {
    ASSERT_TRUE(h.Step());
    ++steps;
  }
  ASSERT_EQ(h.State, Hybrid::flight);
  EXPECT_NEAR(h.GetTime(), T, 1e-9);
  EXPECT_NEAR(h.Variables(0), v / w * std::sin(w * T), 1e-9);
  EXPECT_EQ(h.RootNonConvCount, 0);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot_Bisection: Done: cnt="), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", "ERROR"), 0);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":ChangeState: from 'stance' to 'flight'"), 1);
}

TEST_F(HybridConstruction, BadStateStopsStepping) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(0) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(h.Step());
  EXPECT_TRUE(h.Error);
  const unsigned counter = h.Counter;
  EXPECT_FALSE(h.Step());
  EXPECT_EQ(h.Counter, counter);
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  EXPECT_EQ(CountLines(log, ":Variables_AreOk: ******Error******: bad state variables"), 2);
  EXPECT_EQ(CountLines(log, ":Step: ******Error******: after integrate, project"), 1);
  EXPECT_EQ(CountLines(log, ":Step: ******Error******: after events, controller"), 1);
}

TEST_F(HybridConstruction, FrameOutputOnlyWhenSwitchedOn) {
  {
    Hybrid h;
    for (int k = 0; k < 10; ++k) h.Step();
  }
  EXPECT_EQ(ReadLines("files_out/hyb_states.txt").size(), 0u);
  {
    Hybrid h(true);
    for (int k = 0; k < 10; ++k) h.Step();
  }
  // the first step may follow a clock that went back (no frame)
  EXPECT_GE(ReadLines("files_out/hyb_states.txt").size(), 9u);
  EXPECT_LE(ReadLines("files_out/hyb_states.txt").size(), 10u);
}

// ---- energy ------------------------------------------------------------------------------

double BallEnergy(Hybrid& h) {
  const double m = h.Parameters(kMass), g = h.Parameters(kGrav), k = h.Parameters(kKx);
  const double x = h.Variables(0), z = h.Variables(1), xd = h.Variables(2), zd = h.Variables(3);
  return 0.5 * m * (xd * xd + zd * zd) + m * g * z + 0.5 * k * x * x;
}

TEST_F(HybridConstruction, EnergyConservedInFlight) {
  SetPar(kKx, 3.0);
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  SetBall(h, 0.5, 5.0, 1.0, 2.0);
  const double e0 = BallEnergy(h);
  for (int k = 0; k < 400; ++k) ASSERT_TRUE(h.Step());
  EXPECT_GT(h.GetTime(), 0.9);
  ASSERT_EQ(h.State, Hybrid::flight);
  EXPECT_EQ(h.ImpactCounter, 0u);
  EXPECT_NEAR(BallEnergy(h) / e0, 1.0, 1e-9);
}

// On the ring the constraint force does no work: gravity and spring only.
TEST_F(HybridConstruction, EnergyConservedOnTheRing) {
  SetPar(kKx, 3.0);
  Hybrid h;
  h.ChangeState(Hybrid::ring);
  SetBall(h, 0.0, 0.0, 2.5, 0.0);
  const double e0 = BallEnergy(h);
  for (int k = 0; k < 400; ++k) ASSERT_TRUE(h.Step());
  const double x = h.Variables(0), z = h.Variables(1);
  EXPECT_NEAR(x * x + (z - 1.0) * (z - 1.0), 1.0, 1e-12);
  EXPECT_NEAR(BallEnergy(h) / e0, 1.0, 1e-9);
}

// ---- map iteration with restore --------------------------------------------------------------

// A bounce with restitution e from height z0: touch-down after
// T = (zd + sqrt(zd^2 + 2 g z0)) / g, map state (x + xd T, xd, e sqrt(zd^2 + 2 g z0)).
TEST_F(HybridConstruction, IterateMapThenRestoreLeavesTheSimulatorAsItWas) {
  SetPar(kErest, 0.8);
  Hybrid h;
  h.State_Init = Hybrid::flight;
  const double z0 = 1.0;
  h.VariablesInit(1) = z0;
  h.Time = 0.125;
  h.Parameters(kKx) = 0.0;
  const dcovector v = h.Variables, p = h.Parameters;
  const Hybrid::StateList s = h.State;
  const double ts = h.RKIntegrator.TimeStep;

  dcovector x(3);
  x(0) = 0.3;
  x(1) = 0.7;
  x(2) = 1.2;
  const dcovector y = h.IterateMap_ThenRestore(x);
  const double g = 9.81, e = 0.8;
  const double T = TouchDownTime(z0, x(2), g);
  EXPECT_NEAR(y(0), x(0) + x(1) * T, 1e-9);
  EXPECT_NEAR(y(1), x(1), 1e-12);
  EXPECT_NEAR(y(2), e * std::sqrt(x(2) * x(2) + 2 * g * z0), 1e-9);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.MapCounter, 1u);
  EXPECT_NEAR(h.MapTime, T, 1e-10);

  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  for (long i = 0; i < p.l; ++i) EXPECT_EQ(h.Parameters(i), p(i));
  EXPECT_EQ(h.State, s);
  EXPECT_EQ(h.CurrentSysDim, 3u);
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.Time, 0.125);
  EXPECT_EQ(h.RKIntegrator.TimeStep, ts);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(h.RKIntegrator.TimeStepStack.size(), 1u);
  h.LogOut.flush();
  EXPECT_EQ(ReadLines("files_out/hyb_maps.txt").size(), 1u);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 0);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":TopState: stack size 2"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":PopState: stack size 1"), 1);

  // the same point again gives the same image
  const dcovector y2 = h.IterateMap_ThenRestore(x);
  for (long j = 0; j < 3; ++j) EXPECT_EQ(y2(j), y(j));
}

TEST_F(HybridConstruction, MapEndsAtTimeLimitOrModelStop) {
  Hybrid h;
  h.State_Init = Hybrid::flight;
  h.VariablesInit(1) = 1.0;
  h.Parameters(kGrav) = -1.0;  // gravity upwards: no touch-down
  dcovector x(3);
  x(0) = 0.0;
  x(1) = 0.0;
  x(2) = 0.0;
  h.IterateMap_ThenRestore(x);
  EXPECT_FALSE(h.MapOk);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap: max time elapsed before desired state occured"), 1);

  // the model's stop (x beyond xmax) ends the iteration without a message
  h.Parameters(kXmax) = 0.5;
  x(1) = 10.0;
  const dcovector y = h.IterateMap_ThenRestore(x);
  EXPECT_GT(y(0), 0.5);
  EXPECT_LT(y(0), 0.5 + 10.0 * 0.00231209 + 1e-12);
  EXPECT_TRUE(h.MapOk);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 1);
}

// ---- state record ------------------------------------------------------------------------------

TEST_F(HybridConstruction, StateRecordColumns) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  SetBall(h, 0.25, 1.5, -0.5, 2.0);
  h.Step();
  std::ostringstream out;
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(16);
  h.PrintState(out, ", ");
  std::string line = out.str();
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  std::vector<std::string> f;
  for (size_t pos = 0, next; (next = line.find(", ", pos)) != std::string::npos; pos = next + 2)
    f.push_back(line.substr(pos, next - pos));
  EXPECT_EQ(line.substr(line.size() - 2), ", ");
  // 4 variables, 6 body coordinates, 9 parameters, 5 printables, 16 runtime values
  ASSERT_EQ(f.size(), 40u);
  auto num = [&](int k) { return std::strtod(f[k].c_str(), nullptr); };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(num(i), h.Variables(i));
  EXPECT_EQ(num(4), h.Variables(0));
  EXPECT_EQ(num(6), h.Variables(1));
  EXPECT_EQ(num(5) + num(7) + num(8) + num(9), 0.0);
  for (int j = 0; j < 9; ++j) EXPECT_EQ(num(10 + j), h.Parameters(j));
  const double m = 2.0, g = 9.81;
  EXPECT_NEAR(num(19), h.Variables(1), 1e-15);  // guard_z
  EXPECT_EQ(num(20), 0.0);                       // no contact force in flight
  const double ke = 0.5 * m * (h.Variables(2) * h.Variables(2) + h.Variables(3) * h.Variables(3));
  EXPECT_NEAR(num(21), ke, 1e-14);
  EXPECT_NEAR(num(22), m * g * h.Variables(1), 1e-14);
  EXPECT_NEAR(num(23), ke + m * g * h.Variables(1), 1e-14);
  EXPECT_EQ(f[24], "1");  // State
  EXPECT_EQ(f[25], "0");  // Impact
  EXPECT_EQ(f[26], "1");  // Counter
  EXPECT_EQ(f[27], std::to_string(h.PosProjections));
  EXPECT_EQ(f[28], std::to_string(h.VelProjections));
  EXPECT_EQ(num(29), h.Time);
  EXPECT_EQ(num(30), h.GetTime() - h.MapTime);
  EXPECT_EQ(f[31], "0");  // MapCounter
  EXPECT_EQ(f[32], "0");  // ImpactCounter
  EXPECT_NEAR(num(33), h.CurrentCondNum, 1e-15);
  EXPECT_NEAR(num(34), h.RKIntegrator.IntegrationError, 1e-16);
  EXPECT_NEAR(num(35), std::log10(std::fabs(h.RKIntegrator.IntegrationError)), 1e-14);
  EXPECT_NEAR(num(36), h.RKIntegrator.TimeStep, 1e-16);
  EXPECT_EQ(f[37], std::to_string(h.RKIntegrator.FailCounter));
  EXPECT_EQ(f[38], std::to_string(h.RKIntegrator.StepCounter));
  EXPECT_EQ(f[39], std::to_string(h.RKIntegrator.SingCounter));

  h.NoPrint = true;
  std::ostringstream none;
  h.PrintState(none, ", ");
  EXPECT_EQ(none.str(), "");
}

// ---- event location: edge cases -------------------------------------------------------------

// fdot = 0 (the contact force is 0 in flight): an infinite Newton step is
// refused and the state written twice, unchanged, to hyb_errors.txt.
TEST_F(HybridConstruction, NewtonLocationRefusesAnInfiniteStep) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 0.5;
  h.Variables(3) = -1.0;
  const dcovector v = h.Variables;
  const double ts = h.RKIntegrator.TimeStep;
  EXPECT_FALSE(h.FindRoot(&Hybrid::guard_z, &Hybrid::cst_force_z));
  EXPECT_TRUE(h.RootError);
  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  EXPECT_EQ(h.GetTime(), 0.0);
  EXPECT_EQ(h.RKIntegrator.TimeStep, ts);
  const std::vector<std::string> errors = ReadLines("files_out/hyb_errors.txt");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], errors[1]);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: ******Error******: proposed timestep too large, exiting with RootError=true: ratio=-inf"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: ******Error******: RootError=true, restoring previous Variables"), 1);
}

TEST_F(HybridConstruction, NewtonLocationWithinToleranceTakesNoStep) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 5e-11;
  h.Variables(3) = -1.0;
  EXPECT_TRUE(h.FindRoot(&Hybrid::guard_z, &Hybrid::guard_z_t));
  EXPECT_EQ(h.Variables(1), 5e-11);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: Done: cnt=0 State=1 typeforce=0 localtime=0.0000000000000000 storedstep=0.0023120900000000 slope=-0.5000000000000000 currval=0.0000000000500000"), 1);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
  EXPECT_EQ(ReadLines("files_out/hyb_errors.txt").size(), 0u);
}

// A root ahead in time (foot above ground, moving down) is reached by
// forward steps, then refused by the bracket check and undone.
TEST_F(HybridConstruction, NewtonLocationAheadOfTheStepIsUndone) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Time = 1.0;
  h.Variables(1) = 0.001;
  h.Variables(3) = -1.0;
  const dcovector v = h.Variables;
  EXPECT_FALSE(h.FindRoot(&Hybrid::guard_z, &Hybrid::guard_z_t));
  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  EXPECT_NEAR(h.Time, 1.0, 1e-15);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot: ******Error******: tempstep>0, currval=0.0010000000000000 tempstep=0.0010000000000000"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ": root not bracketed by last time step: localtime="), 1);
  EXPECT_EQ(ReadLines("files_out/hyb_errors.txt").size(), 2u);
}

// A constant contact force (m g) has no root: no bisection pass, the state
// goes back to the start of the step, and the search counts as not converged.
TEST_F(HybridConstruction, BisectionOfAFlatFunction) {
  Hybrid h;
  ASSERT_TRUE(h.Step());
  const dcovector start = h.VariablesPrev;
  EXPECT_TRUE(h.FindRoot(&Hybrid::cst_force_z));
  EXPECT_EQ(h.RootNonConvCount, 1);
  for (long i = 0; i < start.l; ++i) EXPECT_EQ(h.Variables(i), start(i));
  EXPECT_EQ(h.GetTime(), h.TimePrev);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot_Bisection: ERROR: called with non-bracketed root"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":FindRoot_Bisection: NonConv: cnt=0 State=0"), 1);
}

// A jump of f from +1 to -1 at x = probe_x never closes the gap of 2: the
// bracket is halved until it is at most 1e-16 wide, which takes 45 passes
// from a full step of 0.00231209 (2^44 < 0.00231209 / 1e-16 < 2^45).  The
// point found is the jump, to the width of the bracket, but |f| = 1 makes
// the search count as not converged.
TEST_F(HybridConstruction, BisectionOfAJumpHalvesTheBracketTo1e16) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;  // far above the floor: no event in the step
  h.Variables(2) = 0.5;
  h.Variables(3) = 0.0;
  const double tstar = 0.001;
  h.probe_x = 0.5 * tstar;
  const dcovector pars = h.Parameters;
  ASSERT_TRUE(h.Step());
  ASSERT_FALSE(h.RKIntegrator.EventFlag);
  ASSERT_EQ(h.GetTime(), h.IntTimeStep);
  EXPECT_TRUE(h.FindRoot(&Hybrid::probe_jump));
  EXPECT_EQ(h.RootNonConvCount, 1);
  EXPECT_NEAR(h.GetTime(), tstar, 1e-15);
  EXPECT_NEAR(h.Variables(0), h.probe_x, 1e-15);
  EXPECT_EQ(h.State, Hybrid::flight);
  for (long i = 0; i < pars.l; ++i) EXPECT_EQ(h.Parameters(i), pars(i));
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", "non-bracketed"), 0);
  // the line carries the clock of the step start
  EXPECT_EQ(CountLines("files_out/hyb.log",
                       "1:0.0000000000000000:FindRoot_Bisection: NonConv: cnt=45 State=1 flocal="),
            1);
}

// f just below zero at the step start (within 1e-12) and clearly negative
// at its end: no pass is made, the state stays at the step start, and a
// step longer than 1e-8 makes the verdict "NonConv".
TEST_F(HybridConstruction, BisectionStartingJustBelowZeroMakesNoPass) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;
  h.Variables(2) = 0.5;
  h.Variables(3) = 0.0;
  h.probe_x = 0.0005;
  h.probe_hi = -5e-13;
  ASSERT_TRUE(h.Step());
  const dcovector start = h.VariablesPrev;
  EXPECT_TRUE(h.FindRoot(&Hybrid::probe_jump));
  for (long i = 0; i < start.l; ++i) EXPECT_EQ(h.Variables(i), start(i));
  EXPECT_EQ(h.GetTime(), 0.0);
  EXPECT_EQ(h.RootNonConvCount, 1);
  h.LogOut.flush();
  const std::vector<std::string> log = ReadLines("files_out/hyb.log");
  EXPECT_EQ(log.back(),
            "1:0.0000000000000000:FindRoot_Bisection: NonConv: cnt=0 State=1"
            " flocal=-0.0000000000005000 tlocal=0.0000000000000000 ta-tb: -0.0023120900000000"
            " fa-fb: 0.9999999999995000 ta: 0.0000000000000000 tb: 0.0023120900000000"
            " fa: -0.0000000000005000 fb: -1.0000000000000000");
}

// Newton in time on a triple root converges linearly: each step keeps 2/3
// of the distance, so f falls by 8/27 a step, fast enough (more than
// 10^0.5) to go on past the tolerance, and after 30 steps f is still about
// (2/3)^90 = 1.4e-16, above 1e-18.  The step budget runs out and the
// search is undone; the Done line shows the time it had moved,
// -0.001 (1 - (2/3)^30) / 0.5.
TEST_F(HybridConstruction, NewtonLocationOutOfStepsIsUndone) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Time = 2.0;
  h.probe_x = 0.2;
  h.probe_a = 1000.0;
  h.Variables(0) = 0.201;  // f = 1, root 0.002 time units back
  h.Variables(1) = 10.0;
  h.Variables(2) = 0.5;
  h.Variables(3) = 0.0;
  const dcovector v = h.Variables;
  const double ts = h.RKIntegrator.TimeStep;
  EXPECT_FALSE(h.FindRoot(&Hybrid::probe_cubic, &Hybrid::probe_cubic_t));
  EXPECT_TRUE(h.RootError);
  for (long i = 0; i < v.l; ++i) EXPECT_EQ(h.Variables(i), v(i));
  EXPECT_NEAR(h.Time, 2.0, 1e-15);
  EXPECT_EQ(h.RKIntegrator.TimeStep, ts);
  EXPECT_EQ(ReadLines("files_out/hyb_errors.txt").size(), 2u);
  EXPECT_EQ(ReadLines("files_out/hyb_guardroots.txt").size(), 1u);
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  EXPECT_EQ(CountLines(log, ":FindRoot: ******Error******: Too many backsteps, f=0.0000000000000001"), 1);
  EXPECT_EQ(CountLines(log, "root not bracketed"), 0);
  EXPECT_EQ(CountLines(log, ":FindRoot: ******Error******: RootError=true, restoring previous Variables"), 1);
  EXPECT_EQ(CountLines(log, ":FindRoot: Done: cnt=30 State=1 typeforce=0 localtime=-0.00199998956"), 1);
}

// With Verbose set the Newton search evaluates fdot twice a step and f
// once more at the end; the point it finds is the same.
TEST_F(HybridConstruction, VerboseNewtonLocationFindsTheSamePoint) {
  dcovector found[2];
  for (int verbose = 0; verbose < 2; ++verbose) {
    Hybrid h;
    h.ChangeState(Hybrid::flight);
    h.Time = 1.0;
    h.Variables(0) = 0.1;
    h.Variables(1) = -0.001;  // just after the contact
    h.Variables(2) = 0.3;
    h.Variables(3) = -1.2;
    h.Verbose = verbose == 1;
    EXPECT_TRUE(h.FindRoot(&Hybrid::guard_z, &Hybrid::guard_z_t));
    found[verbose] = h.Variables;
    // z0 + v s - g s^2 / 2 = 0 for the root nearest s = 0
    const double g = 9.81, z0 = -0.001, v = -1.2;
    EXPECT_NEAR(h.GetTime(), 1.0 + (v + std::sqrt(v * v + 2 * g * z0)) / g, 1e-12);
    h.LogOut.flush();
    const std::string log = "files_out/hyb.log";
    EXPECT_EQ(CountLines(log, ":FindRoot(2 arg): begin"), verbose);
    EXPECT_EQ(CountLines(log, ":FindRoot: 0 f=-0.0010000000000000 fdot=-1.2000000000000000 tau="),
              verbose);
    EXPECT_EQ(CountLines(log, ":FindRoot(2 arg): final value:"), verbose);
    EXPECT_EQ(CountLines(log, ":FindRoot(2 arg): end"), verbose);
  }
  for (long i = 0; i < found[0].l; ++i) EXPECT_EQ(found[0](i), found[1](i));
  EXPECT_NEAR(found[0](1), 0.0, 1e-15);
}

// ---- impacts ---------------------------------------------------------------------------------

// An impact onto the ring keeps the tangential velocity: the constraint
// velocity is zero afterwards and the kinetic energy lost is
// (v- - v+)^T M (v- - v+) / 2.
TEST_F(HybridConstruction, ImpactOntoTheRing) {
  Hybrid h;
  h.ChangeState(Hybrid::flight);
  h.Variables(0) = 0.6;
  h.Variables(1) = 1.8;  // on the circle: 0.36 + 0.64 = 1
  h.Variables(2) = 1.5;
  h.Variables(3) = -0.5;
  const double m = h.Parameters(kMass);
  const double u0 = h.Variables(2), u1 = h.Variables(3);
  const double ke0 = 0.5 * m * (u0 * u0 + u1 * u1);
  h.StateChanged = false;
  h.DoImpact(Hybrid::ring);
  EXPECT_EQ(h.State, Hybrid::ring);
  EXPECT_TRUE(h.Impact);
  EXPECT_EQ(h.ImpactCounter, 1u);
  EXPECT_FALSE(h.Error);
  const double w0 = h.Variables(2), w1 = h.Variables(3);
  EXPECT_NEAR(2 * 0.6 * w0 + 2 * 0.8 * w1, 0.0, 1e-12);
  const double ke1 = 0.5 * m * (w0 * w0 + w1 * w1);
  const double d0 = u0 - w0, d1 = u1 - w1;
  EXPECT_NEAR(ke0 - ke1, 0.5 * m * (d0 * d0 + d1 * d1), 1e-12);
  EXPECT_GT(h.CurrentCondNum, 1.0);
  EXPECT_EQ(ReadLines("files_out/hyb_preimpacts.txt").size(), 1u);
  EXPECT_EQ(ReadLines("files_out/hyb_postimpacts.txt").size(), 1u);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":DoImpact: called with type"), 0);  // frame output off
  EXPECT_EQ(CountLines("files_out/hyb.log", ":ChangeState: from 'flight' to 'ring'"), 1);
}

// At the centre of the ring the constraint gradient vanishes: the impact
// system is singular and the impact sets Error.
TEST_F(HybridConstruction, ImpactWithSingularSystemSetsError) {
  Hybrid h(true);
  h.ChangeState(Hybrid::flight);
  h.Variables(0) = 0.0;
  h.Variables(1) = 1.0;
  h.StateChanged = false;
  testing::internal::CaptureStderr();
  h.DoImpact(Hybrid::ring);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[WARNING] dgematrix::dgesv(dcovector&)"), std::string::npos) << err;
  EXPECT_TRUE(h.Error);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":DoImpact: called with type 'ring'"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":ConditionNum_IsOk: ******Error******: bad condition number:"), 1);
  EXPECT_EQ(CountLines("files_out/hyb.log", ":Hybrid::DoImpact: Condition number bad:"), 1);
}

// ---- allocation ---------------------------------------------------------------------------------

TEST_F(HybridConstruction, EquationsOfMotionAndFlightStepsAllocateNothing) {
  Hybrid h;
  const long start = alloc_counter::count();
  { dcovector probe(3); }
  ASSERT_EQ(alloc_counter::count() - start, 1);  // the counter sees the matrix layer
  for (Hybrid::StateList s : {Hybrid::stance, Hybrid::flight, Hybrid::ring, Hybrid::stick}) {
    SCOPED_TRACE(h.StateNames[s]);
    h.ChangeState(s, true);
    h(h.Variables, h.Time, h.VariablesTemp);  // the solver's scratch takes its size here
    const long before = alloc_counter::count();
    for (int k = 0; k < 10; ++k) h(h.Variables, h.Time, h.VariablesTemp);
    EXPECT_EQ(alloc_counter::count() - before, 0);
  }
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 10.0;
  ASSERT_TRUE(h.Step());
  const long before = alloc_counter::count();
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(h.Step());
  EXPECT_EQ(alloc_counter::count() - before, 0);
}

// ---- diagnostics ----------------------------------------------------------------------------------

TEST_F(HybridConstruction, VerboseStepLogsItsStagesAndWritesAFrame) {
  Hybrid h;
  h.Verbose = true;
  h.Variables(1) = 1e-6;  // off the floor: one position pass
  ASSERT_TRUE(h.Step());
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  for (const char* line :
       {":ProjectConstraints: begin", ":ProjectConstraints:projection:0 nrm2: ",
        ":ProjectConstraints:CstErr_Pos:", ":ProjectConstraints: end", ":ConditionNum: Mat cond#=",
        ":PrintState begin", ":PrintRest begin", ":PrintRest end", ":PrintState end"})
    EXPECT_GE(CountLines(log, line), 1) << line;
  EXPECT_EQ(CountLines(log, ": PRE "), 1);
  EXPECT_EQ(CountLines(log, ": POST"), 1);
  EXPECT_EQ(ReadLines("files_out/hyb_states.txt").size(), 1u);  // Verbose writes every step
  EXPECT_NEAR(h.Variables(1), 0.0, 1e-15);
}

// The walk's map iteration runs on the simulator's own state: two bounces
// in a row follow the closed form, and nothing is pushed or restored.
TEST_F(HybridConstruction, IterateMapContinuesFromTheSimulatorsState) {
  SetPar(kErest, 0.5);
  Hybrid h;
  h.State_Init = Hybrid::flight;
  h.ChangeState(Hybrid::flight);
  h.Variables(1) = 2.0;
  h.Variables(2) = 0.25;
  h.Variables(3) = 0.0;
  const double g = 9.81, e = 0.5;
  const double t1 = TouchDownTime(2.0, 0.0, g), v1 = e * std::sqrt(2.0 * g * 2.0);
  const dcovector y1 = h.IterateMap();
  EXPECT_NEAR(h.GetTime(), t1, 1e-10);
  EXPECT_NEAR(y1(0), 0.25 * t1, 1e-9);
  EXPECT_NEAR(y1(2), v1, 1e-9);
  const double t2 = t1 + 2.0 * v1 / g;  // up from z = 0 with v1 and down again
  const dcovector y2 = h.IterateMap();
  EXPECT_NEAR(h.GetTime(), t2, 1e-9);
  EXPECT_NEAR(y2(0), 0.25 * t2, 1e-9);
  EXPECT_NEAR(y2(2), e * v1, 1e-9);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.MapCounter, 2u);
  EXPECT_EQ(h.ImpactCounter, 2u);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  EXPECT_EQ(ReadLines("files_out/hyb_maps.txt").size(), 2u);
}

// ---- a map iteration whose clock stalls ---------------------------------------------------

// A ball dropped from z = 1 whose bounces keep almost no energy (restitution
// 1e-9): after the first touch-down at sqrt(2 / g) every flight is shorter
// than the smallest integrator step, each step locates the next touch-down at
// the same instant, and the clock creeps on by about 1e-10 a step.  With PerN
// = 1e9 no impact is a section, so the time limit is the only other end.  The
// iteration stops after 100 steps without progress, with Error set.
class HybridStall : public BallDir {
 protected:
  // Should the stall go unnoticed, the records would grow without end: a
  // file size limit ends the test program instead of filling the disk.
  void SetUp() override {
    getrlimit(RLIMIT_FSIZE, &fsize_);
    rlimit capped = fsize_;
    capped.rlim_cur = 16u << 20;
    setrlimit(RLIMIT_FSIZE, &capped);
    BallDir::SetUp();
    auto pars = DefaultPars();
    pars[kErest].second = 1e-9;
    pars[kPerN].second = 1e9;
    WriteFile("files_init/pars.init", InitText(pars));
  }
  // Drops the ball from z = 1 (flight) at x = 0 with x_t = 0.3.
  static void DropFromOne(Hybrid& h) {
    h.State_Init = Hybrid::flight;
    h.VariablesInit(1) = 1.0;
  }
  static dcovector Section() {
    dcovector x(3);
    x(0) = 0.0;
    x(1) = 0.3;
    x(2) = 0.0;
    return x;
  }
  void TearDown() override {
    BallDir::TearDown();
    setrlimit(RLIMIT_FSIZE, &fsize_);
  }
  rlimit fsize_;
  const std::string stall_ = ":IterateMap: ******Error******: no progress in time: 100 steps left the clock below ";
};

TEST_F(HybridStall, ChatteringIterationFailsAtTheStalledInstant) {
  Hybrid h;
  DropFromOne(h);
  dcovector x = Section();
  const dcovector y = h.IterateMap_ThenRestore(x);
  const double g = 9.81, T = std::sqrt(2.0 / g);
  EXPECT_FALSE(h.MapOk);
  EXPECT_NEAR(h.MapTime, T, 1e-6);  // stopped where it stalled, far from 20
  EXPECT_NEAR(y(0), 0.3 * T, 1e-6);
  EXPECT_NEAR(y(2), 0.0, 1e-6);     // the bounces have lost their speed
  // one impact per stalled step, about 100 of them after the first
  EXPECT_GE(h.ImpactCounter, 100u);
  EXPECT_LE(h.ImpactCounter, 102u);
  // the restore takes the error back, so the next evaluation starts clean
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.VariablesStack.size(), 1u);
  h.LogOut.flush();
  const std::string log = "files_out/hyb.log";
  EXPECT_EQ(CountLines(log, stall_), 1);
  EXPECT_EQ(CountLines(log, ":IterateMap: ******Error****** detected: exited"), 1);
  EXPECT_EQ(CountLines(log, ":IterateMap: max time elapsed"), 0);
  // the stall line names the clock it did not pass: the last progress plus half a step
  for (const std::string& line : ReadLines(log)) {
    const size_t at = line.find(stall_);
    if (at == std::string::npos) continue;
    const double mark = std::strtod(line.c_str() + at + stall_.size(), nullptr);
    EXPECT_GT(mark, h.MapTime);
    EXPECT_LT(mark, h.MapTime + 1.5 * h.IntTimeStep);
  }
  EXPECT_EQ(ReadLines("files_out/hyb_maps.txt").size(), 1u);
}

// In the walk the failed iteration keeps Error, so the walk reports it and
// stops instead of chattering on for the remaining iterations.
TEST_F(HybridStall, WalkReportsTheFailedIteration) {
  Hybrid h;
  DropFromOne(h);
  dcovector x = Section();
  h.SetMapState(x);
  {
    PSMonitor<Hybrid> mon(h);
    EXPECT_FALSE(mon.WalkToFixedPoint(5, 1e-12));
  }
  EXPECT_TRUE(h.Error);
  EXPECT_EQ(h.MapCounter, 1u);
  EXPECT_FALSE(h.Step());  // refused until a reset
  EXPECT_EQ(ReadLines("files_out/mon.log"),
            std::vector<std::string>{
                "WalkToFixedPoint: map iteration failed: no progress in time, steps=1"});
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", stall_), 1);
}

// With a restitution of 0.2 the flights shrink by 5 each bounce, the last
// ones shorter than half a step, yet the clock advances: the iteration ends
// at its section, the sixth impact.
TEST_F(HybridStall, BouncesThatMakeProgressAreNotCut) {
  auto pars = DefaultPars();
  pars[kErest].second = 0.2;
  pars[kPerN].second = 6.0;
  WriteFile("files_init/pars.init", InitText(pars));
  Hybrid h;
  DropFromOne(h);
  dcovector x = Section();
  h.IterateMap_ThenRestore(x);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.ImpactCounter, 6u);
  // touch-downs at T, T + 2 e v / g, ... with v = g T: the sixth at
  // T (1 + 2 (e + e^2 + ... + e^5))
  const double g = 9.81, T = std::sqrt(2.0 / g), e = 0.2;
  double t6 = T;
  for (int k = 1; k <= 5; ++k) t6 += 2.0 * T * std::pow(e, k);
  EXPECT_NEAR(h.MapTime, t6, 1e-8);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 0);
}

// Many short hops that each carry the clock on by a little, as a foot that
// comes to rest through small bounces: an elastic ball (restitution 1)
// launched from the ground at 0.5 upwards under g = 1e5 flies 2 v / g = 1e-5
// a hop, one hop a step, so 100 steps cover less than half an interval. The
// iteration ends at its section, the 150th impact, at 150 hops.
TEST_F(HybridStall, ManyShortHopsThatCarryTheClockOnAreNotCut) {
  auto pars = DefaultPars();
  pars[kGrav].second = 1e5;
  pars[kErest].second = 1.0;
  pars[kPerN].second = 150.0;
  WriteFile("files_init/pars.init", InitText(pars));
  Hybrid h;
  h.State_Init = Hybrid::flight;  // on the ground (z = 0), in flight
  dcovector x = Section();
  x(2) = 0.5;
  h.IterateMap_ThenRestore(x);
  const double hop = 2.0 * 0.5 / 1e5;
  ASSERT_LT(100 * hop, 0.5 * h.IntTimeStep);
  EXPECT_TRUE(h.MapOk);
  EXPECT_EQ(h.ImpactCounter, 150u);
  EXPECT_NEAR(h.MapTime, 150 * hop, 1e-9);
  h.LogOut.flush();
  EXPECT_EQ(CountLines("files_out/hyb.log", ":IterateMap:"), 0);
}
