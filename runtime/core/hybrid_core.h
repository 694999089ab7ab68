// HybridCore<Sim, Decl>: the base of every simulator class Sim (velkor's and
// pontrel's Hybrid, quastel's Hybrid). It owns the data members the
// simulators share and the model-independent algorithms: opening the
// outputs, reading the init files, resets, state changes and storage, the
// state stack, the step, both event locations, the map state and the map
// iteration, constraint projection, the checks, the tail of the state record
// and the exits. Sim derives from it (class Sim : public HybridCore<Sim,
// Decl>), so model code pasted inside Sim reaches every member unqualified.
//
// Decl holds what the members are declared with, since Sim is still
// incomplete where the base is instantiated; Sim inherits it:
//   DOF, NumStates, MapDim, ParamDim   the model's constants
//   enum StateList, StateNames         the discrete states and their names
//   Count                              type of the step/impact/map counters
//                                      and of the constraint counts
//
// What the simulators do differently is named in Sim::CoreTraits, which
// derives from CoreTraitsDefaults<Sim>. It must name
//   log_prefix             text after "Counter:clock" of a routine's log line
//   log_prefix_plain       the same for lines that carry no routine name
//   integrate(s, rk, t, dt, eventstop)
//                          one call of integrator rk on s.Variables (the
//                          matrix layer, or its plain array in place)
//   pos_correction(s), vel_correction(s)
//                          the correction vectors of the projection
//   trace_pos(s, post, k, err), trace_vel(s, post, k, err)
//                          the projection's trace lines
// and may change the defaults (in brackets) of
//   log_every_resize       ResizeStorage reports its result on every call,
//                          not only when Verbose or Initializing (false)
//   map_reset_restores_parameters
//                          the reset inside SetMapState restores the
//                          parameters too (false)
//   blank_line_after_vel_error
//                          an empty line follows a velocity projection that
//                          stayed outside the tolerance (false)
//   stall_guard            a map iteration whose clock stalls fails (false)
//   step_integrator(s), search_integrator(s)
//                          the integrator of Step, and the one of both event
//                          searches (both s.RKIntegrator)
//   reset_integrator(s), push_integrator(s)
//                          what a reset and PushState do to the integrators
//                          (nothing)
//   controller(s)          run after the events of a step (nothing)
//   parameters_ok(s, why)  the model's check of the parameters read (true)
//
// Sim provides the model's members the core calls: operator() (through the
// integrators), EventsDo(), Get_CstErr_Pos/Vel(), Get_CstJac_Pos/Vel(),
// ConditionNum(), ImpactMap(state) (the model's part of DoImpact), and
//   MapStop()              the model's end of a map iteration (true ends it)
//   MapEnded(cause)        told why an iteration ended
//   PrintModelCoords(out, sep), PrintModelColumns(out, sep)
//                          the model's parts of the state record
// (private ones with the core as a friend). Sim's constructor starts the
// members through the core's, fills the state tables (StatePosDOCs,
// StateVelDOCs, StateAccDOCs, StateNames, State_Init) and calls Start().
// The core's destructor saves the final state and closes the outputs; it
// touches only the core's members, as Sim's are gone by then.
#ifndef HYBRID_CORE_H
#define HYBRID_CORE_H

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "numerics/cpplapack.h"
#include "fixed_num_put.h"
#include "frame_records.h"
#include "init_files.h"
#include "numerics/min_norm_correction.h"
#include "run_status.h"
#include "saved_state.h"

// Why a map iteration ended: the model's stop (Sim::MapStop), an error, the
// time limit or a stalled clock.
enum class MapEndCause { ModelStop, Error, TimeLimit, Stalled };

// The CoreTraits hooks a simulator need not name (see above).
template <class Sim>
struct CoreTraitsDefaults {
  static constexpr bool log_every_resize = false;
  static constexpr bool map_reset_restores_parameters = false;
  static constexpr bool blank_line_after_vel_error = false;
  static constexpr bool stall_guard = false;
  static auto& step_integrator(Sim& s) { return s.RKIntegrator; }
  static auto& search_integrator(Sim& s) { return s.RKIntegrator; }
  static void reset_integrator(Sim&) {}
  static void push_integrator(Sim&) {}
  static void controller(Sim&) {}
  static bool parameters_ok(Sim&, std::string&) { return true; }
};

template <class Sim, class Decl>
class HybridCore : public Decl {
 public:
  using StateList = typename Decl::StateList;
  using Count = typename Decl::Count;  // counters
  using Dim = Count;                   // constraint counts and system size
  using Decl::DOF;
  using Decl::MapDim;
  using Decl::NumStates;
  using Decl::ParamDim;
  using Decl::StateNames;

  HybridCore(const HybridCore&) = delete;
  HybridCore& operator=(const HybridCore&) = delete;

  // ---- stepping, events, map --------------------------------------------------------

