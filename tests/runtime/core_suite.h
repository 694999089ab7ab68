// The behaviours of the simulator core (hybrid_core.h) that every simulator
// shares, as one type-parameterized suite. Each simulator's test binary
// instantiates it with an adapter:
//
//   struct Adapter {
//     using Sim = ...;                 // the simulator class
//     static constexpr const char* kLogPrefix = ..., *kPlainPrefix = ...;
//     static void Prepare();           // writes files_init/ and makes files_out/
//                                      // in the working directory
//     static std::vector<Sim::StateList> Tour();
//                                      // states to visit from the initial one,
//                                      // each of another system size than the last
//     static Guard NewtonGuard(), NewtonRate(), TooFarRate();
//                                      // guard and rates (double (Sim::*)()) of the
//                                      // Newton search tests
//     static void RootAhead(Sim&);     // a state whose first Newton proposal is forward
//     static std::string RootAheadWarning();  // head of its first log message
//     static void RootTooFar(Sim&);    // first proposal beyond 1.5 intervals (TooFarRate)
//     static std::string RootTooFarWarning();
//     static bool NonBracketed(Sim&);  // a step after which NonBracketedGuard()
//     static Guard NonBracketedGuard();  // does not fall through zero
//     static void AtModelStop(Sim&);   // a state whose next step ends a map iteration
//                                      // by the model's stop, at the section
//   };
//
// Log lines are compared with the adapter's prefixes (kLogPrefix after
// "counter:clock" of a routine's line, kPlainPrefix of a line without a
// routine name), so one expectation serves both formats.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"
#include "core/hybrid_core.h"

namespace coretest {

template <class Adapter>
class CoreSuite : public support::ScratchDir {
 protected:
  using Sim = typename Adapter::Sim;
  // the simulator with its fatal stop in reach
  struct Stoppable : Sim {
    using Sim::Fatal;
  };

  CoreSuite() : support::ScratchDir("core_") {}
  void SetUp() override {
    support::ScratchDir::SetUp();
    if (HasFatalFailure()) return;
    Adapter::Prepare();
  }
  void TearDown() override {
    sim_.reset();
    support::ScratchDir::TearDown();
  }
  Sim& Make() {
    sim_ = std::make_unique<Sim>();
    return *sim_;
  }

  // A log line at step 0 and clock 0 with the simulator's prefix.
  static std::string AtStart(const std::string& message) {
    return std::string("0:0.0000000000000000") + Adapter::kLogPrefix + message;
  }
  static std::vector<std::string> Log() { return support::read_lines("files_out/hyb.log"); }
  // The log from line `from` on, each line without its "counter:clock" and prefix.
  static std::vector<std::string> Messages(size_t from) {
    const std::vector<std::string> all = Log();
    std::vector<std::string> out;
    const size_t skip = std::string(Adapter::kLogPrefix).size();
    for (size_t k = from; k < all.size(); ++k) {
      const std::string& l = all[k];
      const size_t a = l.find(':');
      const size_t b = a == std::string::npos ? a : l.find(':', a + 1);
      out.push_back(b == std::string::npos ? l : l.substr(b + skip));
    }
    return out;
  }
  static bool StartsWith(const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
  }

  // The seven outputs under files_out/.
  static constexpr const char* kOutputs[7] = {
      "hyb.log",          "hyb_states.txt", "hyb_preimpacts.txt", "hyb_postimpacts.txt",
      "hyb_guardroots.txt", "hyb_maps.txt",   "hyb_errors.txt"};

  // Writes a text to every output without an end of line (so nothing flushes
  // it), then stops through Fatal.
  void WritePendingThenStop() {
    Stoppable h;
    std::ofstream* const streams[7] = {&h.LogOut,        &h.StatesOut, &h.PreImpactsOut,
                                       &h.PostImpactsOut, &h.GuardRootsOut, &h.MapsOut,
                                       &h.ErrorsOut};
    for (int k = 0; k < 7; ++k) *streams[k] << "pending " << kOutputs[k];
    h.Fatal("stopped on purpose");
  }

