// Bodies of the runtime members of quastel's Hybrid: construction and
// shutdown, log lines, state changes and storage, state stack, step, event
// location, map state and map iteration, constraint projection, saved state
// and state records. Included by Hybrid_quastel.h.
#ifndef TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H
#define TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- construction and shutdown -------------------------------------------------------

inline Hybrid::Hybrid()
    : FrameOutput(true),
      NoPrint(false),
      Verbose(false),
      Impact(true),
      MapOk(false),
      StateChanged(false),
      Error(false),
      RootError(false),
      Counter(0),
      LastChangeCounter(0),
      ImpactCounter(0),
      MapCounter(0),
      RootNonConvCount(0),
      PosProjections(0),
      PosProjectionsTotal(0),
      VelProjections(0),
      VelProjectionsTotal(0),
      StatePosDOCs{0, 0, 0},
      StateVelDOCs{0, 0, 0},
      StateAccDOCs{0, 0, 0},
      State(rolling),
      State_Init(rolling),
      StateAtEvents(rolling),
      StatePrev(rolling),
      IntTimeStep(0.05),
      Time(0.0),
      TimePrev(0.0),
      MapTime(0.0),
      ClockIndex(-1),
      CstTolerance(1e-12),
      IntTolerance(1e-14),
      CurrentCondNum(1.0),
      MaxCondNum(1e8),
      // counts of no state, so that the first state change sizes everything
      CurrentPosCst(11),
      CurrentVelCst(21),
      CurrentAccCst(21),
      CurrentSysDim(33),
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
      CstCorr_Pos(DOF),
      CstErr_Vel(21),
      CstJac_Vel(21, DOF),
      CstCorr_Vel(DOF),
      MAT(33, 33),
      MATTemp(33, 33),
      LHS_EOM(33),
      LHS_IMP(33),
      RHS(33),
      KinematicMatrix(DOF, DOF),
      RKIntegrator(false, IntTolerance),
      RKIntegratorFixed(true, IntTolerance),
      Initializing(true),
      LastMapEnd(MapNotRun) {
  // the model's states: constraint counts and names
  const int pos[NumStates] = {4, 2, 0}, vel[NumStates] = {6, 3, 0}, acc[NumStates] = {8, 5, 0};
  const char* const names[NumStates] = {"rolling", "freefall", "endofmotion"};
  for (int k = 0; k < NumStates; ++k) {
    StatePosDOCs[k] = pos[k];
    StateVelDOCs[k] = vel[k];
    StateAccDOCs[k] = acc[k];
    StateNames.push_back(names[k]);
  }
  State_Init = freefall;

  const char* const files[7] = {"hyb.log",
                                "hyb_states.txt",
                                "hyb_preimpacts.txt",
                                "hyb_postimpacts.txt",
                                "hyb_guardroots.txt",
                                "hyb_maps.txt",
                                "hyb_errors.txt"};
  std::ofstream* const streams[7] = {&LogOut,        &StatesOut, &PreImpactsOut, &PostImpactsOut,
                                     &GuardRootsOut, &MapsOut,   &ErrorsOut};
  for (int k = 0; k < 7; ++k) {
    Outputs.open(*streams[k], std::string("files_out/") + files[k], files[k]);
    streams[k]->precision(16);
    streams[k]->setf(std::ios::fixed, std::ios::floatfield);
  }
  LogOut << (ClockIndex == -1 ? "Hybrid: using builtin clock" : "Hybrid: using parameter clock")
         << std::endl;

  VariablesInitFile = "files_init/Hyb_Variables.init";
  ParametersInitFile = "files_init/Hyb_Parameters.init";
  VariablesKeyFile = "files_init/vars.init";
  ParametersKeyFile = "files_init/pars.init";
  VariablesLastFile = "files_init/Hyb_Variables.last";
  ParametersLastFile = "files_init/Hyb_Parameters.last";
  State = StateAtEvents = StatePrev = rolling;

  ReadInit(VariablesInit, VariablesInitFile, VariablesKeyFile);
  ReadInit(ParametersInit, ParametersInitFile, ParametersKeyFile);
  warn_edited_init_files(*this);
  const std::string mapfile = "files_init/mapindex.init";
  ReadInit(MapIndex, mapfile, "");
  {
    const std::string refusal = map_index_refusal(MapIndex, 2 * DOF, mapfile);
    if (!refusal.empty()) Fatal(refusal);
  }

  Reset();
  Clock() = 0.0;
  PushState();
  SaveState(VariablesLastFile, ParametersLastFile);
  Message() << " DOF= " << DOF << " CurrentSysDim=" << CurrentSysDim << std::endl;
  Initializing = false;
}

