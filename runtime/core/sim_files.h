// The files of a simulator, in a form its copies can hold: a copy of an
// output file writes to memory instead (Take() returns and clears what it
// holds), a copy of the input file is a closed stream, and assigning one to
// another keeps the target's file or memory. The copies are those that run
// the map iterations of a Jacobian in threads (analysis/map_jacobian.h).
#ifndef TREVOLT_CORE_SIM_FILES_H
#define TREVOLT_CORE_SIM_FILES_H

#include <fstream>
#include <sstream>
#include <string>

namespace hybrid_io {

class out_file : public std::ofstream {
 public:
  out_file() = default;
  out_file(const out_file& other) : std::ios(), std::ofstream() {
    std::ios::rdbuf(&memory_);
    copyfmt(other);
  }
  out_file& operator=(const out_file&) { return *this; }
  std::string Take() {
    std::string text = memory_.str();
    memory_.str(std::string());
    return text;
  }
  // nothing written, nothing formatted
  void Discard() { setstate(std::ios::badbit); }

 private:
  std::stringbuf memory_;
};

class in_file : public std::ifstream {
 public:
  in_file() = default;
  in_file(const in_file&) : std::ios(), std::ifstream() {}
  in_file& operator=(const in_file&) { return *this; }
};

}  // namespace hybrid_io

#endif  // TREVOLT_CORE_SIM_FILES_H