  std::unique_ptr<Sim> sim_;
};

TYPED_TEST_SUITE_P(CoreSuite);

// Ten entries fit (the constructor pushes the first); the eleventh push ends
// the run with status 1 after its log line, the streams flushed and the final
// state not saved.
TYPED_TEST_P(CoreSuite, StateStackOverflowEndsTheRunWithStatusOne) {
  using Sim = typename TestFixture::Sim;
  {
    Sim& h = this->Make();
    EXPECT_EQ(h.VariablesStack.size(), 1u);
    for (int k = 2; k <= 10; ++k) h.PushState();
    EXPECT_EQ(h.VariablesStack.size(), 10u);
    EXPECT_EQ(this->Log().back(), this->AtStart("PushState: stack size 10"));
    // the saved entries are copies
    const double saved = h.VariablesStack.front()(0);
    h.Variables(0) = saved + 99.0;
    EXPECT_EQ(h.VariablesStack.front()(0), saved);
    this->sim_.reset();
  }
  std::filesystem::remove("files_init/Hyb_Variables.init");
  std::filesystem::remove("files_init/Hyb_Parameters.init");
  EXPECT_EXIT(
      {
        Sim h;
        for (int k = 0; k < 10; ++k) h.PushState();
      },
      testing::ExitedWithCode(1), "state stack overflow");
  const std::vector<std::string> log = this->Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], this->AtStart("PushState: stack size 10"));
  EXPECT_EQ(log.back(), this->AtStart("PushState: ERROR - stack overflow"));
  EXPECT_FALSE(std::filesystem::exists("files_init/Hyb_Variables.init"));
  EXPECT_FALSE(std::filesystem::exists("files_init/Hyb_Parameters.init"));
}

// A fatal stop writes its message to standard error and the log and flushes
// every output stream before it exits with status 1.
TYPED_TEST_P(CoreSuite, FatalFlushesEveryStream) {
  EXPECT_EXIT(this->WritePendingThenStop(), testing::ExitedWithCode(1), "stopped on purpose");
  const char* const* names = TestFixture::kOutputs;
  for (int k = 0; k < 7; ++k) {
    const std::string text = support::read_file(std::string("files_out/") + names[k]);
    EXPECT_NE(text.find(std::string("pending ") + names[k]), std::string::npos) << names[k];
  }
  const std::vector<std::string> log = this->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "pending hyb.logstopped on purpose");
}

// A step refused because Error is set changes nothing and writes nothing.
TYPED_TEST_P(CoreSuite, StepWithErrorSetDoesNothing) {
  using Sim = typename TestFixture::Sim;
  Sim& h = this->Make();
  h.Error = true;
  const dcovector before = h.Variables;
  const size_t lines = this->Log().size();
  EXPECT_FALSE(h.Step());
  EXPECT_EQ(this->Log().size(), lines);
  EXPECT_EQ(h.Counter, decltype(h.Counter)(0));
  EXPECT_EQ(h.Time, 0.0);
  for (long i = 0; i < h.Variables.l; ++i) EXPECT_EQ(h.Variables(i), before(i));
}

// A map state of the wrong length is refused with its log line: nothing is
// reset or written, and the current map state comes back.
TYPED_TEST_P(CoreSuite, SetMapStateOfTheWrongLengthIsRefused) {
  using Sim = typename TestFixture::Sim;
  Sim& h = this->Make();
  h.Counter = 3;
  const dcovector before = h.Variables;
  const dcovector current = h.GetMapState();
  dcovector x(Sim::MapDim + 1);
  for (long j = 0; j < x.l; ++j) x(j) = 100.0 + j;
  const size_t lines = this->Log().size();
  const dcovector result = h.SetMapState(x);
  const std::vector<std::string> log = this->Log();
  ASSERT_EQ(log.size(), lines + 2);
  const std::string stamp =
      std::string("3:0.0000000000000000") + TypeParam::kLogPrefix;
  EXPECT_EQ(log[lines], stamp + "SetMapState Begin");
  EXPECT_EQ(log[lines + 1], stamp + "SetMapState: wrong input vector length");
  EXPECT_EQ(h.Counter, decltype(h.Counter)(3));
  ASSERT_EQ(result.l, current.l);
  for (long j = 0; j < result.l; ++j) EXPECT_EQ(result(j), current(j));
  for (long i = 0; i < h.Variables.l; ++i) EXPECT_EQ(h.Variables(i), before(i));
}

