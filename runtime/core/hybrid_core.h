// The model-independent algorithms of a simulator class Sim (velkor's and
// pontrel's Hybrid, quastel's Hybrid): opening the outputs, reading the init
// files, resets, state changes and storage, the state stack, the step, both
// event locations, the map state and the map iteration, constraint
// projection, the checks, the tail of the state record and the exits.
//
// What the simulators do differently is named in Sim::CoreTraits:
//   Count, Dim             types of the step/impact/map counters and of the
//                          constraint counts (unsigned or int)
//   log_prefix             text after "Counter:clock" of a routine's log line
//   log_prefix_plain       the same for lines that carry no routine name
//   log_every_resize       ResizeStorage reports its result on every call,
//                          not only when Verbose or Initializing
//   map_reset_restores_parameters
//                          the reset inside SetMapState restores the
//                          parameters too
//   blank_line_after_vel_error
//                          an empty line follows a velocity projection that
//                          stayed outside the tolerance
//   stall_guard            a map iteration whose clock stalls fails
//   integrate(s, rk, t, dt, eventstop)
//                          one call of integrator rk on s.Variables (the
//                          matrix layer, or its plain array in place)
//   step_integrator(s), search_integrator(s)
//                          the integrator of Step, and the one of both event
//                          searches
//   reset_integrator(s), push_integrator(s)
//                          what a reset and PushState do to the integrators
//   controller(s)          run after the events of a step
//   parameters_ok(s, why)  the model's check of the parameters read
//   pos_correction(s), vel_correction(s)
//                          the correction vectors of the projection
//   trace_pos(s, post, k, err), trace_vel(s, post, k, err)
//                          the projection's trace lines
// Besides the model's own members (EventsDo, the constraint errors and
// Jacobians, ConditionNum) the core calls these members of Sim:
//   MapStop()              the model's end of a map iteration (true ends it)
//   MapEnded(cause)        told why an iteration ended otherwise
//   PrintModelCoords(out, sep), PrintModelColumns(out, sep)
//                          the model's parts of the state record
// and its member Outputs (run_status::output_files), through which the seven
// outputs are opened and, at shutdown, checked.
// Sim declares HybridCore<Sim> a friend; its members forward to the core.
#ifndef HYBRID_CORE_H
#define HYBRID_CORE_H

#include <cmath>
#include <cstdlib>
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

// Why a map iteration ended, as the core sees it.
enum class MapEndCause { Error, TimeLimit, Stalled };

template <class Sim>
struct HybridCore {
  using T = typename Sim::CoreTraits;
  using Count = typename T::Count;
  using Dim = typename T::Dim;
  using StateList = typename Sim::StateList;

  // ---- log lines and exits -------------------------------------------------------

  static std::ostream& Log(Sim& s) {
    s.LogOut << s.Counter << ":" << s.GetTime() << T::log_prefix;
    return s.LogOut;
  }
  static std::ostream& LogPlain(Sim& s) {
    s.LogOut << s.Counter << ":" << s.GetTime() << T::log_prefix_plain;
    return s.LogOut;
  }

  static void FlushAll(Sim& s) {
    for (std::ofstream* o : {&s.LogOut, &s.StatesOut, &s.PreImpactsOut, &s.PostImpactsOut,
                             &s.GuardRootsOut, &s.MapsOut, &s.ErrorsOut})
      o->flush();
    std::cout.flush();
    std::cerr.flush();
  }

  [[noreturn]] static void Fatal(Sim& s, const std::string& message) {
    std::cerr << message << std::endl;
    if (s.LogOut.is_open()) s.LogOut << message << std::endl;
    FlushAll(s);
    std::exit(1);
  }

  // ---- construction and shutdown ----------------------------------------------------

