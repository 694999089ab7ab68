// Shared by the planar-model tests and benchmarks: a scratch working
// directory with the shipped init files, and small state helpers.
#ifndef PLANAR_FIXTURE_H
#define PLANAR_FIXTURE_H

#include <filesystem>
#include <string>

#include "temp_dir.h"
#include "Hybrid.h"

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

}  // namespace planar_test

#endif  // PLANAR_FIXTURE_H
