// Hybrid: simulator of a hybrid (continuous plus discrete) multibody model.
//
// The class is model-agnostic: its model arrives as source fragments found on
// the include path (the model's folder, e.g. -I simmodels/planar).  A model
// must provide these files:
//
//   generated fragments (all of them are pasted inside class Hybrid):
//     "macro_defs_normal.h", "macro_undefs_normal.h"  symbol -> Variables/LHS_EOM/Parameters
//     "macro_defs_eom.h", "macro_undefs_eom.h"        symbol -> InVec/LHS_EOM/Parameters
//     "vars_static.c"       class body: NumStates, DOF, IntTimeStepMax, MapDim, ParamDim
//     "vars_declare.c"      class body: enum StateList, vector<string> StateNames
//     "init_declare_temporaries.c"  class body: double HybTemp0, HybTemp1, ...
//     "vars_assign.c"       constructor: StatePosDOCs[k], StateVelDOCs[k], StateNames, State_Init
//                           (and StateAccDOCs[k] when the model defines
//                           HYBRID_MODEL_SETS_ACCDOCS, see "model_extras.h")
//     "eom_accel_solver.c"  body of operator()(InVec, t, OutVec)
//     "eom_impact_solver.c" body of the impact map inside DoImpact(impacttype)
//     "csterr_pos.c", "csterr_vel.c", "cstjac_pos.c", "cstjac_vel.c"
//                           bodies of Get_CstErr_Pos/Vel and Get_CstJac_Pos/Vel
//     "print_necoords.c"    inside PrintState (outstream, sep in scope)
//     "print_functions.c"   inside PrintRest  (outstream, sep in scope)
//     "functions.c"         class body: model member functions; must define
//                           EventsDo(), EventsCheck(), Map_Function(), Controller()
//     "contactfunctions.c"  class body: model functions of the equations of motion
//                           (force hooks called by eom_accel_solver.c)
//   model hooks, hand-written per model:
//     "model_extras.h"      class body, included before every other fragment.
//       It may define the macros
//         HYBRID_MODEL_SETS_ACCDOCS     "vars_assign.c" fills StateAccDOCs; without it
//                                       StateAccDOCs is taken from StateVelDOCs
//         HYBRID_MODEL_SETS_COORDRATES  "eom_accel_solver.c" fills CoordRates; without
//                                       it operator() copies the speeds into CoordRates
//       and must define the members
//         bool Model_ParametersOk(const dcovector& p, string& why)
//             checks a parameter vector read at construction; false refuses it
//             (why names the entry and the reason; the run stops with status 1)
//         bool Model_MapStop()
//             a model-specific end of a map iteration besides the section event
//             (for example a robot that has fallen over); false when there is none
//
// The model's event code may call the runtime's FindRoot (Newton form with a
// guard and its time derivative, bisection form with one function),
// DoImpact(state) and ChangeState(state, quiet); its functions may evaluate
// the equations of motion as (*this)(Variables, VariablesTemp).
//
// Frame output (periodic state records) is off unless the constructor is given
// true, or the build defines HYBRID_FRAME_OUTPUT=true (pontrel).
//
// Runs stop with status 1 before anything is simulated when an init file is
// missing or short, a map index lies outside 0 .. 2 DOF-1 or the model refuses
// its parameters, and when the state stack overflows (the logs are flushed).
// The state and parameters are saved as a pair, both files or neither
// (saved_state.h); a pair with a non-finite entry is not saved at all, and a
// save that fails says "state not saved" on standard error. Output files
// that cannot be opened or fully written are recorded for the run's exit
// status (run_status.h).
// A map iteration whose clock stalls (100 steps in a row that do not carry it
// a five-hundredth of an interval further) ends as failed, with Error set.
//
// The algorithms are the shared core's (hybrid_core.h), which quastel's
// Hybrid uses too; CoreTraits below names what this build does differently.
#ifndef HYBRID_H
#define HYBRID_H

#include <math.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"
#include "numerics/MTRand.h"
#include "numerics/RungeKutta.h"
#include "hybrid_core.h"

#ifndef HYBRID_FRAME_OUTPUT
#define HYBRID_FRAME_OUTPUT false
#endif

typedef unsigned int uint;

