// The shared core suite over Hybrid compiled against the test ball.
#include "Hybrid.h"

#include <filesystem>
#include <vector>

#include "core_suite.h"
#include "hybrid_fixture.h"

namespace coretest {
namespace {

struct Ball {
  using Sim = Hybrid;
  static void Prepare() {
    std::filesystem::create_directory("files_init");
    std::filesystem::create_directory("files_out");
    hybridtest::WriteFile("files_init/vars.init", hybridtest::InitText(hybridtest::DefaultVars()));
    hybridtest::WriteFile("files_init/pars.init", hybridtest::InitText(hybridtest::DefaultPars()));
    hybridtest::WriteFile("files_init/mapindex.init",
                          "mapindx[0]=0;\nmapindx[1]=2;\nmapindx[2]=3;\n");
  }
  static std::vector<Hybrid::StateList> Tour() {
    return {Hybrid::flight, Hybrid::stick, Hybrid::ring, Hybrid::flight};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Ball, CoreSuite, Ball);

}  // namespace coretest