  bool Step() {
    using T = typename Sim::CoreTraits;
    // time of the last frame record; survives resets and restores
    static double tcurr = 0.0;
    static double tlast = 0.0;
    if (Error) return false;
    VariablesPrev = Variables;
    ParametersPrev = Parameters;
    StatePrev = State;
    TimePrev = GetTime();
    auto& rk = T::step_integrator(self());
    const double dt = T::integrate(self(), rk, GetTime(), IntTimeStep, true);
    Clock() += dt;
    ProjectConstraints();
    if (rk.EventFlag)
      Message() << "Step: Integrator detected event after time " << rk.LastStep << std::endl;
    CurrentCondNum = self().ConditionNum();
    ++Counter;
    if (StateIsOk()) {
      Error = false;
    } else {
      Error = true;
      Message() << "Step: ******Error******: after integrate, project" << CurrentCondNum
                << std::endl;
    }
    Impact = false;
    StateAtEvents = State;
    self().EventsDo();
    StateChanged = (State != StateAtEvents);
    if (StateChanged) LastChangeCounter = Counter;
    T::controller(self());
    tcurr = GetTime();
    bool frame = false;
    if (tcurr - tlast > 0.5 * IntTimeStep) {
      tlast = tcurr;
      frame = FrameOutput && !Error;
    } else if (tlast - tcurr > IntTimeStep) {
      tlast = tcurr;
    }
    if (frame || Verbose) PrintState(frame_records_off() ? frame_sink() : StatesOut, ", ");
    if (!StateIsOk()) {
      Error = true;
      Message() << "Step: ******Error******: after events, controller" << std::endl;
      return false;
    }
    Error = false;
    return true;
  }

  // Event location by Newton steps in time: steps back (or on) by -f/fdot
  // until f is within tolerance; a failed search restores the state and the
  // clock.
  bool FindRoot(double (Sim::*f)(), double (Sim::*fdot)(), bool typeforce = false) {
    using T = typename Sim::CoreTraits;
    static const Count maxbacks = 30;
    static const double minslope = -0.5;
    static const double tolerance = 1e-10;
    static const double tolmin = 1e-18;
    static const double maxtimeguessmult = 1.5;
    static const double maxtimebackmult = 1.05;
    static double prevval = 1.0;
    static double currval = 1.0;
    static Count cnt = 0;
    static double slope = minslope;
    static double localtime = 0.0;
    static double tempstep = 0.0;
    static double storedstep = 0.0;
    static dcovector vtemp(2 * DOF);

    Sim& s = self();
    auto& rk = T::search_integrator(s);
    RootError = false;
    if (Verbose) Message() << "FindRoot(2 arg): begin" << std::endl;
    const double savedstep = rk.TimeStep;
    storedstep = IntTimeStep;
    vtemp = Variables;
    cnt = 0;
    currval = (s.*f)();
    localtime = 0.0;
    slope = minslope;
    while (-localtime <= maxtimeguessmult * storedstep && localtime <= 0.0 &&
           (slope < minslope || std::fabs(currval) > tolerance) && cnt < maxbacks &&
           std::fabs(currval) > tolmin) {
      tempstep = -currval / (s.*fdot)();
      // a step that is not a number counts as too large
      if (!(std::fabs(tempstep) <= maxtimeguessmult * storedstep)) {
        RootError = true;
        Message() << "FindRoot: ******Error******: proposed timestep too large,"
                  << " exiting with RootError=true: ratio=" << tempstep / storedstep
                  << std::endl;
        break;
      }
      if (tempstep > 0.0 && cnt == 0)
        Message() << "FindRoot: ******Error******: tempstep>0,"
                  << " currval=" << currval << " tempstep=" << tempstep
                  << " storedstep=" << storedstep << std::endl;
      if (Verbose)
        Message() << "FindRoot: " << cnt << " f=" << currval << " fdot=" << (s.*fdot)()
                  << " tau=" << tempstep << std::endl;
      tempstep = T::integrate(s, rk, GetTime(), tempstep, false);
      localtime += tempstep;
      Clock() += tempstep;
      prevval = currval;
      currval = (s.*f)();
      ++cnt;
      slope = (std::log10(std::fabs(currval)) - std::log10(std::fabs(prevval)) + slope) * 0.5;
    }
    if (cnt == maxbacks) {
      Message() << "FindRoot: ******Error******: Too many backsteps, f=" << (s.*f)()
                << std::endl;
      RootError = true;
    }
    if (-localtime >= maxtimebackmult * storedstep || localtime > 0.0) {
      Message() << "FindRoot: ******Error******: State=" << int(State)
                << ": typeforce=" << typeforce
                << ": root not bracketed by last time step: localtime=" << localtime
                << " storedstep=" << storedstep << std::endl;
      RootError = true;
    }
    if (Verbose) {
      Message() << "FindRoot(2 arg): final value:" << (s.*f)() << std::endl;
      Message() << "FindRoot(2 arg): end" << std::endl;
    }
    if (RootError) {
      PrintState(ErrorsOut, ", ");
      Message() << "FindRoot: ******Error******: RootError=true, restoring previous Variables"
                << std::endl;
      Variables = vtemp;
      Clock() -= localtime;
      PrintState(ErrorsOut, ", ");
    }
    rk.TimeStep = savedstep;
    Message() << "FindRoot: Done: cnt=" << cnt << " State=" << int(State)
              << " typeforce=" << typeforce << " localtime=" << localtime
              << " storedstep=" << storedstep << " slope=" << slope << " currval=" << currval
              << std::endl;
    PrintState(GuardRootsOut, ", ");
    return !RootError;
  }

