// Hybrid, quastel's build: the simulator of the rolling-contact model (a
// wheel with a seat body, see rolling_model.h) over plain arrays of doubles,
// integrated by two Feagin 10(8) integrators (adaptive for the steps, fixed
// step for the event searches).
//
// States: rolling (contact and hinge), freefall (hinge only), endofmotion
// (no constraint; reached when the wheel completes a revolution, it ends a map
// iteration). Events: lift-off when the contact normal force turns negative,
// the end of a revolution when the axle rotation q4 passes 2 pi (both located
// by bisection), touch-down when the contact point goes below the ground while
// approaching it (located by Newton steps in time, then a plastic impact).
//
// Files: files_init/ holds the initial state "vars.init", the parameters
// "pars.init" and the map indices "mapindex.init", and the saved state
// "Hyb_Variables.init", "Hyb_Parameters.init" (read first when present,
// written at exit) and the ".last" copies of the start; files_out/ receives
// the log "hyb.log" and the state records.
//
// A missing or short init file, an entry that is not a number or a map index
// outside 0..23 ends the run with status 1 before anything is simulated.
// Resized storage is zeroed. A saved state with a non-finite value is not
// written (the previous file stays); the state and parameters are saved as
// a pair, both files or neither, and a failed save says "state not saved".
// A state-stack
// overflow ends the run with status 1 (the streams flushed, the final state
// not saved). A map iteration ends at the end of a revolution, after 20 time
// units, when the wheel tips over, after more than 1000 impacts or on an
// error.
//
// The algorithms and the shared members are the core's (hybrid_core.h, the
// base class); CoreTraits below names what this build does differently.
#ifndef TREVOLT_QUASTEL_HYBRID_QUASTEL_H
#define TREVOLT_QUASTEL_HYBRID_QUASTEL_H

#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "numerics/MTRand.h"
#include "numerics/RK_Feagin_10_8.h"
#include "numerics/cpplapack.h"
#include "core/hybrid_core.h"
#include "rolling_model.h"

// The model's constants and states and the counter type: what the core's
// data members are declared with (hybrid_core.h); Hybrid inherits them.
struct RollingDecl {
  static constexpr int DOF = 12;       // coordinates, and speeds
  static constexpr int NumStates = 3;  // discrete states
  static constexpr int MapDim = 6;     // entries of the map state
  static constexpr int ParamDim = 16;  // parameters
  enum StateList { rolling = 0, freefall = 1, endofmotion = 2 };
  std::vector<std::string> StateNames;  // printable name per StateList value

  using Count = int;  // counters (steps, impacts, ...) and constraint counts
};

class Hybrid : public HybridCore<Hybrid, RollingDecl> {
  friend HybridCore;

 public:
  // what this simulator does differently in the shared core (below)
  struct CoreTraits;

  // Why the last map iteration ended.
  enum MapEnd { MapNotRun, MapRevolution, MapTimeLimit, MapTippedOver, MapImpactLimit, MapError };

  Hybrid();

  // ---- equations of motion (rolling_model_members.h) ---------------------
  // Time derivative of the state InVec (24 values) into OutVec (24 values) for
  // the current State; leaves MAT, RHS, their solution LHS_EOM (speed
  // derivatives, then multipliers), KinematicMatrix and CoordRates behind.
  // t is not used.
  void operator()(double* InVec, double t, double* OutVec);

  // ---- constraints of the current state ----------------------------------
  void Get_CstErr_Pos();
  void Get_CstJac_Pos();
  void Get_CstJac_Vel();
  void Get_CstErr_Vel();

  // ---- guards (same formula in every state) and contact force -------------
  double guard_rolling();     // 2 pi - q4
  double guard_npz();         // contact height
  double guard_npz_t_alt();   // contact point z velocity
  double guard_contactx_t();  // contact point x velocity
  double guard_contacty_t();  // contact point y velocity
  double guard_vseatx_tt();   // second derivatives by the record rule,
  double guard_vseaty_tt();   // from the accelerations in LHS_EOM
  double guard_contactx_tt();
  double guard_contacty_tt();
  double guard_contactz_tt();
  double guard_npz_tt_alt();
  // Contact normal force -LHS_EOM(19) if the model were in state s (0 unless
  // rolling); State is left as it was.
  double cst_force_contactz(StateList s);
  double cst_force_contactz() { return cst_force_contactz(State); }

