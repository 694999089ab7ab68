// The shared core suite over Hybrid compiled against the test ball.
#include "core/Hybrid.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core_suite.h"
#include "hybrid_fixture.h"

namespace coretest {
namespace {

struct Ball {
  using Sim = Hybrid;
  static constexpr const char* kLogPrefix = ":";
  static constexpr const char* kPlainPrefix = "";
  static void Prepare() {
    std::filesystem::create_directory("files_init");
    std::filesystem::create_directory("files_out");
    hybridtest::WriteFile("files_init/vars.init", hybridtest::InitText(hybridtest::DefaultVars()));
    hybridtest::WriteFile("files_init/pars.init", hybridtest::InitText(hybridtest::DefaultPars()));
    hybridtest::WriteFile("files_init/mapindex.init",
                          "mapindx[0]=0;\nmapindx[1]=2;\nmapindx[2]=3;\n");
  }
  using Guard = double (Hybrid::*)();
  static Guard NewtonGuard() { return &Hybrid::guard_z; }
  static Guard NewtonRate() { return &Hybrid::guard_z_t; }
  // the contact force is 0 in flight: the proposal -z / 0 is infinite
  static Guard TooFarRate() { return &Hybrid::cst_force_z; }
  // 1e-3 above the floor and falling
  static void RootAhead(Hybrid& h) {
    h.ChangeState(Hybrid::flight);
    h.Time = 1.0;
    h.Variables(1) = 0.001;
    h.Variables(3) = -1.0;
  }
  static std::string RootAheadWarning() {
    return "FindRoot: ******Error******: tempstep>0, currval=0.0010000000000000 "
           "tempstep=0.0010000000000000";
  }
  static void RootTooFar(Hybrid& h) {
    h.ChangeState(Hybrid::flight);
    h.Variables(1) = 0.5;
    h.Variables(3) = -1.0;
  }
  static std::string RootTooFarWarning() {
    return "FindRoot: ******Error******: proposed timestep too large, exiting with "
           "RootError=true: ratio=-inf";
  }
  // the contact force in stance is the constant m g
  static bool NonBracketed(Hybrid& h) { return h.Step(); }
  static Guard NonBracketedGuard() { return &Hybrid::cst_force_z; }
  // beyond the end of the table (xmax): Model_MapStop
  static void AtModelStop(Hybrid& h) { h.Parameters(hybridtest::kXmax) = h.Variables(0) - 1.0; }
  static std::vector<Hybrid::StateList> Tour() {
    return {Hybrid::flight, Hybrid::stick, Hybrid::ring, Hybrid::flight};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Ball, CoreSuite, Ball);

}  // namespace coretest
