// Hybrid: simulator of a hybrid (continuous plus discrete) multibody model.
//
// The class is model-agnostic: its model arrives as source fragments found on
// the include path (the model's folder, e.g. -I simmodels/planar).  A model
// must provide these files:
//
//   generated fragments (pasted inside class Hybrid, the first two inside its
//   base HybridDecl):
//     "macro_defs_normal.h", "macro_undefs_normal.h"  symbol -> Variables/LHS_EOM/Parameters
//     "macro_defs_eom.h", "macro_undefs_eom.h"        symbol -> InVec/LHS_EOM/Parameters
//     "vars_static.c"       HybridDecl body: NumStates, DOF, IntTimeStepMax, MapDim, ParamDim
//     "vars_declare.c"      HybridDecl body: enum StateList, vector<string> StateNames
//     "init_declare_temporaries.c"  class body: double HybTemp0, HybTemp1, ...
//     "vars_assign.c"       constructor: StatePosDOCs[k], StateVelDOCs[k], StateNames, State_Init
//                           (and StateAccDOCs[k] when the model defines
//                           HYBRID_MODEL_SETS_ACCDOCS, see "model_extras.h")
//     "eom_accel_solver.c"  body of operator()(InVec, t, OutVec)
//     "eom_impact_solver.c" body of ImpactMap(impacttype), the model's part of DoImpact
//     "csterr_pos.c", "csterr_vel.c", "cstjac_pos.c", "cstjac_vel.c"
//                           bodies of Get_CstErr_Pos/Vel and Get_CstJac_Pos/Vel
//     "print_necoords.c"    inside PrintState (outstream, sep in scope)
//     "print_functions.c"   inside PrintRest  (outstream, sep in scope)
//     "functions.c"         class body: model member functions; must define
//                           EventsDo(), EventsCheck(), Map_Function(), Controller()
//     "contactfunctions.c"  class body: model functions of the equations of motion
//                           (force hooks called by eom_accel_solver.c)
//   model hooks, hand-written per model:
//     "model_extras.h"      class body, included before the other fragments of the class.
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
// The shared members and algorithms are those of the base class HybridCore
// (hybrid_core.h), which quastel's Hybrid shares; CoreTraits (below the
// class) names what this build does differently.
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

// The model's constants and states and the counter type: what the core's
// data members are declared with (hybrid_core.h); Hybrid inherits them.
struct HybridDecl {
  // Names the fragments use without qualification.
  typedef std::string string;
  template <class T, class A = std::allocator<T>>
  using vector = std::vector<T, A>;

  // NumStates, DOF, IntTimeStepMax, MapDim, ParamDim; the in-class double
  // constant of the generated text compiles as constexpr
#define const constexpr
#include "vars_static.c"
#undef const
  // enum StateList and StateNames
#include "vars_declare.c"

  using Count = unsigned;  // counters (steps, impacts, ...) and constraint counts
};

class Hybrid : public HybridCore<Hybrid, HybridDecl> {
  friend HybridCore;

 public:
  // what this simulator does differently in the shared core (below)
  struct CoreTraits;

  // ---- model fragments: declarations ------------------------------------
  // model hooks (macros and Model_* members)
#include "model_extras.h"

  // ---- construction -----------------------------------------------------
  explicit Hybrid(bool frameoutput = HYBRID_FRAME_OUTPUT);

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

  // ---- map, stack, condition number ----------------------------------------
  // P(x) from the map state x, the simulator put back as it was by the state stack.
  dcovector IterateMap_ThenRestore(dcovector& x);
  // Null unless the last map iteration ended with Error set; then why (read
  // by the map walk's failure line).
  const char* MapFailure() const { return LastMapFailure; }
  // Whether the last map iteration ended at the section: not by an error, a stall or the time
  // limit (which the walk, as specified, does not count as a failure).
  bool MapReachedSection() const { return !LastMapFailure && !LastMapTimedOut; }
  void TopState();
  void PopState();
  double ConditionNum();

  // ---- the model's parts of the record -----------------------------------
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

  // ---- data members besides the core's ------------------------------------
  // common-subexpression temporaries HybTemp0, HybTemp1, ...
#include "init_declare_temporaries.c"