  // ---- events, map ---------------------------------------------------------------
  void EventsDo();
  bool EventsCheck();
  // The second argument is kept for the call form; nothing depends on it.
  dcovector SetMapState(dcovector& x, bool fromreset = true) {
    (void)fromreset;
    return HybridCore::SetMapState(x);
  }
  // Null when the last map iteration ended at the end of a revolution, else
  // why it did not (read by the map walk's verdict).
  const char* MapFailure() const;
  double ConditionNum() { return 1.0; }

  // ---- data members besides the core's, in the order of construction --------------
  // temporaries HybTemp0 ... HybTemp3000 of generated model code
#include "../models/auto_temporary_declares.h"

  dcovector CstCorr_Pos;      // last position correction (12)
  dcovector CstCorr_Vel;      // last velocity correction (12)
  dgematrix KinematicMatrix;  // K(q), q_dot = K w (12 x 12)

  RK_Feagin_10_8 RKIntegrator;       // adaptive: every Step, with the event stop
  RK_Feagin_10_8 RKIntegratorFixed;  // fixed step: the event searches

  MTRand RandomGen;  // Mersenne Twister; nothing draws from it
  MapEnd LastMapEnd;  // how the last map iteration ended

 private:
  // The model's ends of a map iteration: the end of a revolution, tipping
  // over, more than 1000 impacts; each records LastMapEnd.
  bool MapStop();
  void MapEnded(MapEndCause cause);
  // the plastic impact into state impacttype (rolling_model_members.h)
  void ImpactMap(StateList impacttype);
  void PrintModelCoords(std::ostream& out, const std::string& sep);
  // Negated multiplier of constraint row k from the equations of motion at
  // Variables, evaluated in state s (0 when s has no such row); State is left
  // as it was.
  double ConstraintForce(StateList s, int k);
  // Fills rows 2.. of G (the velocity rows) at Variables; their count.
  int VelocityRows(rolling_contact::RowBlock& G);
  // f (a second derivative by the record rule) at Variables and LHS_EOM.
  double RuleDerivative(rolling_contact::RuleFunction f);
  // Columns 52 to 105 of the state record.
  void PrintModelColumns(std::ostream& out, const std::string& sep);
};

// What this simulator does differently from velkor's and pontrel's in the
// shared core.
struct Hybrid::CoreTraits : CoreTraitsDefaults<Hybrid> {
  // a log line is "Counter:clock: " then the routine's text
  static constexpr const char* log_prefix = ": ";
  static constexpr const char* log_prefix_plain = ": ";
  // Feagin 10(8) in place on the plain array of Variables (nothing is
  // allocated per step): adaptive for the steps, fixed step for the event
  // searches
  static double integrate(Hybrid& s, RK_Feagin_10_8& rk, double t, double dt, bool eventstop) {
    return rk.Integrate(s, s.Variables.data(), s.Variables.data(), t, dt, eventstop);
  }
  static RK_Feagin_10_8& search_integrator(Hybrid& s) { return s.RKIntegratorFixed; }
  static constexpr bool log_every_resize = true;
  static constexpr bool map_reset_restores_parameters = true;
  // No stall guard: every cycle of events at one instant holds a touch-down
  // impact (only an impact leads back to rolling), so the limit of 1000
  // impacts already ends an iteration whose clock stalls, with its own
  // verdict.
  static dcovector& pos_correction(Hybrid& s) { return s.CstCorr_Pos; }
  static dcovector& vel_correction(Hybrid& s) { return s.CstCorr_Vel; }
  // trace lines of every projection pass
  static void trace_pos(Hybrid& s, bool post, int k, const dcovector& err) {
    trace(s, post ? "POST:ProjectConstraints:Pos:" : "PRE :ProjectConstraints:Pos:", k, err);
  }
  static void trace_vel(Hybrid& s, bool post, int k, const dcovector& err) {
    trace(s, post ? "POST:ProjectConstraints:Vel:" : "PRE :ProjectConstraints:Vel:", k, err);
  }
  static void trace(Hybrid& s, const char* label, int k, const dcovector& err) {
    s.Message() << label << k << " nrm2: " << nrm2(err) << " err: ";
    for (long i = 0; i < err.l; ++i) s.LogOut << " " << err(i);
    s.LogOut << std::endl;
  }
};

#include "Hybrid_quastel_impl.h"
#include "rolling_model_members.h"

#endif  // TREVOLT_QUASTEL_HYBRID_QUASTEL_H
