// Shared by the planar-model tests and benchmarks: a scratch working
// directory with the shipped init files, and small state helpers.
#ifndef PLANAR_FIXTURE_H
#define PLANAR_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "temp_dir.h"
#include "core/Hybrid.h"

namespace planar_test {

// Creates a fresh directory with files_init/ (a copy of the shipped data) and
// files_out/, and makes it the working directory. Returns its path.
inline std::string EnterScratchDir() {
  namespace fs = std::filesystem;
  const fs::path dir = support::make_temp_dir("planar-");
  if (dir.empty()) return std::string();
  fs::copy(PLANAR_INIT_DIR, dir / "files_init", fs::copy_options::recursive);
  fs::create_directory(dir / "files_out");
  fs::current_path(dir);
  return dir.string();
}

// Evaluates the equations of motion at Variables in state s, leaving State = s.
inline void EvaluateIn(Hybrid& h, Hybrid::StateList s) {
  h.ChangeState(s, true);
  h(h.Variables, h.Time, h.VariablesTemp);
}

// A flight of the shipped stance state: lifted by dz, both bodies rising at
// speed vz (the slot constraint is invariant under a common vertical motion).
inline void SetFlight(Hybrid& h, double dz, double vz) {
  h.Variables = h.VariablesInit;
  h.Variables(2) += dz;
  h.Variables(5) += dz;
  h.Variables(8) += vz;
  h.Variables(11) += vz;
  h.ChangeState(Hybrid::freefall, true);
}

// A test in its own scratch directory with its own simulator, built from the shipped data.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    dir_ = EnterScratchDir();
    ASSERT_FALSE(dir_.empty());
    h_ = std::make_unique<Hybrid>(false);
  }
  void TearDown() override {
    h_.reset();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }
  Hybrid& h() { return *h_; }

  std::filesystem::path home_;
  std::string dir_;
  std::unique_ptr<Hybrid> h_;
};

}  // namespace planar_test

#endif  // PLANAR_FIXTURE_H