  // Event location by bisection within the last step: goes back to the start
  // of the step and halves the bracket of the sign change of f (positive
  // before, negative after) to 1e-16 in time or 1e-12 in value, 55 passes at
  // most.
  bool FindRoot(double (Sim::*f)()) {
    using T = typename Sim::CoreTraits;
    Sim& s = self();
    auto& rk = T::search_integrator(s);
    const double tend = GetTime();
    double fb = (s.*f)();
    Variables = VariablesPrev;
    Parameters = ParametersPrev;
    ChangeState(StatePrev, true);
    Clock() = TimePrev;
    double fa = (s.*f)();
    double ta = 0.0;
    double tb = tend - TimePrev;
    double tlocal = 0.0;
    double flocal = fa;
    Count cnt = 0;
    if (!(fb < fa)) {
      Message() << "FindRoot_Bisection: ERROR: called with non-bracketed root" << std::endl;
      PlainMessage() << " cnt:" << cnt << " ta: " << ta << " tb: " << tb << " fa: " << fa
                     << " fb: " << fb << std::endl;
    }
    const bool degenerate =
        std::fabs(fa - fb) <= 1e-12 || tb <= 1e-16 || (fa < 0.0 && std::fabs(fa) < 1e-12);
    if (!degenerate) {
      do {
        const double d = ((ta - tlocal) + (tb - tlocal)) / 2.0;
        tlocal += T::integrate(s, rk, GetTime() + tlocal, d, false);
        flocal = (s.*f)();
        if (flocal < 0.0) {
          tb = tlocal;
          fb = flocal;
        } else if (flocal >= 0.0) {
          ta = tlocal;
          fa = flocal;
        }
        ++cnt;
      } while (!(std::fabs(fa - fb) <= 1e-12 || tb - ta <= 1e-16 || cnt >= 55));
    }
    const bool converged = cnt < 55 && std::fabs(flocal) <= 1e-8 && std::fabs(ta - tb) <= 1e-8;
    // the clock moves to the last point either way; a failure line still
    // carries the clock of the start of the step
    if (converged) {
      Clock() += tlocal;
      Message() << "FindRoot_Bisection: Done: cnt=" << cnt;
    } else {
      Message() << "FindRoot_Bisection: NonConv: cnt=" << cnt;
      ++RootNonConvCount;
      Clock() += tlocal;
    }
    LogOut << " State=" << int(State) << " flocal=" << flocal << " tlocal=" << tlocal
           << " ta-tb: " << ta - tb << " fa-fb: " << fa - fb << " ta: " << ta << " tb: " << tb
           << " fa: " << fa << " fb: " << fb << std::endl;
    return true;
  }

  // Positions: minimum-norm Gauss-Newton corrections, 20 at most, until the
  // error norm is within CstTolerance; speeds: one minimum-norm correction.
  void ProjectConstraints() {
    using T = typename Sim::CoreTraits;
    Sim& s = self();
    if (Verbose) Message() << "ProjectConstraints: begin" << std::endl;
    if (CurrentSysDim == DOF) {
      if (Verbose) Message() << "ProjectConstraints: end (no constraints active)" << std::endl;
      return;
    }
    dcovector& poscorr = T::pos_correction(s);
    dcovector& velcorr = T::vel_correction(s);
    PosProjections = 0;
    Count k = 0;
    if (CurrentPosCst > 0) {
      s.Get_CstErr_Pos();
      while (true) {
        if (k == 20) {
          Message() << "ProjectConstraints (pos): ******Error******: max iterations reached"
                    << std::endl;
          break;
        }
        if (nrm2(CstErr_Pos) <= CstTolerance) break;
        T::trace_pos(s, false, k, CstErr_Pos);
        s.Get_CstJac_Pos();
        poscorr = min_norm_correction(CstJac_Pos, CstErr_Pos);
        for (Dim i = 0; i < Dim(DOF); ++i) Variables(i) -= poscorr(i);
        s.Get_CstErr_Pos();
        T::trace_pos(s, true, k, CstErr_Pos);
        ++k;
        ++PosProjections;
        ++PosProjectionsTotal;
      }
    }
    VelProjections = 0;
    if (CurrentVelCst > 0) {
      s.Get_CstErr_Vel();
      if (nrm2(CstErr_Vel) > CstTolerance) {
        T::trace_vel(s, false, k, CstErr_Vel);
        s.Get_CstJac_Vel();
        velcorr = min_norm_correction(CstJac_Vel, CstErr_Vel);
        for (Dim i = 0; i < Dim(DOF); ++i) Variables(DOF + i) -= velcorr(i);
        ++VelProjectionsTotal;
        ++VelProjections;
        s.Get_CstErr_Vel();
        T::trace_vel(s, true, k, CstErr_Vel);
        if (nrm2(CstErr_Vel) > CstTolerance) {
          Message() << "ProjectConstraints: CstErr_Vel ERROR: ";
          for (long i = 0; i < CstErr_Vel.l; ++i) LogOut << " " << CstErr_Vel(i);
          LogOut << std::endl;
          if (T::blank_line_after_vel_error) LogOut << std::endl;
        }
      }
    }
    if (Verbose) Message() << "ProjectConstraints: end" << std::endl;
  }