inline Hybrid::~Hybrid() {
  SaveState(VariablesInitFile, ParametersInitFile);
  Message() << "Constraint Projections: Pos:" << PosProjectionsTotal
            << " Vel:" << VelProjectionsTotal << std::endl;
  if (Error) LogOut << "***************Error occurred*********************" << std::endl;
  Message() << "Error count: " << RootNonConvCount << std::endl;
  Outputs.close_all();
}

// The first part of every reset: clear the error and the step count, enter
// the initial state with the initial parameters and state vector.
inline void Hybrid::ResetBegin() {
  Message() << "Reset: begin" << std::endl;
  Error = false;
  Counter = 0;
  ChangeState(State_Init);
  Parameters = ParametersInit;
  Variables = VariablesInit;
}

inline void Hybrid::Reset() {
  ResetBegin();
  dcovector x = GetMapState();
  SetMapState(x);
  ProjectConstraints();
  Message() << "Reset: end" << std::endl;
}

// ---- init files --------------------------------------------------------------------------

// Reads v from primary, else from fallback (none when empty); a file that is
// missing or too short ends the run before anything is simulated.
inline void Hybrid::ReadInit(dcovector& v, const std::string& primary,
                             const std::string& fallback) {
  std::string source, refusal;
  if (!read_init_file(InitIn, LogOut, v, primary, fallback, source, refusal)) Fatal(refusal);
}

inline void Hybrid::Fatal(const std::string& message) {
  std::cerr << message << std::endl;
  LogOut << message << std::endl;
  std::cout.flush();
  std::exit(1);
}

// ---- log lines, state changes, storage ------------------------------------------------------

inline std::ostream& Hybrid::Message() {
  LogOut << Counter << ":" << GetTime() << ": ";
  return LogOut;
}

inline void Hybrid::ChangeState(StateList s, bool quiet) {
  if (!quiet || Verbose || Initializing)
    Message() << "ChangeState: from '" << StateNames[State] << "' to '" << StateNames[s] << "'"
              << std::endl;
  if (s == State && !Verbose && !Initializing) return;
  ResizeStorage(s);
  State = s;
}

