// The rolling-contact model's members of quastel's Hybrid: equations of
// motion, constraint errors and Jacobians, guards, contact force, events,
// impact map and the model columns of the state record. Included by
// Hybrid_quastel.h.
#ifndef TREVOLT_QUASTEL_ROLLING_MODEL_MEMBERS_H
#define TREVOLT_QUASTEL_ROLLING_MODEL_MEMBERS_H

#include <cmath>

#include "record_columns.h"
#include "rolling_model.h"

namespace rolling_contact {

// Acceleration-level rows of each state: rolling, freefall, endofmotion.
inline int rows_of(int state) {
  static const int rows[3] = {8, 5, 0};
  return state >= 0 && state < 3 ? rows[state] : -1;
}

// [[M, G^T], [G, 0]] with G the first m rows, every cell of the n x n matrix
// written (n = 12 + m).
inline void fill_system_matrix(const Trig& t, const double* P, int m, dgematrix& A) {
  const int n = Coordinates + m;
  RowBlock G;
  constraint_rows(t, P, m, G);
  double* a = A.data();
  for (int i = 0; i < n * n; ++i) a[i] = 0.0;
  for (int i = 0; i < Coordinates; ++i) a[i + n * i] = mass(P, i);
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < Coordinates; ++j) {
      a[(Coordinates + k) + n * j] = G[k][j];
      a[j + n * (Coordinates + k)] = G[k][j];
    }
}

}  // namespace rolling_contact

// ---- equations of motion ----------------------------------------------------------

inline void Hybrid::operator()(double* InVec, double t, double* OutVec) {
  (void)t;  // the model does not depend on time
  const int m = rolling_contact::rows_of(State);
  if (m < 0) return;
  const double* P = Parameters.data();
  const double* w = InVec + DOF;
  const rolling_contact::Trig trig(InVec);
  rolling_contact::fill_system_matrix(trig, P, m, MAT);
  double* rhs = RHS.data();
  rolling_contact::applied_forces(w, P, rhs);
  rolling_contact::constraint_gamma(trig, w, P, m, rhs + DOF);
  rolling_contact::kinematic_matrix(trig, KinematicMatrix.data());
  MATTemp = MAT;
  LHS_EOM = RHS;
  MATTemp.dgesv(LHS_EOM);
  // CoordRates = K w (BLAS dgemv, previous content discarded)
  const int dof = DOF, one = 1;
  const double alpha = 1.0, beta = 0.0;
  dgemv_("N", &dof, &dof, &alpha, KinematicMatrix.data(), &dof, w, &one, &beta, CoordRates.data(),
         &one, 1);
  for (int i = 0; i < DOF; ++i) {
    OutVec[i] = CoordRates(i);
    OutVec[DOF + i] = LHS_EOM(i);
  }
}

// ---- constraints --------------------------------------------------------------------

inline void Hybrid::Get_CstErr_Pos() {
  if (State != rolling && State != freefall) return;
  rolling_contact::position_errors(Variables.data(), Parameters.data(), StatePosDOCs[State],
                                   CstErr_Pos.data());
}

inline void Hybrid::Get_CstJac_Pos() {
  if (State != rolling && State != freefall) return;
  rolling_contact::position_jacobian(Variables.data(), Parameters.data(), CurrentPosCst,
                                     CstJac_Pos.data());
}

// The velocity rows are the seat joint x, y, z and (rolling) contact x, y, z
// rows of the equations of motion: rows 2.. of G at Variables. Their count
// (0 without constraints).
inline int Hybrid::VelocityRows(rolling_contact::RowBlock& G) {
  if (State != rolling && State != freefall) return 0;
  const int v = StateVelDOCs[State];
  rolling_contact::constraint_rows(rolling_contact::Trig(Variables.data()), Parameters.data(),
                                   2 + v, G);
  return v;
}