  dcovector GetMapState() {
    dcovector result(MapState.l);
    for (long j = 0; j < MapState.l; ++j) result(j) = Variables(int(MapIndex(j)));
    return result;
  }

  // Reset, then write x at the mapped entries and project, until the
  // projection leaves them within CstTolerance of x (100 rounds at most).
  dcovector SetMapState(dcovector& x) {
    static const Count maxcnt = 100;
    static Count cnt = 0;
    static double diff = 0.0;
    static double bdiff = 0.0;
    Message() << "SetMapState Begin" << std::endl;
    if (MapState.l != x.l) {
      // Writing MapDim entries from x needs exactly MapDim of them.
      Message() << "SetMapState: wrong input vector length" << std::endl;
      return GetMapState();
    }
    Reset(false);
    Clock() = 0.0;
    bdiff = 0.0;
    cnt = 0;
    do {
      for (long j = 0; j < x.l; ++j) Variables(int(MapIndex(j))) = x(j);
      ProjectConstraints();
      MapState = GetMapState();
      // magnitude of the first entry of largest magnitude (BLAS idamax rule)
      diff = std::fabs(x(0) - MapState(0));
      for (long j = 1; j < x.l; ++j) {
        const double d = std::fabs(x(j) - MapState(j));
        if (d > diff) diff = d;
      }
      if (diff > bdiff) bdiff = diff;
      ++cnt;
    } while (diff > CstTolerance && cnt < maxcnt);
    if (cnt == maxcnt) {
      Message() << "SetMapState: max iterations reached while setting map state" << std::endl;
      PlainMessage() << "  with";
      for (long j = 0; j < x.l; ++j) LogOut << " " << x(j);
      LogOut << std::endl << std::endl;
    }
    Message() << "SetMapState cnt=" << cnt << " bdiff=" << bdiff << " diff=" << diff << " :End"
              << std::endl;
    return GetMapState();
  }

  // One map iteration (RunMap); the map state it reached.
  dcovector IterateMap() {
    RunMap();
    return GetMapState();
  }

  // An impact into state impacttype: the records before and after the
  // model's impact map (Sim::ImpactMap), then the check of the condition number.
  void DoImpact(StateList impacttype) {
    ++ImpactCounter;
    Impact = true;
    PrintState(PreImpactsOut, ", ");
    if (FrameOutput)
      Message() << "DoImpact: called with type '" << StateNames[impacttype] << "'" << std::endl;
    ChangeState(impacttype);
    self().ImpactMap(impacttype);
    CurrentCondNum = self().ConditionNum();
    PrintState(PostImpactsOut, ", ");
    if (!ConditionNum_IsOk()) {
      Message() << "Hybrid::DoImpact: Condition number bad:" << CurrentCondNum << std::endl;
      Error = true;
    }
  }

  // ---- state changes, stack, clock ----------------------------------------------------

  double GetTime() { return ClockIndex == -1 ? Time : Parameters(ClockIndex); }

  void ChangeState(StateList st, bool quiet = false) {
    if (!quiet || Verbose || Initializing)
      Message() << "ChangeState: from '" << StateNames[State] << "' to '" << StateNames[st]
                << "'" << std::endl;
    if (st == State && !Verbose && !Initializing) return;
    ResizeStorage(st);
    State = st;
  }