inline void Hybrid::ResizeStorage(int s) {
  if (Verbose || Initializing)
    Message() << "ResizeStorage: Resize begins " << CurrentPosCst << ", " << CurrentVelCst << ", "
              << CurrentAccCst << ", " << CurrentSysDim << std::endl;
  // Resized storage is zeroed: records and the impulse columns can read it
  // before the new state's code fills it.
  auto level = [](int count, int& current, dcovector& err, dcovector& corr, dgematrix& jac) {
    if (count == current) return;
    current = count;
    err.resize(count);
    err.zero();
    corr.resize(DOF);
    corr.zero();
    jac.resize(count, DOF);
    jac.zero();
  };
  level(StatePosDOCs[s], CurrentPosCst, CstErr_Pos, CstCorr_Pos, CstJac_Pos);
  level(StateVelDOCs[s], CurrentVelCst, CstErr_Vel, CstCorr_Vel, CstJac_Vel);
  if (StateAccDOCs[s] != CurrentAccCst) {
    CurrentAccCst = StateAccDOCs[s];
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
  Message() << "ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) " << CurrentPosCst
            << ", " << CurrentVelCst << ", " << CurrentAccCst << ", " << CurrentSysDim << std::endl;
}

// ---- state stack --------------------------------------------------------------------------------

inline void Hybrid::PushState() {
  if (VariablesStack.size() > 9) {
    Message() << "PushState: ERROR - stack overflow" << std::endl;
    std::cout.flush();
    std::exit(0);
  }
  VariablesStack.push_back(Variables);
  ParametersStack.push_back(Parameters);
  StateStack.push_back(State);
  ErrorStack.push_back(Error);
  TimeStack.push_back(GetTime());
  Message() << "PushState: stack size " << VariablesStack.size() << std::endl;
}

// ---- checks and step
// ------------------------------------------------------------------------------

inline bool Hybrid::Variables_AreOk() {
  for (long i = 0; i < Variables.l; ++i) {
    if (!std::isfinite(Variables(i))) {
      Message() << "Variables_AreOk: ******Error******: bad state variables" << std::endl;
      return false;
    }
  }
  return true;
}

// A state change in the step excuses a bad condition number.
inline bool Hybrid::ConditionNum_IsOk() {
  if (StateChanged) return true;
  if (std::isfinite(CurrentCondNum) && CurrentCondNum <= MaxCondNum) return true;
  Message() << "ConditionNum_IsOk: ******Error******: bad condition number:" << CurrentCondNum
            << std::endl;
  return false;
}

inline bool Hybrid::StateIsOk() { return Variables_AreOk() && ConditionNum_IsOk(); }

inline bool Hybrid::Step() {
  // time of the last frame record; survives resets
  static double tcurr = 0.0;
  static double tlast = 0.0;
  if (Error) return false;
  VariablesPrev = Variables;
  ParametersPrev = Parameters;
  StatePrev = State;
  TimePrev = GetTime();
  const double dt = RKIntegrator.Integrate(*this, Variables.data(), Variables.data(), GetTime(),
                                           IntTimeStep, true);
  Clock() += dt;
  ProjectConstraints();
  if (RKIntegrator.EventFlag)
    Message() << "Step: Integrator detected event after time " << RKIntegrator.LastStep
              << std::endl;
  CurrentCondNum = ConditionNum();
  ++Counter;
  if (StateIsOk()) {
    Error = false;
  } else {
    Error = true;
    Message() << "Step: ******Error******: after integrate, project" << CurrentCondNum << std::endl;
  }
  Impact = false;
  StateAtEvents = State;
  EventsDo();
  StateChanged = (State != StateAtEvents);
  if (StateChanged) LastChangeCounter = Counter;
  tcurr = GetTime();
  bool frame = false;
  if (tcurr - tlast > 0.5 * IntTimeStep) {
    tlast = tcurr;
    frame = FrameOutput && !Error;
  } else if (tlast - tcurr > IntTimeStep) {
    tlast = tcurr;
  }
  if (frame || Verbose) PrintState(StatesOut, ", ");
  if (!StateIsOk()) {
    Error = true;
    Message() << "Step: ******Error******: after events, controller" << std::endl;
    return false;
  }
  Error = false;
  return true;
}

// ---- event location by Newton steps in time -----------------------------------------------------

inline bool Hybrid::FindRoot(double (Hybrid::*f)(), double (Hybrid::*fdot)(), bool typeforce) {
  static const int maxbacks = 30;
  static const double minslope = -0.5;
  static const double tolerance = 1e-10;
  static const double tolmin = 1e-18;
  static const double maxtimeguessmult = 1.5;
  static const double maxtimebackmult = 1.05;
  static double prevval = 1.0;
  static double currval = 1.0;
  static int cnt = 0;
  static double slope = 0.0;
  static double localtime = 0.0;
  static double tempstep = 0.0;
  static double storedstep = 0.0;
  static dcovector vtemp(2 * DOF);

  RootError = false;
  if (Verbose) Message() << "FindRoot(2 arg): begin" << std::endl;
  storedstep = IntTimeStep;
  vtemp = Variables;
  cnt = 0;
  currval = (this->*f)();
  localtime = 0.0;
  slope = minslope;
  while (-localtime <= maxtimeguessmult * storedstep && localtime <= 0.0 &&
         (slope < minslope || std::fabs(currval) > tolerance) && cnt < maxbacks &&
         std::fabs(currval) > tolmin) {
    tempstep = -currval / (this->*fdot)();
    // a step that is not a number counts as too large
    if (!(std::fabs(tempstep) <= maxtimeguessmult * storedstep)) {
      RootError = true;
      Message() << "FindRoot: ******Error******: proposed timestep too large,"
                << " exiting with RootError=true: ratio=" << tempstep / storedstep << std::endl;
      break;
    }
    if (cnt == 0 && tempstep > 0.0)
      Message() << "FindRoot: ******Error******: tempstep>0,"
                << " currval=" << currval << " tempstep=" << tempstep
                << " storedstep=" << storedstep << std::endl;
    if (Verbose)
      Message() << "FindRoot: " << cnt << " f=" << currval << " fdot=" << (this->*fdot)()
                << " tau=" << tempstep << std::endl;
    const double r = RKIntegratorFixed.Integrate(*this, Variables.data(), Variables.data(),
                                                 GetTime(), tempstep, false);
    tempstep = r;
    localtime += r;
    Clock() += r;
    prevval = currval;
    currval = (this->*f)();
    slope = (std::log10(std::fabs(currval)) - std::log10(std::fabs(prevval)) + slope) / 2.0;
    ++cnt;
  }
  if (cnt == maxbacks) {
    Message() << "FindRoot: ******Error******: Too many backsteps, f=" << (this->*f)() << std::endl;
    RootError = true;
  }
  if (-localtime >= maxtimebackmult * storedstep || localtime > 0.0) {
    Message() << "FindRoot: ******Error******: State=" << int(State) << ": typeforce=" << typeforce
              << ": root not bracketed by last time step: localtime=" << localtime
              << " storedstep=" << storedstep << std::endl;
    RootError = true;
  }
  if (Verbose) {
    Message() << "FindRoot(2 arg): final value:" << (this->*f)() << std::endl;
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
  Message() << "FindRoot: Done: cnt=" << cnt << " State=" << int(State)
            << " typeforce=" << typeforce << " localtime=" << localtime
            << " storedstep=" << storedstep << " slope=" << slope << " currval=" << currval
            << std::endl;
  PrintState(GuardRootsOut, ", ");
  return !RootError;
}

// ---- event location by bisection over the last step
// ------------------------------------------------

inline bool Hybrid::FindRoot(double (Hybrid::*f)()) {
  const double tnow = GetTime();
  double fb = (this->*f)();
  Variables = VariablesPrev;
  Parameters = ParametersPrev;
  ChangeState(StatePrev, true);
  Clock() = TimePrev;
  double fa = (this->*f)();
  double tb = tnow - GetTime();
  double ta = 0.0;
  double tlocal = 0.0;
  double flocal = fa;
  int cnt = 0;
  if (fb >= fa) {
    Message() << "FindRoot_Bisection: ERROR: called with non-bracketed root" << std::endl;
    Message() << " cnt:" << 0 << " ta: " << 0.0 << " tb: " << tb << " fa: " << fa << " fb: " << fb
              << std::endl;
  }
  const bool degenerate =
      std::fabs(fa - fb) <= 1e-12 || tb <= 1e-16 || (fa < 0.0 && std::fabs(fa) < 1e-12);
  if (!degenerate) {
    do {
      const double tempstep = ((ta - tlocal) + (tb - tlocal)) / 2.0;
      tlocal += RKIntegratorFixed.Integrate(*this, Variables.data(), Variables.data(),
                                            GetTime() + tlocal, tempstep, false);
      flocal = (this->*f)();
      if (flocal < 0.0) {
        tb = tlocal;
        fb = flocal;
      }
      if (flocal >= 0.0) {
        ta = tlocal;
        fa = flocal;
      }
      ++cnt;
    } while (!(std::fabs(fa - fb) <= 1e-12 || tb - ta <= 1e-16 || cnt >= 55));
  }
  const bool converged = cnt < 55 && std::fabs(flocal) <= 1e-8 && std::fabs(ta - tb) <= 1e-8;
  if (converged) {
    Clock() += tlocal;
    Message() << "FindRoot_Bisection: Done: cnt=" << cnt;
  } else {
    Message() << "FindRoot_Bisection: NonConv: cnt=" << cnt;
  }
  LogOut << " State=" << int(State) << " flocal=" << flocal << " tlocal=" << tlocal
         << " ta-tb: " << ta - tb << " fa-fb: " << fa - fb << " ta: " << ta << " tb: " << tb
         << " fa: " << fa << " fb: " << fb << std::endl;
  if (!converged) {
    ++RootNonConvCount;
    Clock() += tlocal;
  }
  return true;
}

// ---- map state and map iteration
// -------------------------------------------------------------------

inline dcovector Hybrid::GetMapState() {
  dcovector x(MapDim);
  for (int k = 0; k < MapDim; ++k) x(k) = Variables(int(MapIndex(k)));
  return x;
}

inline dcovector Hybrid::SetMapState(dcovector& x, bool fromreset) {
  (void)fromreset;
  static int maxcnt = 100;
  static int cnt = 0;
  static double diff = 0.0;
  static double bdiff = 0.0;
  Message() << "SetMapState Begin" << std::endl;
  if (x.l != MapState.l) Message() << "SetMapState: wrong input vector length" << std::endl;
  ResetBegin();
  Message() << "Reset: end" << std::endl;
  Clock() = 0.0;
  bdiff = 0.0;
  cnt = 0;
  const long n = std::min<long>(x.l, MapDim);
  do {
    for (long j = 0; j < n; ++j) Variables(int(MapIndex(j))) = x(j);
    ProjectConstraints();
    MapState = GetMapState();
    // the first entry of largest magnitude (BLAS idamax)
    diff = n > 0 ? std::fabs(x(0) - MapState(0)) : 0.0;
    for (long j = 1; j < n; ++j) diff = std::max(diff, std::fabs(x(j) - MapState(j)));
    if (diff > bdiff) bdiff = diff;
    ++cnt;
  } while (!(diff <= CstTolerance || cnt >= maxcnt));
  if (cnt == maxcnt) {
    Message() << "SetMapState: max iterations reached while setting map state" << std::endl;
    Message() << "  with";
    for (long j = 0; j < x.l; ++j) LogOut << " " << x(j);
    LogOut << std::endl << std::endl;
  }
  Message() << "SetMapState cnt=" << cnt << " bdiff=" << bdiff << " diff=" << diff << " :End"
            << std::endl;
  return GetMapState();
}

inline dcovector Hybrid::IterateMap() {
  const double tmax = GetTime() + 20.0;
  MapOk = false;
  for (;;) {
    Step();
    if (Error) {
      LastMapEnd = MapError;
      break;
    }
    if (GetTime() >= tmax) {
      LastMapEnd = MapTimeLimit;
      break;
    }
    if (State == endofmotion) {
      Variables(4) -= rolling_contact::TwoPi;
      ChangeState(rolling);
      LastMapEnd = MapRevolution;
      break;
    }
    if (State == rolling && std::cos(Variables(3)) < 0.02) {
      LastMapEnd = MapTippedOver;
      break;
    }
    if (ImpactCounter > 1000) {
      LastMapEnd = MapImpactLimit;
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
  return GetMapState();
}

inline const char* Hybrid::MapFailure() const {
  switch (LastMapEnd) {
    case MapRevolution:
      return nullptr;
    case MapTimeLimit:
      return "max time elapsed before the end of a revolution";
    case MapTippedOver:
      return "the wheel tipped over";
    case MapImpactLimit:
      return "more than 1000 impacts";
    case MapError:
      return "the simulation failed";
    default:
      return "no map iteration was made";
  }
}

// ---- constraint projection
// ----------------------------------------------------------------------------

inline void Hybrid::ProjectConstraints() {
  if (Verbose) Message() << "ProjectConstraints: begin" << std::endl;
  if (CurrentSysDim == DOF) {
    if (Verbose) Message() << "ProjectConstraints: end (no constraints active)" << std::endl;
    return;
  }
  auto trace = [this](const char* label, int k, const dcovector& err) {
    Message() << label << k << " nrm2: " << nrm2(err) << " err: ";
    for (long i = 0; i < err.l; ++i) LogOut << " " << err(i);
    LogOut << std::endl;
  };
  // coordinates: Gauss-Newton on the position constraints
  PosProjections = 0;
  Get_CstErr_Pos();
  int k = 0;
  for (;;) {
    const double n = nrm2(CstErr_Pos);
    if (k == 20) {
      Message() << "ProjectConstraints (pos): ******Error******: max iterations reached"
                << std::endl;
      break;
    }
    if (n <= CstTolerance) break;
    trace("PRE :ProjectConstraints:Pos:", k, CstErr_Pos);
    if (State == rolling || State == freefall)
      rolling_contact::position_jacobian(Variables.data(), Parameters.data(), CurrentPosCst,
                                         CstJac_Pos.data());
    CstCorr_Pos = min_norm_correction(CstJac_Pos, CstErr_Pos);
    for (int i = 0; i < DOF; ++i) Variables(i) -= CstCorr_Pos(i);
    Get_CstErr_Pos();
    trace("POST:ProjectConstraints:Pos:", k, CstErr_Pos);
    ++k;
    ++PosProjectionsTotal;
    ++PosProjections;
  }
  // speeds: one minimum-norm correction onto the (linear) velocity constraints
  VelProjections = 0;
  Get_CstErr_Vel();
  if (nrm2(CstErr_Vel) > CstTolerance) {
    trace("PRE :ProjectConstraints:Vel:", k, CstErr_Vel);
    Get_CstJac_Vel();
    CstCorr_Vel = min_norm_correction(CstJac_Vel, CstErr_Vel);
    for (int i = 0; i < DOF; ++i) Variables(DOF + i) -= CstCorr_Vel(i);
    ++VelProjectionsTotal;
    ++VelProjections;
    Get_CstErr_Vel();
    trace("POST:ProjectConstraints:Vel:", k, CstErr_Vel);
    if (nrm2(CstErr_Vel) > CstTolerance) {
      Message() << "ProjectConstraints: CstErr_Vel ERROR: ";
      for (long i = 0; i < CstErr_Vel.l; ++i) LogOut << " " << CstErr_Vel(i);
      LogOut << std::endl;
    }
  }
  if (Verbose) Message() << "ProjectConstraints: end" << std::endl;
}

// ---- saved state
// ----------------------------------------------------------------------------------------

// Keys from keyfile, a temporary file renamed over outfile, and no save of a
// vector with a non-finite entry (the previous file stays).
inline bool Hybrid::WriteData(dcovector& v, const std::string& outfile,
                              const std::string& keyfile) {
  return write_saved_state(v, outfile, keyfile, InitIn, DataOut,
                           [this](const std::string& line) { Message() << line << std::endl; });
}

inline bool Hybrid::SaveState(const std::string& vars_out, const std::string& pars_out) {
  return save_simulator_state(*this, vars_out, pars_out,
                              [this](const std::string& line) { Message() << line << std::endl; });
}

// ---- state records
// ------------------------------------------------------------------------------------------

inline void Hybrid::PrintState(std::ostream& outstream, std::string sep) {
  if (NoPrint) return;
  if (Verbose) Message() << "PrintState begin" << std::endl;
  for (long i = 0; i < Variables.l; ++i) outstream << Variables(i) << sep;
  // body coordinates
  for (int i = 0; i < DOF; ++i) outstream << Variables(i) << sep;
  PrintRest(outstream, sep);
  if (Verbose) Message() << "PrintState end" << std::endl;
}

inline void Hybrid::PrintRest(std::ostream& outstream, std::string sep) {
  if (Verbose) Message() << "PrintRest begin" << std::endl;
  for (long j = 0; j < Parameters.l; ++j) outstream << Parameters(j) << sep;
  PrintModelColumns(outstream, sep);
  outstream << int(State) << sep << int(Impact) << sep << Counter << sep << PosProjections << sep
            << VelProjections << sep << Time << sep << GetTime() - MapTime << sep << MapCounter
            << sep << ImpactCounter << sep << CurrentCondNum << sep << RKIntegrator.IntegrationError
            << sep << std::log10(std::fabs(RKIntegrator.IntegrationError)) << sep
            << RKIntegrator.TimeStep << sep << RKIntegrator.FailCounter << sep
            << RKIntegrator.StepCounter << sep << RKIntegrator.SingCounter << sep << std::endl;
  if (Verbose) Message() << "PrintRest end" << std::endl;
}

#endif  // TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H
