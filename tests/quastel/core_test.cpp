// The shared core suite over quastel's Hybrid on the shipped data.
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/core_suite.h"
#include "quastel_fixture.h"

namespace coretest {
namespace {

struct Quastel {
  using Sim = Hybrid;
  static constexpr const char* kLogPrefix = ": ";
  static constexpr const char* kPlainPrefix = ": ";
  static void Prepare() { quastel_test::LayOutWorkDir(std::filesystem::current_path()); }
  using Guard = double (Hybrid::*)();
  static Guard NewtonGuard() { return &Hybrid::guard_npz; }
  static Guard NewtonRate() { return &Hybrid::guard_npz_t_alt; }
  static Guard TooFarRate() { return &Hybrid::guard_npz_t_alt; }
  // below the ground but rising
  static void RootAhead(Hybrid& h) {
    quastel_test::BelowGround(h, 1.0);
    h.Time = 3.0;
  }
  static std::string RootAheadWarning() {
    return "FindRoot: ******Error******: tempstep>0, currval=";
  }
  // 0.1 back, two intervals
  static void RootTooFar(Hybrid& h) { quastel_test::BelowGround(h, -0.2); }
  static std::string RootTooFarWarning() {
    return "FindRoot: ******Error******: proposed timestep too large, exiting with "
           "RootError=true: ratio=-2.00000000000000";
  }
  // q4 falls, so 2 pi - q4 rises
  static bool NonBracketed(Hybrid& h) {
    quastel_test::FreeSpinStep(h, 1.0, -1.0, 0.0);
    return true;
  }
  static Guard NonBracketedGuard() { return &Hybrid::guard_rolling; }
  // a revolution completed: the next step's MapStop
  static void AtModelStop(Hybrid& h) { h.ChangeState(Hybrid::endofmotion); }
  static std::vector<Hybrid::StateList> Tour() {
    return {Hybrid::rolling, Hybrid::freefall, Hybrid::endofmotion, Hybrid::freefall};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Quastel, CoreSuite, Quastel);

}  // namespace coretest
