// The SymPy oracle of the planar hopping-robot geometry (planar_oracle.py terms): random cases
// in, reference values out. Shared by the planar-model tests and by the tests of models that
// declare the same geometry (tolbin2), which map their parameters onto the planar ones.
#ifndef PLANAR_ORACLE_H
#define PLANAR_ORACLE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace planar_oracle {

// The oracle's states, in its order, with their multiplier and position-constraint counts.
const char* const kName[4] = {"stance", "freefall", "sliding", "cslide"};
const int kAcc[4] = {3, 1, 1, 2};  // multipliers per state
const int kPos[4] = {2, 1, 1, 2};  // position constraints per state

struct Case {
  std::vector<double> pars;  // 38, the planar model's parameter order
  std::vector<double> vars;  // 12
};

struct StateRef {
  int n = 0, p = 0, m = 0;
  std::vector<double> mat, rhs, sol, errpos, jacpos, errvel, jacvel;
  double footz_tt = 0, slot_tt = 0, footx_t = 0;
};
struct Reference {
  StateRef st[4];
  double footz, footz_t, slot, slot_t, footx, foot_x, pe, ke, comx, comz;
  double fx[6], damp[6];
};

// Runs the oracle (script under python) once for all cases, with its files in dir.
inline std::vector<Reference> Run(const std::vector<Case>& cases, const std::string& dir,
                                  const std::string& python, const std::string& script) {
  const std::string in = dir + "/oracle_in.txt", out = dir + "/oracle_out.txt";
  {
    std::ofstream f(in);
    f.precision(17);
    f << cases.size() << "\n";
    for (const Case& c : cases) {
      for (double v : c.pars) f << v << " ";
      for (double v : c.vars) f << v << " ";
      f << "\n";
    }
  }
  const std::string cmd = python + " " + script + " terms " + in + " " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  auto take = [&f](std::vector<double>& v, int count) {
    v.resize(count);
    for (double& x : v) f >> x;
  };
  std::vector<Reference> refs(cases.size());
  for (Reference& r : refs) {
    for (int s = 0; s < 4; ++s) {
      StateRef& q = r.st[s];
      q.m = kAcc[s];
      q.p = kPos[s];
      q.n = 6 + q.m;
      take(q.mat, q.n * q.n);
      take(q.rhs, q.n);
      take(q.sol, q.n);
      take(q.errpos, q.p);
      take(q.jacpos, q.p * 6);
      take(q.errvel, q.m);
      take(q.jacvel, q.m * 6);
      f >> q.footz_tt >> q.slot_tt >> q.footx_t;
    }
    f >> r.footz >> r.footz_t >> r.slot >> r.slot_t >> r.footx >> r.foot_x >> r.pe >> r.ke >>
        r.comx >> r.comz;
    for (double& x : r.fx) f >> x;
    for (double& x : r.damp) f >> x;
  }
  EXPECT_TRUE(bool(f)) << "oracle output too short";
  return refs;
}

}  // namespace planar_oracle

#endif  // PLANAR_ORACLE_H