inline void Hybrid::Get_CstJac_Vel() {
  rolling_contact::RowBlock G;
  const int v = VelocityRows(G);
  for (int i = 0; i < v; ++i)
    for (int j = 0; j < DOF; ++j) CstJac_Vel(i, j) = G[2 + i][j];
}

inline void Hybrid::Get_CstErr_Vel() {
  rolling_contact::RowBlock G;
  const int v = VelocityRows(G);
  for (int i = 0; i < v; ++i)
    CstErr_Vel(i) = rolling_contact::dot(G[2 + i], Variables.data() + DOF);
}

// ---- guards ----------------------------------------------------------------------------

inline double Hybrid::guard_rolling() { return rolling_contact::TwoPi - Variables(4); }

inline double Hybrid::guard_npz() {
  return rolling_contact::contact_height(Variables.data(), Parameters.data());
}

inline double Hybrid::guard_npz_t_alt() {
  return rolling_contact::contact_z_velocity(Variables.data(), Variables.data() + DOF,
                                             Parameters.data());
}

inline double Hybrid::guard_contactx_t() {
  const rolling_contact::ContactRows r(rolling_contact::Trig(Variables.data()), Parameters.data());
  const double* w = Variables.data() + DOF;
  return w[0] + r.x3 * w[3] + r.x4 * w[4] + r.x5 * w[5];
}

inline double Hybrid::guard_contacty_t() {
  const rolling_contact::ContactRows r(rolling_contact::Trig(Variables.data()), Parameters.data());
  const double* w = Variables.data() + DOF;
  return w[1] + r.y3 * w[3] + r.y4 * w[4] + r.y5 * w[5];
}

// A second derivative by the record rule at Variables, from LHS_EOM.
inline double Hybrid::RuleDerivative(rolling_contact::RuleFunction f) {
  return f(rolling_contact::Trig(Variables.data()), Variables.data() + DOF, LHS_EOM.data(),
           Parameters.data());
}

inline double Hybrid::guard_vseatx_tt() {
  return RuleDerivative(rolling_contact::seat_x_acceleration);
}
inline double Hybrid::guard_vseaty_tt() {
  return RuleDerivative(rolling_contact::seat_y_acceleration);
}
inline double Hybrid::guard_contactx_tt() {
  return RuleDerivative(rolling_contact::contact_x_acceleration);
}
inline double Hybrid::guard_contacty_tt() {
  return RuleDerivative(rolling_contact::contact_y_acceleration);
}
inline double Hybrid::guard_contactz_tt() {
  return RuleDerivative(rolling_contact::contact_z_acceleration);
}

inline double Hybrid::guard_npz_tt_alt() { return guard_contactz_tt(); }

// ---- constraint forces -------------------------------------------------------------------

inline double Hybrid::ConstraintForce(StateList s, int k) {
  const StateList remembered = State;
  ChangeState(s, true);
  double force = 0.0;
  if (k >= 0 && k < rolling_contact::rows_of(State)) {
    (*this)(Variables.data(), Time, VariablesTemp.data());
    force = -LHS_EOM(DOF + k);
  }
  ChangeState(remembered, true);
  return force;
}

inline double Hybrid::cst_force_contactz(StateList s) { return ConstraintForce(s, 7); }

// ---- events --------------------------------------------------------------------------------

inline bool Hybrid::EventsCheck() {
  switch (State) {
    case rolling:
      return cst_force_contactz() < 0.0;
    case freefall: {
      // the contact height in place, then its rate only when below the ground
      const double npz =
          Variables(2) - Parameters(9) + (Parameters(9) - Parameters(8)) * std::cos(Variables(3));
      return npz < 0.0 && guard_npz_t_alt() < 0.0;
    }
    default:
      return false;
  }
}