  void ResizeStorage(Dim st) {
    using T = typename Sim::CoreTraits;
    const bool report = Verbose || Initializing;
    if (report)
      Message() << "ResizeStorage: Resize begins " << CurrentPosCst << ", " << CurrentVelCst
                << ", " << CurrentAccCst << ", " << CurrentSysDim << std::endl;
    // Resized members are zeroed: the model code refills them, but records and
    // readers of LHS_IMP may see them first.
    // One level of constraints: its errors, its last correction and its Jacobian.
    auto level = [](Dim count, Dim& current, dcovector& err, dcovector& correction,
                    dgematrix& jac) {
      if (count == current) return;
      current = count;
      err.resize(current);
      err.zero();
      correction.resize(DOF);
      correction.zero();
      jac.resize(current, DOF);
      jac.zero();
    };
    level(StatePosDOCs[st], CurrentPosCst, CstErr_Pos, T::pos_correction(self()), CstJac_Pos);
    level(StateVelDOCs[st], CurrentVelCst, CstErr_Vel, T::vel_correction(self()), CstJac_Vel);
    if (StateAccDOCs[st] != CurrentAccCst) {
      CurrentAccCst = StateAccDOCs[st];
      CurrentSysDim = DOF + CurrentAccCst;
      MAT.resize(CurrentSysDim, CurrentSysDim);
      MAT.zero();
      MATTemp.resize(CurrentSysDim, CurrentSysDim);
      MATTemp.zero();
      for (dcovector* v : {&LHS_EOM, &LHS_IMP, &RHS}) {
        v->resize(CurrentSysDim);
        v->zero();
      }
    }
    if (report || T::log_every_resize)
      Message() << "ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) "
                << CurrentPosCst << ", " << CurrentVelCst << ", " << CurrentAccCst << ", "
                << CurrentSysDim << std::endl;
  }

  // At most ten entries: an eleventh push ends the run with status 1, the
  // streams flushed and the final state not saved.
  void PushState() {
    using T = typename Sim::CoreTraits;
    if (VariablesStack.size() > 9) {
      Message() << "PushState: ERROR - stack overflow" << std::endl;
      std::cerr << "Hybrid: state stack overflow; the final state is not saved" << std::endl;
      FlushAll();
      std::exit(1);
    }
    VariablesStack.push_back(Variables);
    ParametersStack.push_back(Parameters);
    StateStack.push_back(State);
    ErrorStack.push_back(Error);
    TimeStack.push_back(GetTime());
    T::push_integrator(self());
    Message() << "PushState: stack size " << VariablesStack.size() << std::endl;
  }

  // ---- files and records ------------------------------------------------------------------

  bool WriteData(dcovector& v, const std::string& outfile, const std::string& keyfile) {
    return write_saved_state(v, outfile, keyfile, InitIn, DataOut,
                             [this](const std::string& m) { Message() << m << std::endl; });
  }

  // Variables to vars_out and Parameters to pars_out, both files or neither
  // (save_simulator_state).
  bool SaveState(const std::string& vars_out, const std::string& pars_out) {
    return save_simulator_state(*this, vars_out, pars_out,
                                [this](const std::string& m) { Message() << m << std::endl; });
  }

  // Variables, the model's coordinates, then the rest of the record.
  void PrintState(std::ostream& outstream, std::string sep) {
    if (NoPrint) return;
    if (Verbose) Message() << "PrintState begin" << std::endl;
    for (long i = 0; i < Variables.l; ++i) outstream << Variables(i) << sep;
    self().PrintModelCoords(outstream, sep);
    PrintRest(outstream, sep);
    if (Verbose) Message() << "PrintState end" << std::endl;
  }

  // Parameters, the model's columns, then the runtime's.
  void PrintRest(std::ostream& outstream, std::string sep) {
    using T = typename Sim::CoreTraits;
    if (Verbose) Message() << "PrintRest begin" << std::endl;
    for (long j = 0; j < Parameters.l; ++j) outstream << Parameters(j) << sep;
    self().PrintModelColumns(outstream, sep);
    const auto& rk = T::step_integrator(self());
    outstream << int(State) << sep << int(Impact) << sep << Counter << sep << PosProjections
              << sep << VelProjections << sep << Time << sep << GetTime() - MapTime << sep
              << MapCounter << sep << ImpactCounter << sep << CurrentCondNum << sep
              << rk.IntegrationError << sep << std::log10(std::fabs(rk.IntegrationError))
              << sep << rk.TimeStep << sep << rk.FailCounter << sep << rk.StepCounter << sep
              << rk.SingCounter << sep << std::endl;
    if (Verbose) Message() << "PrintRest end" << std::endl;
  }

  // ---- data members -------------------------------------------------------------------------
  std::string VariablesInitFile;   // saved state: first source of VariablesInit, target at exit
  std::string ParametersInitFile;  // saved parameters
  std::string VariablesKeyFile;    // initial state; fallback and the entry names of every save
  std::string ParametersKeyFile;   // initial parameters and their names
  std::string VariablesLastFile;   // copy of the start state
  std::string ParametersLastFile;  // copy of the start parameters

  bool FrameOutput;   // periodic records to hyb_states.txt, impact log line
  bool NoPrint;       // suppresses state records
  bool Verbose;       // diagnostic log lines
  bool Impact;        // an impact happened in the last event handling
  bool MapOk;         // the last map iteration passed its checks
  bool StateChanged;  // the discrete state changed in the last event handling
  bool Error;         // the simulation failed; Step refuses to run
  bool RootError;     // the last Newton event location failed
  bool Initializing;  // true while the constructor runs