  // The seven outputs under files_out/, fixed notation with 16 decimals, and
  // the clock line. One that does not open is reported and recorded for the
  // run's exit status; the run goes on.
  static void OpenOutputs(Sim& s) {
    const char* const names[7] = {"hyb.log",          "hyb_states.txt",    "hyb_preimpacts.txt",
                                  "hyb_postimpacts.txt", "hyb_guardroots.txt", "hyb_maps.txt",
                                  "hyb_errors.txt"};
    std::ofstream* const streams[7] = {&s.LogOut,        &s.StatesOut, &s.PreImpactsOut,
                                       &s.PostImpactsOut, &s.GuardRootsOut, &s.MapsOut,
                                       &s.ErrorsOut};
    for (int k = 0; k < 7; ++k) {
      hybrid_io::use_fixed_num_put(*streams[k]);
      s.Outputs.open(*streams[k], std::string("files_out/") + names[k], names[k]);
      streams[k]->setf(std::ios::fixed, std::ios::floatfield);
      streams[k]->precision(16);
    }
    s.LogOut << (s.ClockIndex == -1 ? "Hybrid: using builtin clock"
                                    : "Hybrid: using parameter clock")
             << std::endl;
  }

  // Reads v from primary, else from fallback (none when empty); a file that is
  // missing or too short ends the run before anything is simulated.
  // Returns the name of the file read.
  static std::string ReadInit(Sim& s, dcovector& v, const std::string& primary,
                              const std::string& fallback) {
    std::string source, refusal;
    if (!read_init_file(s.InitIn, s.LogOut, v, primary, fallback, source, refusal))
      Fatal(s, refusal);
    return source;
  }

  // From the file names to the end of construction: the init files, the
  // model's parameter check, the map indices, the reset, the first push and
  // the copies of the start. An init file edited after the saved state that
  // is read instead is pointed out on standard error.
  static void Start(Sim& s) {
    s.VariablesInitFile = "files_init/Hyb_Variables.init";
    s.ParametersInitFile = "files_init/Hyb_Parameters.init";
    s.VariablesKeyFile = "files_init/vars.init";
    s.ParametersKeyFile = "files_init/pars.init";
    s.VariablesLastFile = "files_init/Hyb_Variables.last";
    s.ParametersLastFile = "files_init/Hyb_Parameters.last";
    s.State = s.StateAtEvents = s.StatePrev = StateList(0);

    ReadInit(s, s.VariablesInit, s.VariablesInitFile, s.VariablesKeyFile);
    const std::string parsource =
        ReadInit(s, s.ParametersInit, s.ParametersInitFile, s.ParametersKeyFile);
    warn_edited_init_files(s);
    {
      std::string why;
      if (!T::parameters_ok(s, why)) Fatal(s, "Hybrid: " + parsource + ": " + why);
    }
    const std::string mapfile = "files_init/mapindex.init";
    ReadInit(s, s.MapIndex, mapfile, "");
    {
      const std::string refusal = map_index_refusal(s.MapIndex, 2 * Sim::DOF, mapfile);
      if (!refusal.empty()) Fatal(s, refusal);
    }

    Reset(s);
    s.Clock() = 0.0;
    PushState(s);
    if (!start_copies_off()) SaveState(s, s.VariablesLastFile, s.ParametersLastFile);
    Log(s) << " DOF= " << Sim::DOF << " CurrentSysDim=" << s.CurrentSysDim << std::endl;
    s.Initializing = false;
  }

  // The final state saved as the next run's start, the closing log lines,
  // then the outputs closed and checked.
  static void Shutdown(Sim& s) {
    SaveState(s, s.VariablesInitFile, s.ParametersInitFile);
    Log(s) << "Constraint Projections: Pos:" << s.PosProjectionsTotal
           << " Vel:" << s.VelProjectionsTotal << std::endl;
    if (s.Error) s.LogOut << "***************Error occurred*********************" << std::endl;
    Log(s) << "Error count: " << s.RootNonConvCount << std::endl;
    s.Outputs.close_all();
  }

  static bool WriteData(Sim& s, dcovector& v, const std::string& outfile,
                        const std::string& keyfile) {
    return write_saved_state(v, outfile, keyfile, s.InitIn, s.DataOut,
                             [&s](const std::string& m) { Log(s) << m << std::endl; });
  }

  // Variables to vars_out and Parameters to pars_out, both files or neither
  // (save_simulator_state).
  static bool SaveState(Sim& s, const std::string& vars_out, const std::string& pars_out) {
    return save_simulator_state(s, vars_out, pars_out,
                                [&s](const std::string& m) { Log(s) << m << std::endl; });
  }

  // ---- resets -----------------------------------------------------------------------