class Hybrid {
 public:
  // Names the fragments use without qualification.
  typedef std::string string;
  template <class T, class A = std::allocator<T>>
  using vector = std::vector<T, A>;

  // What this simulator does differently from quastel's in the shared core
  // (hybrid_core.h).
  struct CoreTraits {
    using Count = unsigned;  // steps, impacts, map iterations, search passes
    using Dim = unsigned;    // constraint counts and system size
    // a log line is "Counter:clock" then the routine's text after ':'
    static constexpr const char* log_prefix = ":";
    static constexpr const char* log_prefix_plain = "";
    static constexpr bool log_every_resize = false;
    static constexpr bool map_reset_restores_parameters = false;
    static constexpr bool blank_line_after_vel_error = true;
    static constexpr bool stall_guard = true;
    // one Cash-Karp integrator on the matrix layer, for the steps and both
    // event searches
    static double integrate(Hybrid& s, RungeKuttaCKAdaptive& rk, double t, double dt,
                            bool eventstop) {
      return rk.Integrate(s, s.Variables, t, dt, eventstop);
    }
    static RungeKuttaCKAdaptive& step_integrator(Hybrid& s) { return s.RKIntegrator; }
    static RungeKuttaCKAdaptive& search_integrator(Hybrid& s) { return s.RKIntegrator; }
    static void reset_integrator(Hybrid& s) {
      s.RKIntegrator.TimeStep = s.RKIntegrator.InitTimeStep;
    }
    static void push_integrator(Hybrid& s);
    static void controller(Hybrid& s) { s.Controller(); }
    static bool parameters_ok(Hybrid& s, std::string& why) {
      return s.Model_ParametersOk(s.ParametersInit, why);
    }
    static dcovector& pos_correction(Hybrid& s) { return s.PosCorrection; }
    static dcovector& vel_correction(Hybrid& s) { return s.VelCorrection; }
    // trace lines only when Verbose
    static void trace_pos(Hybrid& s, bool post, unsigned k, const dcovector& err);
    static void trace_vel(Hybrid& s, bool post, unsigned k, const dcovector& err);
  };
  using Count = CoreTraits::Count;
  using Dim = CoreTraits::Dim;
  using Core = HybridCore<Hybrid>;
  friend struct HybridCore<Hybrid>;

  // ---- model fragments: declarations ------------------------------------
  // model hooks (macros and Model_* members)
#include "model_extras.h"
  // NumStates, DOF, IntTimeStepMax, MapDim, ParamDim; the in-class double
  // constant of the generated text compiles as constexpr
#define const constexpr
#include "vars_static.c"
#undef const
  // enum StateList and StateNames
#include "vars_declare.c"

  // ---- construction -----------------------------------------------------
  explicit Hybrid(bool frameoutput = HYBRID_FRAME_OUTPUT);
  ~Hybrid();
  Hybrid(const Hybrid&) = delete;
  Hybrid& operator=(const Hybrid&) = delete;

  // ---- equations of motion -----------------------------------------------
  // Derivative of the state InVec (2 DOF) at time t into OutVec (2 DOF) for the
  // current State; leaves MAT, RHS and LHS_EOM of this evaluation behind.
  void operator()(dcovector& InVec, double t, dcovector& OutVec) {
    (void)t;
#include "eom_accel_solver.c"
#ifndef HYBRID_MODEL_SETS_COORDRATES
    for (uint i = 0; i < DOF; ++i) CoordRates(i) = InVec(DOF + i);
#endif
  }
  // The same at the current Time.
  void operator()(dcovector& InVec, dcovector& OutVec) { (*this)(InVec, Time, OutVec); }

  // ---- stepping, events, map ---------------------------------------------
  bool Step();
  void DoImpact(StateList impacttype);
  bool FindRoot(double (Hybrid::*f)(), double (Hybrid::*fdot)(), bool typeforce = false);
  bool FindRoot(double (Hybrid::*f)());
  void ProjectConstraints();
  dcovector GetMapState();
  dcovector SetMapState(dcovector& x);
  dcovector IterateMap_ThenRestore(dcovector& x);
  dcovector IterateMap();
  // Null unless the last map iteration ended with Error set; then why (read
  // by the map walk's failure line).
  const char* MapFailure() const { return LastMapFailure; }
  // Whether the last map iteration ended at the section: not by an error, a stall or the time
  // limit (which the walk, as specified, does not count as a failure).
  bool MapReachedSection() const { return !LastMapFailure && !LastMapTimedOut; }