  dcovector VariablesSet;   // read by model printables; zero, 2 DOF
  dcovector PosCorrection;  // last position correction, DOF
  dcovector VelCorrection;  // last velocity correction, DOF
  RungeKuttaCKAdaptive RKIntegrator;  // integrator of Step and event location
  const char* LastMapFailure = nullptr;  // why the last map iteration failed; null if it did not
  bool LastMapTimedOut = false;  // the last map iteration ran into the time limit
  ::MTRand MTRand;               // Mersenne Twister; nothing draws from it

  // ---- model fragments: member functions ---------------------------------
  // model functions: guards, forces, energies, events, section test, controller
#include "functions.c"
  // model functions evaluated inside the equations of motion (force hooks)
#include "contactfunctions.c"

 private:
  // the model's end of a map iteration besides the time limit and errors
  bool MapStop() { return Map_Function() || Model_MapStop(); }
  void MapEnded(MapEndCause cause) {
    LastMapTimedOut = cause == MapEndCause::TimeLimit;
    LastMapFailure = cause == MapEndCause::Stalled ? "no progress in time"
                     : cause == MapEndCause::Error ? "the simulation failed"
                                                   : nullptr;
  }
  // the impact map into state impacttype; DoImpact runs it
  void ImpactMap(StateList impacttype) {
#include "eom_impact_solver.c"
  }
};

// What this simulator does differently from quastel's in the shared core.
struct Hybrid::CoreTraits : CoreTraitsDefaults<Hybrid> {
  // a log line is "Counter:clock" then the routine's text after ':'
  static constexpr const char* log_prefix = ":";
  static constexpr const char* log_prefix_plain = "";
  static constexpr bool blank_line_after_vel_error = true;
  static constexpr bool stall_guard = true;
  // one Cash-Karp integrator on the matrix layer, for the steps and both
  // event searches
  static double integrate(Hybrid& s, RungeKuttaCKAdaptive& rk, double t, double dt,
                          bool eventstop) {
    return rk.Integrate(s, s.Variables, t, dt, eventstop);
  }
  static void reset_integrator(Hybrid& s) { s.RKIntegrator.TimeStep = s.RKIntegrator.InitTimeStep; }
  // The integrator's step length goes on a stack of its own (100 entries).
  static void push_integrator(Hybrid& s) {
    if (s.RKIntegrator.TimeStepStack.size() >= 100) {
      std::cout << "integrator PushState ERROR, stack overflow" << std::endl;
      s.FlushAll();
      std::exit(1);
    }
    s.RKIntegrator.TimeStepStack.push_back(s.RKIntegrator.TimeStep);
  }
  static void controller(Hybrid& s) { s.Controller(); }
  static bool parameters_ok(Hybrid& s, std::string& why) {
    return s.Model_ParametersOk(s.ParametersInit, why);
  }
  static dcovector& pos_correction(Hybrid& s) { return s.PosCorrection; }
  static dcovector& vel_correction(Hybrid& s) { return s.VelCorrection; }
  // trace lines only when Verbose
  static void trace_pos(Hybrid& s, bool post, unsigned k, const dcovector& err) {
    if (!s.Verbose) return;
    s.LogOut << s.Counter << (post ? ": POST" : ": PRE ") << s.GetTime()
             << ":ProjectConstraints:projection:" << k << " nrm2: " << nrm2(err) << s.Counter
             << ":" << s.GetTime() << ":ProjectConstraints:CstErr_Pos:";
    for (long i = 0; i < err.l; ++i) s.LogOut << " " << err(i);
    s.LogOut << std::endl;
  }
  static void trace_vel(Hybrid& s, bool post, unsigned, const dcovector& err) {
    if (!s.Verbose) return;
    s.LogOut << s.Counter << (post ? ": POST" : ": PRE ") << s.GetTime()
             << ":ProjectConstraints:CstErr_Vel:";
    for (long i = 0; i < err.l; ++i) s.LogOut << " " << err(i);
    s.LogOut << std::endl;
  }
};

#include "Hybrid_impl.h"

#endif  // HYBRID_H
