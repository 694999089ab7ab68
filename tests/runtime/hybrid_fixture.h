// Scratch working directory with files_init/ and files_out/ for a Hybrid,
// and the default data of the test ball (tests/runtime/model).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "scratch_dir.h"

namespace hybridtest {

inline void WriteFile(const std::string& path, const std::string& text) {
  support::write_file(path, text);
}

inline std::string ReadFile(const std::string& path) { return support::read_file(path); }

inline std::vector<std::string> ReadLines(const std::string& path) {
  return support::read_lines(path);
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Lines "name = value  , " with the last one ending in "value " (the
// generator's layout of vars.init and pars.init).
inline std::string InitText(const std::vector<std::pair<std::string, double>>& entries) {
  std::ostringstream s;
  for (size_t k = 0; k < entries.size(); ++k) {
    s << entries[k].first << " = " << entries[k].second << " ";
    if (k + 1 < entries.size()) s << " , ";
    s << "\n";
  }
  return s.str();
}

// Working directory of one test: created and entered in SetUp, left and
// removed in TearDown.
class ScratchDir : public support::ScratchDir {
 protected:
  ScratchDir() : support::ScratchDir("hybrid_") {}
  void SetUp() override {
    support::ScratchDir::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directory("files_init");
    std::filesystem::create_directory("files_out");
  }
};

// Test ball: x, z; parameters in declaration order.
enum Par { kMass, kGrav, kKx, kKlift, kRingR, kRingCz, kErest, kPerN, kXmax, kNumPar };

inline std::vector<std::pair<std::string, double>> DefaultVars() {
  return {{"q0", 0.0}, {"q1", 0.0}, {"q0_t", 0.5}, {"q1_t", 0.0}};
}

inline std::vector<std::pair<std::string, double>> DefaultPars() {
  return {{"mass", 2.0},  {"grav", 9.81}, {"kx", 0.0},   {"klift", 0.0},  {"ringR", 1.0},
          {"ringcz", 1.0}, {"erest", 0.0}, {"PerN", 1.0}, {"xmax", 100.0}};
}

// Positions (x, z) and speeds (x_t, z_t) of the test ball.
template <class Simulator>
void SetBall(Simulator& h, double x, double z, double xd, double zd) {
  h.Variables(0) = x;
  h.Variables(1) = z;
  h.Variables(2) = xd;
  h.Variables(3) = zd;
}

class BallDir : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    WriteFile("files_init/vars.init", InitText(DefaultVars()));
    WriteFile("files_init/pars.init", InitText(DefaultPars()));
    WriteFile("files_init/mapindex.init", "mapindx[0]=0;\nmapindx[1]=2;\nmapindx[2]=3;\n");
  }
  void SetPar(int k, double value) {
    auto pars = DefaultPars();
    pars[k].second = value;
    WriteFile("files_init/pars.init", InitText(pars));
  }
};

}  // namespace hybridtest
