// The columns of quastel's state record, in record order: the names that the
// column-key lists quastel/data_keys.py (from 0) and quastel/data_keys.gp
// (from 1) give them. The lists are printed from this table by
// record_keys::PrintDataKeys; a test keeps the shipped files equal to it.
#ifndef QUASTEL_RECORD_COLUMNS_H
#define QUASTEL_RECORD_COLUMNS_H

#include <array>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace record_keys {

constexpr int NumBodies = 2;
constexpr int Dof = 12;

// State (coordinates q, speeds w), the body coordinates, the parameters by
// their names in files_init/pars.init, the model values and the runtime
// counters. Constraint values follow the generator's names: guard_c, guard_c_t
// and guard_c_tt for constraint c, cst_force_c and cst_impulse_c for its
// force and impulse; unused force rows are cst_force_none0/1.
constexpr std::array<std::string_view, 122> Columns = {
    // 0-23
    "q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9", "q10", "q11",
    "w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11",
    // 24-35
    "NE_0", "NE_1", "NE_2", "NE_3", "NE_4", "NE_5", "NE_6", "NE_7", "NE_8", "NE_9", "NE_10", "NE_11",
    // 36-51
    "m_wheel", "Ix_wheel", "Iy_wheel", "Iz_wheel", "m_seat", "Ix_seat", "Iy_seat", "Iz_seat",
    "r_wheel", "r_rim", "l_seat", "g", "slope", "spare13", "spare14", "spare15",
    // 52-79: constraint and guard values
    "guard_vseatx_t", "guard_vseatx_tt", "guard_vseaty_t", "guard_vseaty_tt",
    "guard_vseatz_t", "guard_vseatz_tt",
    "guard_leantie", "guard_leantie_t", "guard_leantie_tt",
    "guard_headtie", "guard_headtie_t", "guard_headtie_tt",
    "guard_contactx_t", "guard_contactx_tt", "guard_contacty_t", "guard_contacty_tt",
    "guard_contactz_t", "guard_contactz_tt",
    "guard_seatz", "guard_seatz_t", "guard_seatz_tt",
    "guard_npz", "guard_npz_t", "guard_npz_tt",
    "seat_dist2", "guard_npz_t_alt", "guard_npz_tt_alt", "guard_rolling",
    // 80-99: forces and impulses
    "cst_force_contactx", "cst_impulse_contactx", "cst_force_contacty", "cst_impulse_contacty",
    "cst_force_contactz", "cst_impulse_contactz", "cst_force_none0", "cst_impulse_none0",
    "cst_force_leantie", "cst_impulse_leantie", "cst_force_headtie", "cst_impulse_headtie",
    "cst_force_none1", "cst_impulse_none1", "cst_force_vseatx", "cst_impulse_vseatx",
    "cst_force_vseaty", "cst_impulse_vseaty", "cst_force_vseatz", "cst_impulse_vseatz",
    // 100-105
    "KE", "PE", "TE", "COMx", "COMy", "COMz",
    // 106-121
    "HybState", "HybImpact", "HybCount", "HybPosProj", "HybVelProj", "HybClock", "HybMapClock",
    "HybMapCount", "HybImpactCount", "HybCondNum", "IntError", "IntError_log10", "IntTStep",
    "IntFails", "IntSteps", "IntSings"};

constexpr int Count = static_cast<int>(Columns.size());

// Column of name, counted from 0; -1 for a name the record does not have.
constexpr int Column(std::string_view name) {
  for (int i = 0; i < Count; ++i)
    if (Columns[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}

// Writes columns of a record in table order, each value under its name, so that the printer and
// the key lists cannot disagree about a column's place: a name out of place ends the run at the
// first record written, with both names on standard error.
class ColumnWriter {
 public:
  ColumnWriter(std::ostream& out, const std::string& sep, std::string_view first)
      : out_(out), sep_(sep), col_(Column(first)) {}

  void operator()(std::string_view name, double value) {
    Expect(name);
    out_ << value << sep_;
    ++col_;
  }
  // The column that comes next must be name.
  void Expect(std::string_view name) const {
    if (col_ >= 0 && col_ < Count && Columns[static_cast<std::size_t>(col_)] == name) return;
    std::cerr << "record: the printer writes \"" << name << "\" in column " << col_
              << ", which the column table names \""
              << (col_ >= 0 && col_ < Count ? Columns[static_cast<std::size_t>(col_)] : "(none)")
              << "\"" << std::endl;
    std::abort();
  }

 private:
  std::ostream& out_;
  const std::string& sep_;
  int col_;
};

// The key list: NUMBODIES and DOF, then name=column with columns from base.
inline void PrintDataKeys(std::ostream& os, int base) {
  os << "NUMBODIES=" << NumBodies << "\n" << "DOF=" << Dof << "\n";
  for (int i = 0; i < Count; ++i)
    os << Columns[static_cast<std::size_t>(i)] << "=" << i + base << "\n";
}

}  // namespace record_keys

#endif