  static void Reset(Sim& s) {
    Log(s) << "Reset: begin" << std::endl;
    s.Error = false;
    s.Counter = 0;
    ChangeState(s, s.State_Init);
    s.Parameters = s.ParametersInit;
    s.Variables = s.VariablesInit;
    dcovector mapstate = GetMapState(s);
    SetMapState(s, mapstate);
    ProjectConstraints(s);
    T::reset_integrator(s);
    Log(s) << "Reset: end" << std::endl;
  }

  // The reset inside SetMapState: nothing is projected.
  static void ReducedReset(Sim& s) {
    Log(s) << "Reset: begin" << std::endl;
    s.Error = false;
    s.Counter = 0;
    ChangeState(s, s.State_Init);
    if (T::map_reset_restores_parameters) s.Parameters = s.ParametersInit;
    s.Variables = s.VariablesInit;
    T::reset_integrator(s);
    Log(s) << "Reset: end" << std::endl;
  }

  // ---- state changes ------------------------------------------------------------------

  static void ChangeState(Sim& s, StateList st, bool quiet = false) {
    if (!quiet || s.Verbose || s.Initializing)
      Log(s) << "ChangeState: from '" << s.StateNames[s.State] << "' to '" << s.StateNames[st]
             << "'" << std::endl;
    if (st == s.State && !s.Verbose && !s.Initializing) return;
    ResizeStorage(s, st);
    s.State = st;
  }

  static void ResizeStorage(Sim& s, int st) {
    const bool report = s.Verbose || s.Initializing;
    if (report)
      Log(s) << "ResizeStorage: Resize begins " << s.CurrentPosCst << ", " << s.CurrentVelCst
             << ", " << s.CurrentAccCst << ", " << s.CurrentSysDim << std::endl;
    // Resized members are zeroed: the model code refills them, but records and
    // readers of LHS_IMP may see them first.
    // One level of constraints: its errors, its last correction and its Jacobian.
    auto level = [](Dim count, Dim& current, dcovector& err, dcovector& correction,
                    dgematrix& jac) {
      if (count == current) return;
      current = count;
      err.resize(current);
      err.zero();
      correction.resize(Sim::DOF);
      correction.zero();
      jac.resize(current, Sim::DOF);
      jac.zero();
    };
    level(s.StatePosDOCs[st], s.CurrentPosCst, s.CstErr_Pos, T::pos_correction(s), s.CstJac_Pos);
    level(s.StateVelDOCs[st], s.CurrentVelCst, s.CstErr_Vel, T::vel_correction(s), s.CstJac_Vel);
    if (s.StateAccDOCs[st] != s.CurrentAccCst) {
      s.CurrentAccCst = s.StateAccDOCs[st];
      s.CurrentSysDim = Sim::DOF + s.CurrentAccCst;
      s.MAT.resize(s.CurrentSysDim, s.CurrentSysDim);
      s.MAT.zero();
      s.MATTemp.resize(s.CurrentSysDim, s.CurrentSysDim);
      s.MATTemp.zero();
      for (dcovector* v : {&s.LHS_EOM, &s.LHS_IMP, &s.RHS}) {
        v->resize(s.CurrentSysDim);
        v->zero();
      }
    }
    if (report || T::log_every_resize)
      Log(s) << "ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) "
             << s.CurrentPosCst << ", " << s.CurrentVelCst << ", " << s.CurrentAccCst << ", "
             << s.CurrentSysDim << std::endl;
  }

  // ---- state stack ----------------------------------------------------------------------

  // At most ten entries: an eleventh push ends the run with status 1, the
  // streams flushed and the final state not saved.
  static void PushState(Sim& s) {
    if (s.VariablesStack.size() > 9) {
      Log(s) << "PushState: ERROR - stack overflow" << std::endl;
      std::cerr << "Hybrid: state stack overflow; the final state is not saved" << std::endl;
      FlushAll(s);
      std::exit(1);
    }
    s.VariablesStack.push_back(s.Variables);
    s.ParametersStack.push_back(s.Parameters);
    s.StateStack.push_back(s.State);
    s.ErrorStack.push_back(s.Error);
    s.TimeStack.push_back(s.GetTime());
    T::push_integrator(s);
    Log(s) << "PushState: stack size " << s.VariablesStack.size() << std::endl;
  }