  Count Counter;            // steps since the last reset
  Count LastChangeCounter;  // Counter at the last change of state in a step
  Count ImpactCounter;      // impacts since construction
  Count MapCounter;         // map iterations since construction
  int RootNonConvCount;     // bisection locations that did not converge
  int PosProjections;       // position passes of the last projection
  int PosProjectionsTotal;  // position passes since construction
  int VelProjections;       // velocity corrections of the last projection
  int VelProjectionsTotal;  // velocity corrections since construction

  Dim StatePosDOCs[NumStates];  // position constraints per state
  Dim StateVelDOCs[NumStates];  // velocity-level constraints per state
  Dim StateAccDOCs[NumStates];  // multipliers per state; sizes the constrained system

  StateList State;          // current discrete state
  StateList State_Init;     // state entered by a reset
  StateList StateAtEvents;  // State when the last event handling began
  StateList StatePrev;      // State at the start of the last Step

  double IntTimeStep;     // interval of one Step
  double Time;            // built-in clock
  double TimePrev;        // clock at the start of the last Step
  double MapTime;         // clock at the end of the last map iteration
  double CstTolerance;    // norm bound of projection and map-state setting
  double IntTolerance;    // error bound of the integrators
  int ClockIndex;         // -1: Time is the clock; else Parameters(ClockIndex)
  double CurrentCondNum;  // condition number of MAT after the last Step/impact
  double MaxCondNum;      // largest condition number Step accepts

  Dim CurrentPosCst;  // position constraints of the current state
  Dim CurrentVelCst;  // velocity-level constraints of the current state
  Dim CurrentAccCst;  // multipliers of the current state
  Dim CurrentSysDim;  // DOF + CurrentAccCst

  dcovector Variables;       // coordinates then speeds, 2 DOF
  dcovector VariablesInit;   // initial state, 2 DOF
  dcovector VariablesTemp;   // output of evaluations at Variables, 2 DOF
  dcovector VariablesPrev;   // Variables at the start of the last Step, 2 DOF
  dcovector Parameters;      // model parameters, ParamDim
  dcovector ParametersInit;  // initial parameters, ParamDim
  dcovector ParametersPrev;  // Parameters at the start of the last Step, ParamDim
  dcovector MapState;        // map state of the last SetMapState, MapDim
  dcovector MapIndex;        // index into Variables per map entry, MapDim
  dcovector CoordRates;      // time derivatives of the coordinates, DOF
  dcovector CstErr_Pos;      // position-constraint errors, CurrentPosCst
  dgematrix CstJac_Pos;      // their Jacobian, CurrentPosCst x DOF
  dcovector CstErr_Vel;      // velocity-constraint errors, CurrentVelCst
  dgematrix CstJac_Vel;      // their Jacobian in the speeds, CurrentVelCst x DOF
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

  std::ofstream LogOut;              // files_out/hyb.log
  std::ofstream StatesOut;           // files_out/hyb_states.txt
  std::ofstream PreImpactsOut;       // files_out/hyb_preimpacts.txt
  std::ofstream PostImpactsOut;      // files_out/hyb_postimpacts.txt
  std::ofstream GuardRootsOut;       // files_out/hyb_guardroots.txt
  std::ofstream MapsOut;             // files_out/hyb_maps.txt
  std::ofstream ErrorsOut;           // files_out/hyb_errors.txt
  std::ifstream InitIn;              // init files and key files
  std::ofstream DataOut;             // saved-state files
  run_status::output_files Outputs;  // the seven outputs above, checked at close

 protected:
  // Every member at its starting value. The vectors and matrices start
  // zeroed (the matrix layer's storage is value-initialised), the
  // constraint-sized ones at the counts of no state (11, 21, 21), so that the
  // first ChangeState sizes everything; a multiplier count the model does not
  // set is caught by Start.
  HybridCore(bool frameoutput, double inttimestep, double inttolerance)
      : FrameOutput(frameoutput),
        NoPrint(false),
        Verbose(false),
        Impact(true),
        MapOk(false),
        StateChanged(false),
        Error(false),
        RootError(false),
        Initializing(true),
        Counter(0),
        LastChangeCounter(0),
        ImpactCounter(0),
        MapCounter(0),
        RootNonConvCount(0),
        PosProjections(0),
        PosProjectionsTotal(0),
        VelProjections(0),
        VelProjectionsTotal(0),
        State(StateList(0)),
        State_Init(StateList(0)),
        StateAtEvents(StateList(0)),
        StatePrev(StateList(0)),
        IntTimeStep(inttimestep),
        Time(0.0),
        TimePrev(0.0),
        MapTime(0.0),
        CstTolerance(1e-12),
        IntTolerance(inttolerance),
        ClockIndex(-1),
        CurrentCondNum(1.0),
        MaxCondNum(1e8),
        CurrentPosCst(11),
        CurrentVelCst(21),
        CurrentAccCst(21),
        CurrentSysDim(DOF + 21),
        Variables(2 * DOF),
        VariablesInit(2 * DOF),
        VariablesTemp(2 * DOF),
        VariablesPrev(2 * DOF),
        Parameters(ParamDim),
        ParametersInit(ParamDim),
        ParametersPrev(ParamDim),
        MapState(MapDim),
        MapIndex(MapDim),
        CoordRates(DOF),
        CstErr_Pos(11),
        CstJac_Pos(11, DOF),
        CstErr_Vel(21),
        CstJac_Vel(21, DOF),
        MAT(DOF + 21, DOF + 21),
        MATTemp(DOF + 21, DOF + 21),
        LHS_EOM(DOF + 21),
        LHS_IMP(DOF + 21),
        RHS(DOF + 21) {
    for (Dim k = 0; k < Dim(NumStates); ++k) {
      StatePosDOCs[k] = StateVelDOCs[k] = 0;
      StateAccDOCs[k] = kUnsetCount;
    }
  }