// The shutdown writes the final state and its totals to the log.
TYPED_TEST_P(CoreSuite, ShutdownSavesTheStateAndLogsTheTotals) {
  using Sim = typename TestFixture::Sim;
  {
    Sim& h = this->Make();
    h.Variables(0) = 0.25;
    h.PosProjectionsTotal = 4;
    h.VelProjectionsTotal = 5;
    h.RootNonConvCount = 6;
    this->sim_.reset();
  }
  const std::vector<std::string> log = this->Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], this->AtStart("Constraint Projections: Pos:4 Vel:5"));
  EXPECT_EQ(log.back(), this->AtStart("Error count: 6"));
  const std::string saved = support::read_file("files_init/Hyb_Variables.init");
  EXPECT_NE(saved.find("0.25"), std::string::npos) << saved;
}

// Every change to a state of other sizes resizes the groups whose count
// changes and zeroes them; the other groups keep their values. A quiet change
// logs only what the simulator logs on every resize; a change to the current
// state resizes nothing.
TYPED_TEST_P(CoreSuite, StateChangesResizeAndZeroTheirGroups) {
  using Sim = typename TestFixture::Sim;
  using T = typename Sim::CoreTraits;
  using Adapter = TypeParam;
  Sim& h = this->Make();
  auto fill = [](dcovector& v, double x) {
    for (long i = 0; i < v.l; ++i) v(i) = x;
  };
  auto fillm = [](dgematrix& m, double x) {
    for (long i = 0; i < m.m * m.n; ++i) m.data()[i] = x;
  };
  auto all = [](const double* p, long n, double x) {
    for (long i = 0; i < n; ++i)
      if (p[i] != x) return false;
    return true;
  };
  for (typename Sim::StateList st : Adapter::Tour()) {
    SCOPED_TRACE(h.StateNames[st]);
    fill(h.CstErr_Pos, 7.0);
    fill(h.CstErr_Vel, 7.0);
    fill(T::pos_correction(h), 7.0);
    fill(T::vel_correction(h), 7.0);
    fillm(h.CstJac_Pos, 7.0);
    fillm(h.CstJac_Vel, 7.0);
    fillm(h.MAT, 7.0);
    for (dcovector* v : {&h.RHS, &h.LHS_EOM, &h.LHS_IMP}) fill(*v, 7.0);
    const long pos = h.CurrentPosCst, vel = h.CurrentVelCst, sys = h.CurrentSysDim;
    const size_t lines = this->Log().size();
    h.ChangeState(st, true);
    const long p = h.StatePosDOCs[st], v = h.StateVelDOCs[st];
    const long n = Sim::DOF + h.StateAccDOCs[st];
    ASSERT_NE(n, sys) << "the tour must change the system size at every stop";
    EXPECT_EQ(h.State, st);
    EXPECT_EQ(long(h.CurrentPosCst), p);
    EXPECT_EQ(long(h.CurrentVelCst), v);
    EXPECT_EQ(long(h.CurrentSysDim), n);
    ASSERT_EQ(h.CstErr_Pos.l, p);
    ASSERT_EQ(h.CstJac_Pos.m, p);
    ASSERT_EQ(h.CstErr_Vel.l, v);
    ASSERT_EQ(h.CstJac_Vel.m, v);
    EXPECT_EQ(h.CstJac_Pos.n, Sim::DOF);
    EXPECT_EQ(h.CstJac_Vel.n, Sim::DOF);
    ASSERT_EQ(h.MAT.m, n);
    ASSERT_EQ(h.MAT.n, n);
    ASSERT_EQ(h.MATTemp.m, n);
    for (dcovector* vec : {&h.RHS, &h.LHS_EOM, &h.LHS_IMP}) ASSERT_EQ(vec->l, n);
    const double posx = p == pos ? 7.0 : 0.0, velx = v == vel ? 7.0 : 0.0;
    EXPECT_TRUE(all(h.CstErr_Pos.data(), p, posx));
    EXPECT_TRUE(all(h.CstJac_Pos.data(), p * Sim::DOF, posx));
    EXPECT_TRUE(all(T::pos_correction(h).data(), Sim::DOF, posx));
    EXPECT_TRUE(all(h.CstErr_Vel.data(), v, velx));
    EXPECT_TRUE(all(h.CstJac_Vel.data(), v * Sim::DOF, velx));
    EXPECT_TRUE(all(T::vel_correction(h).data(), Sim::DOF, velx));
    EXPECT_TRUE(all(h.MAT.data(), n * n, 0.0));
    for (dcovector* vec : {&h.RHS, &h.LHS_EOM, &h.LHS_IMP})
      EXPECT_TRUE(all(vec->data(), n, 0.0));
    std::vector<std::string> expected;
    if (T::log_every_resize)
      expected.push_back(this->AtStart("ResizeStorage: Resized storage to (poscst, velcst, "
                                       "acccst, sys) " +
                                       std::to_string(p) + ", " + std::to_string(v) + ", " +
                                       std::to_string(h.StateAccDOCs[st]) + ", " +
                                       std::to_string(n)));
    const std::vector<std::string> log = this->Log();
    EXPECT_EQ(std::vector<std::string>(log.begin() + lines, log.end()), expected);
  }
  // to the current state: logged unless quiet, nothing resized
  const typename Sim::StateList st = h.State;
  h.LHS_IMP(0) = 5.0;
  const size_t lines = this->Log().size();
  h.ChangeState(st, true);
  EXPECT_EQ(this->Log().size(), lines);
  h.ChangeState(st);
  const std::vector<std::string> log = this->Log();
  ASSERT_EQ(log.size(), lines + 1);
  EXPECT_EQ(log.back(), this->AtStart("ChangeState: from '" + h.StateNames[st] + "' to '" +
                                      h.StateNames[st] + "'"));
  EXPECT_EQ(h.LHS_IMP(0), 5.0);
}

