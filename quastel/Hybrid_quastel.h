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
// The algorithms are the shared core's (hybrid_core.h); CoreTraits below
// names what this build does differently.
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

class Hybrid {
 public:
  // ---- model constants -----------------------------------------------------
  static constexpr int DOF = 12;       // coordinates, and speeds
  static constexpr int NumStates = 3;  // discrete states
  static constexpr int MapDim = 6;     // entries of the map state
  static constexpr int ParamDim = 16;  // parameters
  enum StateList { rolling = 0, freefall = 1, endofmotion = 2 };

  // What this simulator does differently from velkor's and pontrel's in the
  // shared core (hybrid_core.h).
  struct CoreTraits {
    using Count = int;  // steps, impacts, map iterations, search passes
    using Dim = int;    // constraint counts and system size
    // a log line is "Counter:clock: " then the routine's text
    static constexpr const char* log_prefix = ": ";
    static constexpr const char* log_prefix_plain = ": ";
    static constexpr bool log_every_resize = true;
    static constexpr bool map_reset_restores_parameters = true;
    static constexpr bool blank_line_after_vel_error = false;
    // Every cycle of events at one instant holds a touch-down impact (only an
    // impact leads back to rolling), so the limit of 1000 impacts already ends
    // an iteration whose clock stalls, with its own verdict.
    static constexpr bool stall_guard = false;
    // Feagin 10(8) in place on the plain array of Variables (nothing is
    // allocated per step): adaptive for the steps, fixed step for the event
    // searches
    static double integrate(Hybrid& s, RK_Feagin_10_8& rk, double t, double dt,
                            bool eventstop) {
      return rk.Integrate(s, s.Variables.data(), s.Variables.data(), t, dt, eventstop);
    }
    static RK_Feagin_10_8& step_integrator(Hybrid& s) { return s.RKIntegrator; }
    static RK_Feagin_10_8& search_integrator(Hybrid& s) { return s.RKIntegratorFixed; }
    static void reset_integrator(Hybrid&) {}
    static void push_integrator(Hybrid&) {}
    static void controller(Hybrid&) {}
    static bool parameters_ok(Hybrid&, std::string&) { return true; }
    static dcovector& pos_correction(Hybrid& s) { return s.CstCorr_Pos; }
    static dcovector& vel_correction(Hybrid& s) { return s.CstCorr_Vel; }
    // trace lines of every projection pass
    static void trace_pos(Hybrid& s, bool post, int k, const dcovector& err) {
      trace(s, post ? "POST:ProjectConstraints:Pos:" : "PRE :ProjectConstraints:Pos:", k, err);
    }
    static void trace_vel(Hybrid& s, bool post, int k, const dcovector& err) {
      trace(s, post ? "POST:ProjectConstraints:Vel:" : "PRE :ProjectConstraints:Vel:", k, err);
    }
    static void trace(Hybrid& s, const char* label, int k, const dcovector& err);
  };
  using Core = HybridCore<Hybrid>;
  friend struct HybridCore<Hybrid>;

  // Why the last map iteration ended.
  enum MapEnd { MapNotRun, MapRevolution, MapTimeLimit, MapTippedOver, MapImpactLimit, MapError };

  Hybrid();
  ~Hybrid();
  Hybrid(const Hybrid&) = delete;
  Hybrid& operator=(const Hybrid&) = delete;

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
  void ProjectConstraints();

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

  // ---- events and impact -----------------------------------------------------
  void EventsDo();
  bool EventsCheck();
  void DoImpact(StateList impacttype);

  // ---- stepping, event location, map ------------------------------------------
  bool Step();
  bool FindRoot(double (Hybrid::*f)(), double (Hybrid::*fdot)(), bool typeforce = false);
  bool FindRoot(double (Hybrid::*f)());
  dcovector GetMapState();
  // The second argument is kept for the call form; nothing depends on it.
  dcovector SetMapState(dcovector& x, bool fromreset = true);
  dcovector IterateMap();
  // Null when the last map iteration ended at the end of a revolution, else
  // why it did not (read by the map walk's verdict).
  const char* MapFailure() const;

  // ---- state changes, stack, clock, log ----------------------------------------
  double GetTime() { return ClockIndex == -1 ? Time : Parameters(ClockIndex); }
  void ChangeState(StateList s, bool quiet = false);
  void ResizeStorage(int s);
  void PushState();
  double ConditionNum() { return 1.0; }
  std::ostream& Message();

  // ---- files and records ---------------------------------------------------------
  bool WriteData(dcovector& v, const std::string& outfile, const std::string& keyfile);
  // Variables to vars_out and Parameters to pars_out, both files or neither.
  bool SaveState(const std::string& vars_out, const std::string& pars_out);
  void PrintState(std::ostream& outstream, std::string sep);
  void PrintRest(std::ostream& outstream, std::string sep);

  // ---- data members, in the order of construction --------------------------------
  std::string VariablesInitFile;   // saved state: first source, target at exit
  std::string ParametersInitFile;  // saved parameters
  std::string VariablesKeyFile;    // initial state and the entry names of every save
  std::string ParametersKeyFile;   // initial parameters and their names
  std::string VariablesLastFile;   // copy of the start state
  std::string ParametersLastFile;  // copy of the start parameters

  bool FrameOutput;   // periodic records to hyb_states.txt, impact log line
  bool NoPrint;       // suppresses state records
  bool Verbose;       // diagnostic log lines; ChangeState always logs and resizes
  bool Impact;        // an impact happened in the current step
  bool MapOk;         // the last map iteration passed its checks
  bool StateChanged;  // the state changed in the last step's event handling
  bool Error;         // the simulation failed; steps are refused
  bool RootError;     // the last Newton event location failed