  // The final state saved as the next run's start, the closing log lines,
  // then the outputs closed and checked.
  ~HybridCore() {
    SaveState(VariablesInitFile, ParametersInitFile);
    Message() << "Constraint Projections: Pos:" << PosProjectionsTotal
              << " Vel:" << VelProjectionsTotal << std::endl;
    if (Error) LogOut << "***************Error occurred*********************" << std::endl;
    Message() << "Error count: " << RootNonConvCount << std::endl;
    Outputs.close_all();
  }

  // From the state tables to the end of construction: the outputs, the check
  // of the tables, the init files, the model's parameter check, the map
  // indices, the reset, the first push and the copies of the start. An init
  // file edited after the saved state that is read instead is pointed out on
  // standard error.
  void Start() {
    using T = typename Sim::CoreTraits;
    OpenOutputs();
    for (Dim k = 0; k < Dim(NumStates); ++k) {
      if (StateAccDOCs[k] == kUnsetCount || size_t(k) >= StateNames.size()) {
        std::ostringstream msg;
        msg << "Hybrid: the model's vars_assign.c leaves state " << k
            << " without a name or without a multiplier count";
        Fatal(msg.str());
      }
    }
    VariablesInitFile = "files_init/Hyb_Variables.init";
    ParametersInitFile = "files_init/Hyb_Parameters.init";
    VariablesKeyFile = "files_init/vars.init";
    ParametersKeyFile = "files_init/pars.init";
    VariablesLastFile = "files_init/Hyb_Variables.last";
    ParametersLastFile = "files_init/Hyb_Parameters.last";
    State = StateAtEvents = StatePrev = StateList(0);

    ReadInit(VariablesInit, VariablesInitFile, VariablesKeyFile);
    const std::string parsource = ReadInit(ParametersInit, ParametersInitFile, ParametersKeyFile);
    warn_edited_init_files(*this);
    {
      std::string why;
      if (!T::parameters_ok(self(), why)) Fatal("Hybrid: " + parsource + ": " + why);
    }
    const std::string mapfile = "files_init/mapindex.init";
    ReadInit(MapIndex, mapfile, "");
    {
      const std::string refusal = map_index_refusal(MapIndex, 2 * DOF, mapfile);
      if (!refusal.empty()) Fatal(refusal);
    }

    Reset(true);
    Clock() = 0.0;
    PushState();
    if (!start_copies_off()) SaveState(VariablesLastFile, ParametersLastFile);
    Message() << " DOF= " << DOF << " CurrentSysDim=" << CurrentSysDim << std::endl;
    Initializing = false;
  }

  // ---- log lines and exits ------------------------------------------------------------

  std::ostream& Message() {
    LogOut << Counter << ":" << GetTime() << Sim::CoreTraits::log_prefix;
    return LogOut;
  }
  std::ostream& PlainMessage() {
    LogOut << Counter << ":" << GetTime() << Sim::CoreTraits::log_prefix_plain;
    return LogOut;
  }

  void FlushAll() {
    for (std::ofstream* o : {&LogOut, &StatesOut, &PreImpactsOut, &PostImpactsOut,
                             &GuardRootsOut, &MapsOut, &ErrorsOut})
      o->flush();
    std::cout.flush();
    std::cerr.flush();
  }

  [[noreturn]] void Fatal(const std::string& message) {
    std::cerr << message << std::endl;
    if (LogOut.is_open()) LogOut << message << std::endl;
    FlushAll();
    std::exit(1);
  }

  double& Clock() { return ClockIndex == -1 ? Time : Parameters(ClockIndex); }

  // ---- resets -----------------------------------------------------------------------------

  // The full reset (of construction): the initial state and parameters, the
  // map state set again from them, then projected. The reduced one (inside
  // SetMapState) projects nothing and restores the parameters only when the
  // simulator's does.
  void Reset(bool full) {
    using T = typename Sim::CoreTraits;
    Message() << "Reset: begin" << std::endl;
    Error = false;
    Counter = 0;
    ChangeState(State_Init);
    if (full || T::map_reset_restores_parameters) Parameters = ParametersInit;
    Variables = VariablesInit;
    if (full) {
      dcovector mapstate = GetMapState();
      SetMapState(mapstate);
      ProjectConstraints();
    }
    T::reset_integrator(self());
    Message() << "Reset: end" << std::endl;
  }