inline void Hybrid::EventsDo() {
  switch (State) {
    case rolling:
      // lift-off
      if (cst_force_contactz() < 0.0) {
        FindRoot(&Hybrid::cst_force_contactz);
        ChangeState(freefall);
      }
      // one revolution; the bisection restarts from the step's start
      if (guard_rolling() < 0.0) {
        FindRoot(&Hybrid::guard_rolling);
        ChangeState(endofmotion);
      }
      break;
    case freefall:
      // touch-down
      if (guard_npz() < 0.0 && guard_npz_t_alt() < 0.0) {
        FindRoot(&Hybrid::guard_npz, &Hybrid::guard_npz_t_alt);
        DoImpact(rolling);
        if (cst_force_contactz(rolling) > 0.0)
          ChangeState(rolling);
        else
          ChangeState(freefall);
      }
      break;
    default:
      break;
  }
}

// ---- impact ------------------------------------------------------------------------------------

// Plastic impact: M (w+ - w-) = -G^T Lambda with G w+ = 0 for all eight
// rolling rows; [[M, G^T], [G, 0]] [w+; Lambda] = [M w-; 0]. An impact into
// another state leaves the speeds as they are.
inline void Hybrid::ImpactMap(StateList impacttype) {
  if (impacttype != rolling) return;
  const double* P = Parameters.data();
  rolling_contact::fill_system_matrix(rolling_contact::Trig(Variables.data()), P, 8, MAT);
  for (int i = 0; i < DOF; ++i) RHS(i) = rolling_contact::mass(P, i) * Variables(DOF + i);
  for (int k = DOF; k < DOF + 8; ++k) RHS(k) = 0.0;
  LHS_IMP = RHS;
  MATTemp = MAT;
  MATTemp.dgesv(LHS_IMP);
  for (int i = 0; i < DOF; ++i) Variables(DOF + i) = LHS_IMP(i);
}

// ---- model columns of the state record (columns 52 to 105)
// ----------------------------------------

// The record's layout around these columns: the state and the body coordinates, then the
// parameters before them; the runtime's columns after them.
static_assert(record_keys::Column("m_wheel") == 3 * Hybrid::DOF);
static_assert(record_keys::Column("guard_vseatx_t") == 3 * Hybrid::DOF + Hybrid::ParamDim);
static_assert(record_keys::Column("HybState") == record_keys::Column("COMz") + 1);
static_assert(record_keys::Count - record_keys::Column("HybState") == 16);