  // ---- state changes, stack, clock ---------------------------------------
  double GetTime() { return ClockIndex == -1 ? Time : Parameters(ClockIndex); }
  void ChangeState(StateList s, bool quiet = false);
  void ResizeStorage(unsigned s);
  void PushState();
  void TopState();
  void PopState();
  double ConditionNum();

  // ---- files and records -------------------------------------------------
  bool WriteData(dcovector& v, const std::string& outfile, const std::string& keyfile);
  // Variables to vars_out and Parameters to pars_out, both files or neither.
  bool SaveState(const std::string& vars_out, const std::string& pars_out);
  void PrintState(std::ostream& outstream, std::string sep);
  void PrintRest(std::ostream& outstream, std::string sep);
  // the model's parts of the record
  void PrintModelCoords(std::ostream& outstream, const std::string& sep) {
#include "print_necoords.c"
  }
  void PrintModelColumns(std::ostream& outstream, const std::string& sep) {
#include "print_functions.c"
  }

  // ---- constraint errors and Jacobians of the current state (generated) ---
  void Get_CstErr_Pos() {
#include "csterr_pos.c"
  }
  void Get_CstErr_Vel() {
#include "csterr_vel.c"
  }
  void Get_CstJac_Pos() {
#include "cstjac_pos.c"
  }
  void Get_CstJac_Vel() {
#include "cstjac_vel.c"
  }

  // ---- data members ------------------------------------------------------
  std::string VariablesInitFile;   // saved state, first source of VariablesInit
  std::string ParametersInitFile;  // saved parameters, first source of ParametersInit
  std::string VariablesKeyFile;    // generated initial state; fallback and key file
  std::string ParametersKeyFile;   // generated parameters; fallback and key file
  std::string VariablesLastFile;   // state the run started from
  std::string ParametersLastFile;  // parameters the run started from

  bool FrameOutput;     // periodic records to hyb_states.txt, impact log line
  bool NoPrint;         // suppresses state records
  bool Verbose;         // diagnostic log lines
  bool Impact;          // an impact happened in the last event handling
  bool MapOk;           // the last map iteration passed its checks
  bool StateChanged;    // the discrete state changed in the last event handling
  bool Error;           // the simulation failed; Step refuses to run
  bool RootError;       // the last Newton event location failed
  bool Initializing;    // true while the constructor runs

  Count Counter;            // steps since the last reset
  Count LastChangeCounter;  // Counter at the last change of state
  Count ImpactCounter;      // impacts since construction
  Count MapCounter;         // map iterations since construction
  int RootNonConvCount;        // bisection locations that did not converge
  int PosProjections;          // position passes of the last projection
  int PosProjectionsTotal;     // position passes since construction
  int VelProjections;          // velocity corrections of the last projection
  int VelProjectionsTotal;     // velocity corrections since construction

  // common-subexpression temporaries HybTemp0, HybTemp1, ...
#include "init_declare_temporaries.c"

  Dim StatePosDOCs[NumStates];  // position constraints per state
  Dim StateVelDOCs[NumStates];  // velocity-level constraints per state
  Dim StateAccDOCs[NumStates];  // multipliers per state; sizes the constrained system

  StateList State;          // current discrete state
  StateList State_Init;     // state entered by a reset
  StateList StateAtEvents;  // State when the last event handling began
  StateList StatePrev;      // State at the start of the last Step

  double IntTimeStep;   // interval of one Step
  double Time;          // built-in clock
  double TimePrev;      // clock at the start of the last Step
  double MapTime;       // clock at the end of the last map iteration
  double CstTolerance;  // norm bound of projection and map-state setting
  double IntTolerance;  // error bound of the integrator
  int ClockIndex;       // -1: Time is the clock; else Parameters(ClockIndex)

  Dim CurrentPosCst;  // position constraints of the current state
  Dim CurrentVelCst;  // velocity-level constraints of the current state
  Dim CurrentAccCst;  // multipliers of the current state
  Dim CurrentSysDim;  // DOF + CurrentAccCst