  // ---- checks -------------------------------------------------------------------------------

  static bool Variables_AreOk(Sim& s) {
    for (long i = 0; i < s.Variables.l; ++i) {
      if (!std::isfinite(s.Variables(i))) {
        Log(s) << "Variables_AreOk: ******Error******: bad state variables" << std::endl;
        return false;
      }
    }
    return true;
  }

  // A state change in the step excuses a bad condition number.
  static bool ConditionNum_IsOk(Sim& s) {
    if (s.StateChanged) return true;
    if (std::isfinite(s.CurrentCondNum) && s.CurrentCondNum <= s.MaxCondNum) return true;
    Log(s) << "ConditionNum_IsOk: ******Error******: bad condition number:" << s.CurrentCondNum
           << std::endl;
    return false;
  }

  static bool StateIsOk(Sim& s) { return Variables_AreOk(s) && ConditionNum_IsOk(s); }

  // ---- simulation step ------------------------------------------------------------------------

  static bool Step(Sim& s) {
    // time of the last frame record; survives resets and restores
    static double tcurr = 0.0;
    static double tlast = 0.0;
    if (s.Error) return false;
    s.VariablesPrev = s.Variables;
    s.ParametersPrev = s.Parameters;
    s.StatePrev = s.State;
    s.TimePrev = s.GetTime();
    auto& rk = T::step_integrator(s);
    const double dt = T::integrate(s, rk, s.GetTime(), s.IntTimeStep, true);
    s.Clock() += dt;
    ProjectConstraints(s);
    if (rk.EventFlag)
      Log(s) << "Step: Integrator detected event after time " << rk.LastStep << std::endl;
    s.CurrentCondNum = s.ConditionNum();
    ++s.Counter;
    if (StateIsOk(s)) {
      s.Error = false;
    } else {
      s.Error = true;
      Log(s) << "Step: ******Error******: after integrate, project" << s.CurrentCondNum
             << std::endl;
    }
    s.Impact = false;
    s.StateAtEvents = s.State;
    s.EventsDo();
    s.StateChanged = (s.State != s.StateAtEvents);
    if (s.StateChanged) s.LastChangeCounter = s.Counter;
    T::controller(s);
    tcurr = s.GetTime();
    bool frame = false;
    if (tcurr - tlast > 0.5 * s.IntTimeStep) {
      tlast = tcurr;
      frame = s.FrameOutput && !s.Error;
    } else if (tlast - tcurr > s.IntTimeStep) {
      tlast = tcurr;
    }
    if (frame || s.Verbose) PrintState(s, frame_records_off() ? frame_sink() : s.StatesOut, ", ");
    if (!StateIsOk(s)) {
      s.Error = true;
      Log(s) << "Step: ******Error******: after events, controller" << std::endl;
      return false;
    }
    s.Error = false;
    return true;
  }

  // ---- event location by Newton steps in time -----------------------------------------------

