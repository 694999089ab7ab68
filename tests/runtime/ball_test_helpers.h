// Helpers of the tests of Hybrid against the test ball (tests/runtime/model).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hybrid_fixture.h"

namespace hybridtest {

inline const std::string kPrefix = "0:0.0000000000000000";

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
inline std::vector<std::string> ConstructionTail() {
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

inline int CountLines(const std::string& path, const std::string& needle) {
  int n = 0;
  for (const auto& line : ReadLines(path))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

inline std::string G16(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16g", v);
  return buf;
}

// Touch-down time of z(t) = z0 + vz t - g t^2 / 2 from z0 >= 0.
inline double TouchDownTime(double z0, double vz, double g) {
  return (vz + std::sqrt(vz * vz + 2.0 * g * z0)) / g;
}


using HybridConstruction = BallDir;

}  // namespace hybridtest