// A root ahead in time is reached by a forward step, warned about, refused
// by the bracket check and undone exactly.
TYPED_TEST_P(CoreSuite, NewtonSearchForwardIsUndone) {
  using Sim = typename TestFixture::Sim;
  using Adapter = TypeParam;
  Sim& h = this->Make();
  Adapter::RootAhead(h);
  const dcovector before = h.Variables;
  const double t0 = h.Time;
  const size_t from = this->Log().size();
  EXPECT_FALSE(h.FindRoot(Adapter::NewtonGuard(), Adapter::NewtonRate()));
  EXPECT_TRUE(h.RootError);
  for (long i = 0; i < before.l; ++i) EXPECT_EQ(h.Variables(i), before(i)) << i;
  EXPECT_NEAR(h.Time, t0, 1e-15);
  const std::vector<std::string> lines = this->Messages(from);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(this->StartsWith(lines[0], Adapter::RootAheadWarning())) << lines[0];
  int bracket = 0, restore = 0;
  const std::string bracket_head =
      "FindRoot: ******Error******: State=" + std::to_string(int(h.State)) +
      ": typeforce=0: root not bracketed by last time step: localtime=";
  for (const std::string& l : lines) {
    bracket += this->StartsWith(l, bracket_head);
    restore += l == "FindRoot: ******Error******: RootError=true, restoring previous Variables";
  }
  EXPECT_EQ(bracket, 1);
  EXPECT_EQ(restore, 1);
  EXPECT_TRUE(this->StartsWith(lines.back(), "FindRoot: Done: cnt=")) << lines.back();
  EXPECT_EQ(support::read_lines("files_out/hyb_errors.txt").size(), 2u);
  EXPECT_EQ(support::read_lines("files_out/hyb_guardroots.txt").size(), 1u);
}

// A first proposal longer than 1.5 intervals (or not a number) fails before
// anything is integrated: state, clock and step length stay, and the state
// is recorded twice in the error records.
TYPED_TEST_P(CoreSuite, NewtonSearchRefusesATooLongStep) {
  using Sim = typename TestFixture::Sim;
  using Adapter = TypeParam;
  Sim& h = this->Make();
  Adapter::RootTooFar(h);
  const dcovector before = h.Variables;
  const double t0 = h.Time;
  const double step = Sim::CoreTraits::search_integrator(h).TimeStep;
  const size_t from = this->Log().size();
  EXPECT_FALSE(h.FindRoot(Adapter::NewtonGuard(), Adapter::TooFarRate()));
  EXPECT_TRUE(h.RootError);
  for (long i = 0; i < before.l; ++i) EXPECT_EQ(h.Variables(i), before(i)) << i;
  EXPECT_EQ(h.Time, t0);
  EXPECT_EQ(Sim::CoreTraits::search_integrator(h).TimeStep, step);
  const std::vector<std::string> lines = this->Messages(from);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(this->StartsWith(lines[0], Adapter::RootTooFarWarning())) << lines[0];
  int restore = 0;
  for (const std::string& l : lines)
    restore += l == "FindRoot: ******Error******: RootError=true, restoring previous Variables";
  EXPECT_EQ(restore, 1);
  const std::vector<std::string> errors = support::read_lines("files_out/hyb_errors.txt");
  ASSERT_EQ(errors.size(), 2u);
  // the same state by value: a zero may come back with the other sign
  std::istringstream first(errors[0]), second(errors[1]);
  std::string a, b;
  int fields = 0;
  while (std::getline(first, a, ',')) {
    ASSERT_TRUE(std::getline(second, b, ',')) << "field " << fields;
    if (a != b) {
      EXPECT_EQ(std::stod(a), std::stod(b)) << "field " << fields;
    }
    ++fields;
  }
  EXPECT_FALSE(std::getline(second, b, ','));
  EXPECT_GT(fields, 1);
  EXPECT_EQ(support::read_lines("files_out/hyb_guardroots.txt").size(), 1u);
}