inline void Hybrid::PrintModelColumns(std::ostream& out, const std::string& sep) {
  using namespace rolling_contact;
  const double* q = Variables.data();
  const double* w = q + DOF;
  const double* P = Parameters.data();
  const double* L = LHS_EOM.data();  // as the last evaluation left it
  const Trig t(q);
  const double P10 = P[10], D = P[8] - P[9];
  RowBlock G;
  constraint_rows(t, P, Rows, G);
  record_keys::ColumnWriter col(out, sep, "guard_vseatx_t");
  col("guard_vseatx_t", dot(G[2], w));
  col("guard_vseatx_tt", seat_x_acceleration(t, w, L, P));
  col("guard_vseaty_t", dot(G[3], w));
  col("guard_vseaty_tt", seat_y_acceleration(t, w, L, P));
  col("guard_vseatz_t", dot(G[4], w));
  col("guard_vseatz_tt", seat_z_acceleration(t, w, L, P));
  col("guard_leantie", q[3] - q[9]);
  col("guard_leantie_t", w[3] - w[9]);
  col("guard_leantie_tt", L[3] - L[9]);
  col("guard_headtie", q[5] - q[11]);
  col("guard_headtie_t", w[5] - w[11]);
  col("guard_headtie_tt", L[5] - L[11]);
  col("guard_contactx_t", guard_contactx_t());
  col("guard_contactx_tt", guard_contactx_tt());
  col("guard_contacty_t", guard_contacty_t());
  col("guard_contacty_tt", guard_contacty_tt());
  col("guard_contactz_t", contact_z_velocity(q, w, P));
  col("guard_contactz_tt", guard_contactz_tt());
  // seat joint height and its derivatives by the record rule
  col("guard_seatz", seat_height(q, P));
  col("guard_seatz_t", w[2] - w[8] - P10 * t.s9 * t.c10 * w[9] - P10 * t.c9 * t.s10 * w[10]);
  col("guard_seatz_tt", L[2] - L[8] - P10 * (t.s9 * t.c10 * L[9] + t.c9 * t.s10 * L[10]) -
                            P10 * t.c9 * t.c10 * (w[9] * w[9] + w[10] * w[10]) +
                            2.0 * P10 * t.s9 * t.s10 * w[9] * w[10]);
  // contact height and its derivatives by the record rule
  col("guard_npz", guard_npz());
  col("guard_npz_t", w[2] + D * t.s3 * w[3]);
  col("guard_npz_tt", L[2] + D * (t.s3 * L[3] + t.c3 * w[3] * w[3]));
  col("seat_dist2", (q[0] - q[6]) * (q[0] - q[6]) + (q[1] - q[7]) * (q[1] - q[7]) +
                        (q[2] - q[8]) * (q[2] - q[8]) - P10 * P10);
  col("guard_npz_t_alt", guard_npz_t_alt());
  col("guard_npz_tt_alt", guard_npz_tt_alt());
  col("guard_rolling", guard_rolling());
  // force and impulse pairs by constraint row (-1: a pair of zeros)
  const int rows = rolling_contact::rows_of(State);
  auto impulse = [this, rows](int k) { return Impact && k < rows ? -LHS_IMP(DOF + k) : 0.0; };
  // one evaluation of the equations of motion gives every multiplier of the current state
  if (rows > 0) (*this)(Variables.data(), Time, VariablesTemp.data());
  const struct {
    int row;
    const char* force;
    const char* impulse;
  } pairs[] = {{5, "cst_force_contactx", "cst_impulse_contactx"},
               {6, "cst_force_contacty", "cst_impulse_contacty"},
               {7, "cst_force_contactz", "cst_impulse_contactz"},
               {-1, "cst_force_none0", "cst_impulse_none0"},
               {0, "cst_force_leantie", "cst_impulse_leantie"},
               {1, "cst_force_headtie", "cst_impulse_headtie"},
               {-1, "cst_force_none1", "cst_impulse_none1"},
               {2, "cst_force_vseatx", "cst_impulse_vseatx"},
               {3, "cst_force_vseaty", "cst_impulse_vseaty"},
               {4, "cst_force_vseatz", "cst_impulse_vseatz"}};
  for (const auto& p : pairs) {
    const int k = p.row;
    col(p.force, k >= 0 && k < rows ? -LHS_EOM(DOF + k) : 0.0);
    col(p.impulse, k < 0 ? 0.0 : impulse(k));
  }
  // energies and the centre of mass
  const double ke = 0.5 * (P[0] * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + P[1] * w[3] * w[3] +
                           P[2] * w[4] * w[4] + P[3] * w[5] * w[5] +
                           P[4] * (w[6] * w[6] + w[7] * w[7] + w[8] * w[8]) + P[5] * w[9] * w[9] +
                           P[6] * w[10] * w[10] + P[7] * w[11] * w[11]);
  const double pe = P[11] * (std::cos(P[12]) * (P[0] * q[2] + P[4] * q[8]) -
                             std::sin(P[12]) * (P[0] * q[0] + P[4] * q[6]));
  col("KE", ke);
  col("PE", pe);
  col("TE", ke + pe);
  const double mt = P[0] + P[4];
  col("COMx", (P[0] * q[0] + P[4] * q[6]) / mt);
  col("COMy", (P[0] * q[1] + P[4] * q[7]) / mt);
  col("COMz", 1.0 / mt * (P[0] * q[2] + P[4] * q[8]));
  col.Expect("HybState");
}

#endif  // TREVOLT_QUASTEL_ROLLING_MODEL_MEMBERS_H
