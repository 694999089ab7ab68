// The shared core suite over quastel's Hybrid on the shipped data.
#include <filesystem>
#include <vector>

#include "../runtime/core_suite.h"
#include "quastel_fixture.h"

namespace coretest {
namespace {

struct Quastel {
  using Sim = Hybrid;
  static void Prepare() { quastel_test::LayOutWorkDir(std::filesystem::current_path()); }
  static std::vector<Hybrid::StateList> Tour() {
    return {Hybrid::rolling, Hybrid::freefall, Hybrid::endofmotion, Hybrid::freefall};
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Quastel, CoreSuite, Quastel);

}  // namespace coretest