  // Steps back (or on) in time by -f/fdot until f is within tolerance; a
  // failed search restores the state and the clock.
  static bool FindRootNewton(Sim& s, double (Sim::*f)(), double (Sim::*fdot)(), bool typeforce) {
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
    static dcovector vtemp(2 * Sim::DOF);

    auto& rk = T::search_integrator(s);
    s.RootError = false;
    if (s.Verbose) Log(s) << "FindRoot(2 arg): begin" << std::endl;
    const double savedstep = rk.TimeStep;
    storedstep = s.IntTimeStep;
    vtemp = s.Variables;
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
        s.RootError = true;
        Log(s) << "FindRoot: ******Error******: proposed timestep too large,"
               << " exiting with RootError=true: ratio=" << tempstep / storedstep << std::endl;
        break;
      }
      if (tempstep > 0.0 && cnt == 0)
        Log(s) << "FindRoot: ******Error******: tempstep>0,"
               << " currval=" << currval << " tempstep=" << tempstep
               << " storedstep=" << storedstep << std::endl;
      if (s.Verbose)
        Log(s) << "FindRoot: " << cnt << " f=" << currval << " fdot=" << (s.*fdot)()
               << " tau=" << tempstep << std::endl;
      tempstep = T::integrate(s, rk, s.GetTime(), tempstep, false);
      localtime += tempstep;
      s.Clock() += tempstep;
      prevval = currval;
      currval = (s.*f)();
      ++cnt;
      slope = (std::log10(std::fabs(currval)) - std::log10(std::fabs(prevval)) + slope) * 0.5;
    }
    if (cnt == maxbacks) {
      Log(s) << "FindRoot: ******Error******: Too many backsteps, f=" << (s.*f)() << std::endl;
      s.RootError = true;
    }
    if (-localtime >= maxtimebackmult * storedstep || localtime > 0.0) {
      Log(s) << "FindRoot: ******Error******: State=" << int(s.State)
             << ": typeforce=" << typeforce
             << ": root not bracketed by last time step: localtime=" << localtime
             << " storedstep=" << storedstep << std::endl;
      s.RootError = true;
    }
    if (s.Verbose) {
      Log(s) << "FindRoot(2 arg): final value:" << (s.*f)() << std::endl;
      Log(s) << "FindRoot(2 arg): end" << std::endl;
    }
    if (s.RootError) {
      PrintState(s, s.ErrorsOut, ", ");
      Log(s) << "FindRoot: ******Error******: RootError=true, restoring previous Variables"
             << std::endl;
      s.Variables = vtemp;
      s.Clock() -= localtime;
      PrintState(s, s.ErrorsOut, ", ");
    }
    rk.TimeStep = savedstep;
    Log(s) << "FindRoot: Done: cnt=" << cnt << " State=" << int(s.State)
           << " typeforce=" << typeforce << " localtime=" << localtime
           << " storedstep=" << storedstep << " slope=" << slope << " currval=" << currval
           << std::endl;
    PrintState(s, s.GuardRootsOut, ", ");
    return !s.RootError;
  }

  // ---- event location by bisection within the last step -----------------------------------------

  // Goes back to the start of the step and halves the bracket of the sign
  // change of f (positive before, negative after) to 1e-16 in time or 1e-12
  // in value, 55 passes at most.
  static bool FindRootBisection(Sim& s, double (Sim::*f)()) {
    auto& rk = T::search_integrator(s);
    const double tend = s.GetTime();
    double fb = (s.*f)();
    s.Variables = s.VariablesPrev;
    s.Parameters = s.ParametersPrev;
    ChangeState(s, s.StatePrev, true);
    s.Clock() = s.TimePrev;
    double fa = (s.*f)();
    double ta = 0.0;
    double tb = tend - s.TimePrev;
    double tlocal = 0.0;
    double flocal = fa;
    Count cnt = 0;
    if (!(fb < fa)) {
      Log(s) << "FindRoot_Bisection: ERROR: called with non-bracketed root" << std::endl;
      LogPlain(s) << " cnt:" << cnt << " ta: " << ta << " tb: " << tb << " fa: " << fa
                  << " fb: " << fb << std::endl;
    }
    const bool degenerate =
        std::fabs(fa - fb) <= 1e-12 || tb <= 1e-16 || (fa < 0.0 && std::fabs(fa) < 1e-12);
    if (!degenerate) {
      do {
        const double d = ((ta - tlocal) + (tb - tlocal)) / 2.0;
        tlocal += T::integrate(s, rk, s.GetTime() + tlocal, d, false);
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
      s.Clock() += tlocal;
      Log(s) << "FindRoot_Bisection: Done: cnt=" << cnt;
    } else {
      Log(s) << "FindRoot_Bisection: NonConv: cnt=" << cnt;
      ++s.RootNonConvCount;
      s.Clock() += tlocal;
    }
    s.LogOut << " State=" << int(s.State) << " flocal=" << flocal << " tlocal=" << tlocal
             << " ta-tb: " << ta - tb << " fa-fb: " << fa - fb << " ta: " << ta
             << " tb: " << tb << " fa: " << fa << " fb: " << fb << std::endl;
    return true;
  }

  // ---- map state --------------------------------------------------------------------------------

  static dcovector GetMapState(Sim& s) {
    dcovector result(s.MapState.l);
    for (long j = 0; j < s.MapState.l; ++j) result(j) = s.Variables(int(s.MapIndex(j)));
    return result;
  }

  // Reset, then write x at the mapped entries and project, until the
  // projection leaves them within CstTolerance of x (100 rounds at most).
  static dcovector SetMapState(Sim& s, dcovector& x) {
    static const Count maxcnt = 100;
    static Count cnt = 0;
    static double diff = 0.0;
    static double bdiff = 0.0;
    Log(s) << "SetMapState Begin" << std::endl;
    if (s.MapState.l != x.l) {
      // Writing MapDim entries from x needs exactly MapDim of them.
      Log(s) << "SetMapState: wrong input vector length" << std::endl;
      return GetMapState(s);
    }
    ReducedReset(s);
    s.Clock() = 0.0;
    bdiff = 0.0;
    cnt = 0;
    do {
      for (long j = 0; j < x.l; ++j) s.Variables(int(s.MapIndex(j))) = x(j);
      ProjectConstraints(s);
      s.MapState = GetMapState(s);
      // magnitude of the first entry of largest magnitude (BLAS idamax rule)
      diff = std::fabs(x(0) - s.MapState(0));
      for (long j = 1; j < x.l; ++j) {
        const double d = std::fabs(x(j) - s.MapState(j));
        if (d > diff) diff = d;
      }
      if (diff > bdiff) bdiff = diff;
      ++cnt;
    } while (diff > s.CstTolerance && cnt < maxcnt);
    if (cnt == maxcnt) {
      Log(s) << "SetMapState: max iterations reached while setting map state" << std::endl;
      LogPlain(s) << "  with";
      for (long j = 0; j < x.l; ++j) s.LogOut << " " << x(j);
      s.LogOut << std::endl << std::endl;
    }
    Log(s) << "SetMapState cnt=" << cnt << " bdiff=" << bdiff << " diff=" << diff << " :End"
           << std::endl;
    return GetMapState(s);
  }

  // ---- constraint projection --------------------------------------------------------------------

  // Positions: minimum-norm Gauss-Newton corrections, 20 at most, until the
  // error norm is within CstTolerance; speeds: one minimum-norm correction.
  static void ProjectConstraints(Sim& s) {
    if (s.Verbose) Log(s) << "ProjectConstraints: begin" << std::endl;
    if (s.CurrentSysDim == Sim::DOF) {
      if (s.Verbose) Log(s) << "ProjectConstraints: end (no constraints active)" << std::endl;
      return;
    }
    dcovector& poscorr = T::pos_correction(s);
    dcovector& velcorr = T::vel_correction(s);
    s.PosProjections = 0;
    Count k = 0;
    if (s.CurrentPosCst > 0) {
      s.Get_CstErr_Pos();
      while (true) {
        if (k == 20) {
          Log(s) << "ProjectConstraints (pos): ******Error******: max iterations reached"
                 << std::endl;
          break;
        }
        if (nrm2(s.CstErr_Pos) <= s.CstTolerance) break;
        T::trace_pos(s, false, k, s.CstErr_Pos);
        s.Get_CstJac_Pos();
        poscorr = min_norm_correction(s.CstJac_Pos, s.CstErr_Pos);
        for (Dim i = 0; i < Dim(Sim::DOF); ++i) s.Variables(i) -= poscorr(i);
        s.Get_CstErr_Pos();
        T::trace_pos(s, true, k, s.CstErr_Pos);
        ++k;
        ++s.PosProjections;
        ++s.PosProjectionsTotal;
      }
    }
    s.VelProjections = 0;
    if (s.CurrentVelCst > 0) {
      s.Get_CstErr_Vel();
      if (nrm2(s.CstErr_Vel) > s.CstTolerance) {
        T::trace_vel(s, false, k, s.CstErr_Vel);
        s.Get_CstJac_Vel();
        velcorr = min_norm_correction(s.CstJac_Vel, s.CstErr_Vel);
        for (Dim i = 0; i < Dim(Sim::DOF); ++i) s.Variables(Sim::DOF + i) -= velcorr(i);
        ++s.VelProjectionsTotal;
        ++s.VelProjections;
        s.Get_CstErr_Vel();
        T::trace_vel(s, true, k, s.CstErr_Vel);
        if (nrm2(s.CstErr_Vel) > s.CstTolerance) {
          Log(s) << "ProjectConstraints: CstErr_Vel ERROR: ";
          for (long i = 0; i < s.CstErr_Vel.l; ++i) s.LogOut << " " << s.CstErr_Vel(i);
          s.LogOut << std::endl;
          if (T::blank_line_after_vel_error) s.LogOut << std::endl;
        }
      }
    }
    if (s.Verbose) Log(s) << "ProjectConstraints: end" << std::endl;
  }

  // ---- map iteration ----------------------------------------------------------------------------

  // Steps until the model's stop (Sim::MapStop), 20 time units or an error.
  // With the stall guard, an iteration whose clock stalls (events located at
  // one instant over and over, as a foot chattering at a grazing contact)
  // would never reach the time limit: when maxstill steps in a row have not
  // carried the clock a five-hundredth of an interval beyond where that run of
  // steps began, the iteration fails with Error set. The margin is small: a
  // foot that comes to rest through many small bounces carries the clock on
  // by microseconds a step and must not be cut.
  static void RunMap(Sim& s) {
    static const Count maxstill = 100;
    const double tmax = s.GetTime() + 20.0;
    const double progress = 0.002 * s.IntTimeStep;
    double mark = s.GetTime();  // the clock when the current run of steps began
    Count still = 0;            // steps since then
    s.MapOk = false;
    while (true) {
      s.Step();
      if (s.Error) {
        s.MapEnded(MapEndCause::Error);
        break;
      }
      if (s.GetTime() >= tmax) {
        s.MapEnded(MapEndCause::TimeLimit);
        break;
      }
      if (s.MapStop()) break;
      if (!T::stall_guard) continue;
      if (s.GetTime() - mark >= progress) {
        mark = s.GetTime();
        still = 0;
      } else if (++still == maxstill) {
        Log(s) << "IterateMap: ******Error******: no progress in time: " << maxstill
               << " steps left the clock below " << mark + progress << std::endl;
        s.Error = true;
        s.MapEnded(MapEndCause::Stalled);
        break;
      }
    }
    bool ok = true;
    if (s.GetTime() >= tmax) {
      Log(s) << "IterateMap: max time elapsed before desired state occured" << std::endl;
      ok = false;
    }
    if (s.State != s.State_Init) {
      Log(s) << "IterateMap: did not return to initial state" << std::endl;
      ok = false;
    }
    if (s.Error) {
      Log(s) << "IterateMap: ******Error****** detected: exited" << std::endl;
      ok = false;
    }
    ++s.MapCounter;
    s.MapOk = ok;
    s.MapTime = s.GetTime();
    PrintState(s, s.MapsOut, ", ");
  }

  // ---- state records ----------------------------------------------------------------------------

  // Variables, the model's coordinates, then the rest of the record.
  static void PrintState(Sim& s, std::ostream& out, const std::string& sep) {
    if (s.NoPrint) return;
    if (s.Verbose) Log(s) << "PrintState begin" << std::endl;
    for (long i = 0; i < s.Variables.l; ++i) out << s.Variables(i) << sep;
    s.PrintModelCoords(out, sep);
    PrintRest(s, out, sep);
    if (s.Verbose) Log(s) << "PrintState end" << std::endl;
  }

  // Parameters, the model's columns, then the runtime's.
  static void PrintRest(Sim& s, std::ostream& out, const std::string& sep) {
    if (s.Verbose) Log(s) << "PrintRest begin" << std::endl;
    for (long j = 0; j < s.Parameters.l; ++j) out << s.Parameters(j) << sep;
    s.PrintModelColumns(out, sep);
    const auto& rk = T::step_integrator(s);
    out << int(s.State) << sep << int(s.Impact) << sep << s.Counter << sep << s.PosProjections
        << sep << s.VelProjections << sep << s.Time << sep << s.GetTime() - s.MapTime << sep
        << s.MapCounter << sep << s.ImpactCounter << sep << s.CurrentCondNum << sep
        << rk.IntegrationError << sep << std::log10(std::fabs(rk.IntegrationError)) << sep
        << rk.TimeStep << sep << rk.FailCounter << sep << rk.StepCounter << sep
        << rk.SingCounter << sep << std::endl;
    if (s.Verbose) Log(s) << "PrintRest end" << std::endl;
  }
};

#endif  // HYBRID_CORE_H