  // ---- checks -------------------------------------------------------------------------------

  bool Variables_AreOk() {
    for (long i = 0; i < Variables.l; ++i) {
      if (!std::isfinite(Variables(i))) {
        Message() << "Variables_AreOk: ******Error******: bad state variables" << std::endl;
        return false;
      }
    }
    return true;
  }

  // A state change in the step excuses a bad condition number.
  bool ConditionNum_IsOk() {
    if (StateChanged) return true;
    if (std::isfinite(CurrentCondNum) && CurrentCondNum <= MaxCondNum) return true;
    Message() << "ConditionNum_IsOk: ******Error******: bad condition number:" << CurrentCondNum
              << std::endl;
    return false;
  }

  bool StateIsOk() { return Variables_AreOk() && ConditionNum_IsOk(); }

  // ---- map iteration ----------------------------------------------------------------------------

  // Steps until the model's stop (Sim::MapStop), 20 time units or an error.
  // With the stall guard, an iteration whose clock stalls (events located at
  // one instant over and over, as a foot chattering at a grazing contact)
  // would never reach the time limit: when maxstill steps in a row have not
  // carried the clock a five-hundredth of an interval beyond where that run of
  // steps began, the iteration fails with Error set. The margin is small: a
  // foot that comes to rest through many small bounces carries the clock on
  // by microseconds a step and must not be cut.
  void RunMap() {
    using T = typename Sim::CoreTraits;
    static const Count maxstill = 100;
    Sim& s = self();
    const double tmax = GetTime() + 20.0;
    const double progress = 0.002 * IntTimeStep;
    double mark = GetTime();  // the clock when the current run of steps began
    Count still = 0;          // steps since then
    MapOk = false;
    while (true) {
      s.Step();
      if (Error) {
        s.MapEnded(MapEndCause::Error);
        break;
      }
      if (GetTime() >= tmax) {
        s.MapEnded(MapEndCause::TimeLimit);
        break;
      }
      if (s.MapStop()) {
        s.MapEnded(MapEndCause::ModelStop);
        break;
      }
      if (!T::stall_guard) continue;
      if (GetTime() - mark >= progress) {
        mark = GetTime();
        still = 0;
      } else if (++still == maxstill) {
        Message() << "IterateMap: ******Error******: no progress in time: " << maxstill
                  << " steps left the clock below " << mark + progress << std::endl;
        Error = true;
        s.MapEnded(MapEndCause::Stalled);
        break;
      }
    }
    bool ok = true;
    if (GetTime() >= tmax) {
      Message() << "IterateMap: max time elapsed before desired state occured" << std::endl;
      ok = false;
    }
    if (State != State_Init) {
      Message() << "IterateMap: did not return to initial state" << std::endl;
      ok = false;
    }
    if (Error) {
      Message() << "IterateMap: ******Error****** detected: exited" << std::endl;
      ok = false;
    }
    ++MapCounter;
    MapOk = ok;
    MapTime = GetTime();
    PrintState(MapsOut, ", ");
  }

 private:
  // marks a multiplier count the model did not set
  static constexpr Dim kUnsetCount = Dim(-1);

  Sim& self() { return static_cast<Sim&>(*this); }

  // The seven outputs under files_out/, fixed notation with 16 decimals, and
  // the clock line. One that does not open is reported and recorded for the
  // run's exit status; the run goes on.
  void OpenOutputs() {
    const char* const names[7] = {"hyb.log",          "hyb_states.txt",    "hyb_preimpacts.txt",
                                  "hyb_postimpacts.txt", "hyb_guardroots.txt", "hyb_maps.txt",
                                  "hyb_errors.txt"};
    std::ofstream* const streams[7] = {&LogOut,         &StatesOut,     &PreImpactsOut,
                                       &PostImpactsOut, &GuardRootsOut, &MapsOut,
                                       &ErrorsOut};
    for (int k = 0; k < 7; ++k) {
      hybrid_io::use_fixed_num_put(*streams[k]);
      Outputs.open(*streams[k], std::string("files_out/") + names[k], names[k]);
      streams[k]->setf(std::ios::fixed, std::ios::floatfield);
      streams[k]->precision(16);
    }
    LogOut << (ClockIndex == -1 ? "Hybrid: using builtin clock" : "Hybrid: using parameter clock")
           << std::endl;
  }

  // Reads v from primary, else from fallback (none when empty); a file that is
  // missing or too short ends the run before anything is simulated.
  // Returns the name of the file read.
  std::string ReadInit(dcovector& v, const std::string& primary, const std::string& fallback) {
    std::string source, refusal;
    if (!read_init_file(InitIn, LogOut, v, primary, fallback, source, refusal)) Fatal(refusal);
    return source;
  }
};

#endif  // HYBRID_CORE_H