  dcovector Variables;       // coordinates then speeds, 2 DOF
  dcovector VariablesInit;   // initial state, 2 DOF
  dcovector VariablesTemp;   // output of evaluations at Variables, 2 DOF
  dcovector VariablesPrev;   // Variables at the start of the last Step, 2 DOF
  dcovector VariablesSet;    // read by model printables; zero, 2 DOF
  dcovector Parameters;      // model parameters, ParamDim
  dcovector ParametersInit;  // initial parameters, ParamDim
  dcovector ParametersPrev;  // Parameters at the start of the last Step, ParamDim
  dcovector MapState;        // map state of the last SetMapState, MapDim
  dcovector MapIndex;        // index into Variables per map entry, MapDim
  dcovector CoordRates;      // time derivatives of the coordinates, DOF
  dcovector CstErr_Pos;      // position-constraint errors, CurrentPosCst
  dgematrix CstJac_Pos;      // their Jacobian, CurrentPosCst x DOF
  dcovector PosCorrection;   // last position correction, DOF
  dcovector CstErr_Vel;      // velocity-constraint errors, CurrentVelCst
  dgematrix CstJac_Vel;      // their Jacobian in the speeds, CurrentVelCst x DOF
  dcovector VelCorrection;   // last velocity correction, DOF
  dgematrix MAT;             // constrained system matrix, CurrentSysDim square
  dgematrix MATTemp;         // working copy of MAT for solves
  dcovector LHS_EOM;         // accelerations then multipliers (force = -multiplier), CurrentSysDim
  dcovector LHS_IMP;         // new speeds then impulses (multiplier sign), CurrentSysDim
  dcovector RHS;             // right-hand side, CurrentSysDim

  std::deque<dcovector> VariablesStack;   // saved Variables
  std::deque<dcovector> ParametersStack;  // saved Parameters
  std::deque<StateList> StateStack;       // saved State
  std::deque<bool> ErrorStack;            // saved Error
  std::deque<double> TimeStack;           // saved clock values

  RungeKuttaCKAdaptive RKIntegrator;  // integrator of Step and event location
  double CurrentCondNum;              // condition number of MAT after the last Step/impact
  double MaxCondNum;                  // largest condition number Step accepts

  std::ofstream LogOut;          // files_out/hyb.log
  std::ofstream StatesOut;       // files_out/hyb_states.txt
  std::ofstream PreImpactsOut;   // files_out/hyb_preimpacts.txt
  std::ofstream PostImpactsOut;  // files_out/hyb_postimpacts.txt
  std::ofstream GuardRootsOut;   // files_out/hyb_guardroots.txt
  std::ofstream MapsOut;         // files_out/hyb_maps.txt
  std::ofstream ErrorsOut;       // files_out/hyb_errors.txt
  std::ifstream InitIn;          // init files and key files
  std::ofstream DataOut;         // saved-state files
  run_status::output_files Outputs;  // the seven files above, checked at close
  const char* LastMapFailure = nullptr;  // why the last map iteration failed; null if it did not
  bool LastMapTimedOut = false;  // the last map iteration ran into the time limit
  ::MTRand MTRand;               // Mersenne Twister; nothing draws from it

  // ---- model fragments: member functions ---------------------------------
  // model functions: guards, forces, energies, events, section test, controller
#include "functions.c"
  // model functions evaluated inside the equations of motion (force hooks)
#include "contactfunctions.c"

 private:
  double& Clock() { return ClockIndex == -1 ? Time : Parameters(ClockIndex); }
  std::ostream& LogLine();
  void Reset();
  void ReducedReset();
  void RunMap();
  // the model's end of a map iteration besides the time limit and errors
  bool MapStop() { return Map_Function() || Model_MapStop(); }
  void MapEnded(MapEndCause cause) {
    LastMapTimedOut = cause == MapEndCause::TimeLimit;
    LastMapFailure = cause == MapEndCause::Stalled ? "no progress in time"
                     : cause == MapEndCause::Error ? "the simulation failed"
                                                   : nullptr;
  }
  bool Variables_AreOk();
  bool ConditionNum_IsOk();
  bool StateIsOk();
  std::string ReadInit(dcovector& v, const std::string& primary, const std::string& fallback);
  [[noreturn]] void Fatal(const std::string& message);
  void FlushAll();
};

#include "Hybrid_impl.h"

#endif  // HYBRID_H