// A function that does not fall from positive to negative over the step is
// no bracket: the error line, the plain line with the bracket, and a search
// that does not converge, counted.
TYPED_TEST_P(CoreSuite, BisectionWithoutABracketIsCountedAsNotConverged) {
  using Sim = typename TestFixture::Sim;
  using Adapter = TypeParam;
  Sim& h = this->Make();
  ASSERT_TRUE(Adapter::NonBracketed(h));
  const double tb = h.GetTime() - h.TimePrev;
  const size_t from = this->Log().size();
  EXPECT_TRUE(h.FindRoot(Adapter::NonBracketedGuard()));
  EXPECT_EQ(h.RootNonConvCount, 1);
  std::ostringstream stamp;
  stamp.setf(std::ios::fixed, std::ios::floatfield);
  stamp.precision(16);
  stamp << h.Counter << ":" << h.TimePrev << Adapter::kPlainPrefix;
  std::ostringstream bracket;
  bracket.setf(std::ios::fixed, std::ios::floatfield);
  bracket.precision(16);
  bracket << " cnt:0 ta: " << 0.0 << " tb: " << tb << " fa: ";
  const std::vector<std::string> log = this->Log();
  const std::vector<std::string> lines = this->Messages(from);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "FindRoot_Bisection: ERROR: called with non-bracketed root");
  EXPECT_TRUE(this->StartsWith(log[from + 1], stamp.str() + bracket.str())) << log[from + 1];
  EXPECT_TRUE(this->StartsWith(lines[2], "FindRoot_Bisection: NonConv: cnt=")) << lines[2];
}

// The verdict of the last map iteration, as the map walk reads it: an error
// names itself, and a later iteration ended by the model's stop clears it.
TYPED_TEST_P(CoreSuite, MapFailureFollowsTheLastIteration) {
  using Sim = typename TestFixture::Sim;
  using Adapter = TypeParam;
  Sim& h = this->Make();
  h.Error = true;
  h.IterateMap();
  ASSERT_NE(h.MapFailure(), nullptr);
  EXPECT_STREQ(h.MapFailure(), "the simulation failed");
  EXPECT_FALSE(h.MapOk);
  EXPECT_EQ(this->Messages(this->Log().size() - 1),
            std::vector<std::string>{"IterateMap: ******Error****** detected: exited"});
  h.Error = false;
  Adapter::AtModelStop(h);
  const auto maps = h.MapCounter;
  h.IterateMap();
  EXPECT_EQ(h.MapFailure(), nullptr);
  EXPECT_FALSE(h.Error);
  EXPECT_EQ(h.MapCounter, maps + 1);
}

REGISTER_TYPED_TEST_SUITE_P(CoreSuite, StateStackOverflowEndsTheRunWithStatusOne,
                            FatalFlushesEveryStream, StepWithErrorSetDoesNothing,
                            SetMapStateOfTheWrongLengthIsRefused,
                            ShutdownSavesTheStateAndLogsTheTotals,
                            StateChangesResizeAndZeroTheirGroups, NewtonSearchForwardIsUndone,
                            NewtonSearchRefusesATooLongStep,
                            BisectionWithoutABracketIsCountedAsNotConverged,
                            MapFailureFollowsTheLastIteration);

}  // namespace coretest