  int Counter;              // steps since the last reset
  int LastChangeCounter;    // Counter at the last state change in a step
  int ImpactCounter;        // impacts since construction
  int MapCounter;           // map iterations since construction
  int RootNonConvCount;     // bisection locations that did not converge
  int PosProjections;       // position iterations of the last projection
  int PosProjectionsTotal;  // position iterations of the run
  int VelProjections;       // velocity corrections of the last projection
  int VelProjectionsTotal;  // velocity corrections of the run

  // temporaries HybTemp0 ... HybTemp3000 of generated model code
#include "../models/auto_temporary_declares.h"

  std::vector<std::string> StateNames;  // printable name per StateList value
  int StatePosDOCs[NumStates];          // position constraints per state
  int StateVelDOCs[NumStates];          // velocity-level rows per state
  int StateAccDOCs[NumStates];          // acceleration-level rows (multipliers) per state
  StateList State;                      // current discrete state
  StateList State_Init;                 // state that a reset enters
  StateList StateAtEvents;              // State when the step's event handling began
  StateList StatePrev;                  // State at the start of the step

  double IntTimeStep;     // interval of one Step
  double Time;            // built-in clock
  double TimePrev;        // clock at the start of the step
  double MapTime;         // clock at the end of the last map iteration
  int ClockIndex;         // -1: Time is the clock; else Parameters(ClockIndex)
  double CstTolerance;    // bound of the projections and of SetMapState
  double IntTolerance;    // requested error of both integrators
  double CurrentCondNum;  // condition number; always 1 in this build
  double MaxCondNum;      // largest accepted condition number
  int CurrentPosCst;      // position constraints of the current state
  int CurrentVelCst;      // velocity-level rows of the current state
  int CurrentAccCst;      // multipliers of the current state
  int CurrentSysDim;      // DOF + CurrentAccCst

  dcovector Variables;        // q0..q11, then w0..w11 (24)
  dcovector VariablesInit;    // initial state (24)
  dcovector VariablesTemp;    // output of evaluations at Variables (24)
  dcovector VariablesPrev;    // Variables at the start of the step (24)
  dcovector Parameters;       // model parameters (16)
  dcovector ParametersInit;   // initial parameters (16)
  dcovector ParametersPrev;   // Parameters at the start of the step (16)
  dcovector MapState;         // map state last measured by SetMapState (6)
  dcovector MapIndex;         // index into Variables of each map entry (6)
  dcovector CoordRates;       // K(q) w, the coordinate rates (12)
  dcovector CstErr_Pos;       // position-constraint errors (CurrentPosCst)
  dgematrix CstJac_Pos;       // their Jacobian in q (CurrentPosCst x 12)
  dcovector CstCorr_Pos;      // last position correction (12)
  dcovector CstErr_Vel;       // velocity-constraint errors (CurrentVelCst)
  dgematrix CstJac_Vel;       // their Jacobian in w (CurrentVelCst x 12)
  dcovector CstCorr_Vel;      // last velocity correction (12)
  dgematrix MAT;              // constrained system [[M, G^T], [G, 0]] (CurrentSysDim square)
  dgematrix MATTemp;          // copy of MAT factorised by the solver
  dcovector LHS_EOM;          // speed derivatives, then multipliers (force = -multiplier)
  dcovector LHS_IMP;          // post-impact speeds, then impulse multipliers
  dcovector RHS;              // right-hand side [f; gamma], or [M w; 0] of an impact
  dgematrix KinematicMatrix;  // K(q), q_dot = K w (12 x 12)

  std::deque<dcovector> VariablesStack;   // saved Variables
  std::deque<dcovector> ParametersStack;  // saved Parameters
  std::deque<StateList> StateStack;       // saved State
  std::deque<bool> ErrorStack;            // saved Error
  std::deque<double> TimeStack;           // saved clock values

  RK_Feagin_10_8 RKIntegrator;       // adaptive: every Step, with the event stop
  RK_Feagin_10_8 RKIntegratorFixed;  // fixed step: the event searches

  std::ofstream LogOut;          // files_out/hyb.log
  std::ofstream StatesOut;       // files_out/hyb_states.txt
  std::ofstream PreImpactsOut;   // files_out/hyb_preimpacts.txt
  std::ofstream PostImpactsOut;  // files_out/hyb_postimpacts.txt
  std::ofstream GuardRootsOut;   // files_out/hyb_guardroots.txt
  std::ofstream MapsOut;         // files_out/hyb_maps.txt
  std::ofstream ErrorsOut;       // files_out/hyb_errors.txt
  std::ifstream InitIn;          // init files and the key files of WriteData
  std::ofstream DataOut;         // saved-state files
  run_status::output_files Outputs;  // the seven files above, checked at close
  MTRand RandomGen;              // Mersenne Twister; nothing draws from it
  bool Initializing;             // construction under way
  MapEnd LastMapEnd;             // how the last map iteration ended

 private:
  double& Clock() { return ClockIndex == -1 ? Time : Parameters(ClockIndex); }
  void Reset();
  void ReducedReset();
  // The model's ends of a map iteration: the end of a revolution, tipping
  // over, more than 1000 impacts; each records LastMapEnd.
  bool MapStop();
  void MapEnded(MapEndCause cause);
  void PrintModelCoords(std::ostream& out, const std::string& sep);
  void FlushAll();
  bool Variables_AreOk();
  bool ConditionNum_IsOk();
  bool StateIsOk();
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
  void ReadInit(dcovector& v, const std::string& primary, const std::string& fallback);
  [[noreturn]] void Fatal(const std::string& message);
};

#include "Hybrid_quastel_impl.h"
#include "rolling_model_members.h"

#endif  // TREVOLT_QUASTEL_HYBRID_QUASTEL_H
