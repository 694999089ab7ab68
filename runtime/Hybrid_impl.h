// Bodies of the model-independent members of Hybrid; included by Hybrid.h.
#ifndef HYBRID_IMPL_H
#define HYBRID_IMPL_H

#include <climits>
#include <sstream>

#include "init_files.h"
#include "min_norm_correction.h"
#include "saved_state.h"

// ---- construction and shutdown ---------------------------------------------

inline Hybrid::Hybrid(bool frameoutput)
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
      IntTimeStep(0.00231209),
      Time(0.0),
      TimePrev(0.0),
      MapTime(0.0),
      CstTolerance(1e-12),
      IntTolerance(1e-10),
      ClockIndex(-1),
      // counts of no state, so that the first ChangeState sizes everything
      CurrentPosCst(11),
      CurrentVelCst(21),
      CurrentAccCst(21),
      CurrentSysDim(DOF + 21),
      Variables(2 * DOF),
      VariablesInit(2 * DOF),
      VariablesTemp(2 * DOF),
      VariablesPrev(2 * DOF),
      VariablesSet(2 * DOF),
      Parameters(ParamDim),
      ParametersInit(ParamDim),
      ParametersPrev(ParamDim),
      MapState(MapDim),
      MapIndex(MapDim),
      CoordRates(DOF),
      CstErr_Pos(11),
      CstJac_Pos(11, DOF),
      PosCorrection(DOF),
      CstErr_Vel(21),
      CstJac_Vel(21, DOF),
      VelCorrection(DOF),
      MAT(DOF + 21, DOF + 21),
      MATTemp(DOF + 21, DOF + 21),
      LHS_EOM(DOF + 21),
      LHS_IMP(DOF + 21),
      RHS(DOF + 21),
      RKIntegrator(IntTolerance, int(2 * DOF)),
      CurrentCondNum(1.0),
      MaxCondNum(1e8) {
  // Defined contents everywhere: nothing uninitialised reaches a record.
  Variables.zero();
  VariablesInit.zero();
  VariablesTemp.zero();
  VariablesPrev.zero();
  VariablesSet.zero();
  Parameters.zero();
  ParametersInit.zero();
  ParametersPrev.zero();
  MapState.zero();
  MapIndex.zero();
  CoordRates.zero();
  CstErr_Pos.zero();
  CstJac_Pos.zero();
  PosCorrection.zero();
  CstErr_Vel.zero();
  CstJac_Vel.zero();
  VelCorrection.zero();
  MAT.zero();
  MATTemp.zero();
  LHS_EOM.zero();
  LHS_IMP.zero();
  RHS.zero();

  // These defaults come before the included vars_assign.c so that a count it leaves out is
  // recognisable: 0 position and velocity rows mean an unconstrained state, while UINT_MAX stays
  // behind as a mark for the check further down.
  for (uint k = 0; k < NumStates; ++k) {
    StatePosDOCs[k] = StateVelDOCs[k] = 0;
    StateAccDOCs[k] = UINT_MAX;  // marks a count the model did not set
  }
  {
#include "vars_assign.c"
  }
#ifndef HYBRID_MODEL_SETS_ACCDOCS
  // One multiplier per velocity row suits a model whose constraints all appear at velocity level.
  // This loop overwrites the UINT_MAX marks, so in such a build the check below can only fail on a
  // missing name.
  for (uint k = 0; k < NumStates; ++k) StateAccDOCs[k] = StateVelDOCs[k];
#endif

  const char* const names[7] = {"hyb.log",          "hyb_states.txt",    "hyb_preimpacts.txt",
                                "hyb_postimpacts.txt", "hyb_guardroots.txt", "hyb_maps.txt",
                                "hyb_errors.txt"};
  // Paired with names by index in the loop below, so both arrays must keep the same order.
  std::ofstream* const streams[7] = {&LogOut,        &StatesOut, &PreImpactsOut, &PostImpactsOut,
                                     &GuardRootsOut, &MapsOut,   &ErrorsOut};
  for (int k = 0; k < 7; ++k) {
    Outputs.open(*streams[k], std::string("files_out/") + names[k], names[k]);
    // Fixed notation with 16 decimals applies to the log as well as to the records: a magnitude
    // below 5e-17 prints as zero.
    streams[k]->setf(std::ios::fixed, std::ios::floatfield);
    streams[k]->precision(16);
  }
  LogOut << (ClockIndex == -1 ? "Hybrid: using builtin clock" : "Hybrid: using parameter clock")
         << std::endl;

  // Must come before the first ChangeState, which indexes StateNames and sizes matrices from these
  // counts. It runs after the streams are open so that the message also reaches the log.
  for (uint k = 0; k < NumStates; ++k) {
    if (StateAccDOCs[k] == UINT_MAX || k >= StateNames.size()) {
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
    // Checked before Reset, because Reset copies these parameters and projects the constraints
    // with them.
    std::string why;
    if (!Model_ParametersOk(ParametersInit, why)) Fatal("Hybrid: " + parsource + ": " + why);
  }
  const std::string mapfile = "files_init/mapindex.init";
  ReadInit(MapIndex, mapfile, "");
  {
    // GetMapState and SetMapState cast the entries of MapIndex to int and index Variables with
    // them, so the indices are examined before Reset makes the first such access. An empty text
    // means acceptance.
    const std::string refusal = map_index_refusal(MapIndex, 2 * DOF, mapfile);
    if (!refusal.empty()) Fatal(refusal);
  }

  // Reset brings the start values onto the constraints. The push then leaves that state at the
  // bottom of the stack, where it takes one of the ten places, and the same state goes to the
  // .last files.
  Reset();
  Clock() = 0.0;
  PushState();
  SaveState(VariablesLastFile, ParametersLastFile);
  LogLine() << ": DOF= " << DOF << " CurrentSysDim=" << CurrentSysDim << std::endl;
  MaxCondNum = 1e8;
  // Until here the flag makes ChangeState go past its same-state return. Without it, a start in
  // state 0 would keep the placeholder sizes of 11 and 21 rows, because State is already 0.
  Initializing = false;
}

// Writes the final state and parameters over the files that the constructor reads first, so the
// next run continues from where this one ended. The log lines must precede close_all.
inline Hybrid::~Hybrid() {
  SaveState(VariablesInitFile, ParametersInitFile);
  LogLine() << ":Constraint Projections: Pos:" << PosProjectionsTotal
            << " Vel:" << VelProjectionsTotal << std::endl;
  if (Error) LogOut << "***************Error occurred*********************" << std::endl;
  // This total is raised where the bisection FindRoot fails to converge; failures of the Newton
  // version are logged but not added to it.
  LogLine() << ":Error count: " << RootNonConvCount << std::endl;
  Outputs.close_all();
}

// Returns to the initial state, parameters and variables by way of the map state. ChangeState
// sizes the storage first, and Parameters must be in place before SetMapState, whose projections
// use them. The map entries are read after Variables is refilled, so they are those of
// VariablesInit.
inline void Hybrid::Reset() {
  LogLine() << ":Reset: begin" << std::endl;
  Error = false;
  Counter = 0;
  ChangeState(State_Init);
  Parameters = ParametersInit;
  Variables = VariablesInit;
  dcovector mapstate = GetMapState();
  SetMapState(mapstate);
  ProjectConstraints();
  // The step size adapted during an earlier run would otherwise carry over and make the new run
  // depend on it.
  RKIntegrator.TimeStep = RKIntegrator.InitTimeStep;
  LogLine() << ":Reset: end" << std::endl;
}

// Does the same as Reset but leaves Parameters alone and does not project, so SetMapState can
// start over with the parameters now in force. It writes the same log texts, so one Reset shows
// nested begin and end lines.
inline void Hybrid::ReducedReset() {
  LogLine() << ":Reset: begin" << std::endl;
  Error = false;
  Counter = 0;
  ChangeState(State_Init);
  Variables = VariablesInit;
  RKIntegrator.TimeStep = RKIntegrator.InitTimeStep;
  LogLine() << ":Reset: end" << std::endl;
}

// ---- init files ------------------------------------------------------------

// Reads v from primary, else from fallback (none when empty); a file that is
// missing or too short ends the run before anything is simulated.
// Returns the name of the file read.
inline std::string Hybrid::ReadInit(dcovector& v, const std::string& primary,
                                    const std::string& fallback) {
  std::string source, refusal;
  // Fatal ends the process, so callers can rely on v being filled and on the returned name being
  // that of a file that was read.
  if (!read_init_file(InitIn, LogOut, v, primary, fallback, source, refusal)) Fatal(refusal);
  return source;
}

// ---- saved-state files ---------------------------------------------------------

inline bool Hybrid::WriteData(dcovector& v, const std::string& outfile,
                              const std::string& keyfile) {
  return write_saved_state(v, outfile, keyfile, InitIn, DataOut, [this](const std::string& m) {
    LogLine() << ":" << m << std::endl;
  });
}

inline bool Hybrid::SaveState(const std::string& vars_out, const std::string& pars_out) {
  return save_simulator_state(*this, vars_out, pars_out, [this](const std::string& m) {
    LogLine() << ":" << m << std::endl;
  });
}

// ---- log and exits -------------------------------------------------------------

inline std::ostream& Hybrid::LogLine() {
  // Writes only the prefix, step count and clock, as in "12:0.34". The caller's text therefore
  // starts with a colon, and the caller ends the line.
  LogOut << Counter << ":" << GetTime();
  return LogOut;
}

// Needed before std::exit, which does not destroy automatic objects: the buffered text of a Hybrid
// on the stack would be lost.
inline void Hybrid::FlushAll() {
  LogOut.flush();
  StatesOut.flush();
  PreImpactsOut.flush();
  PostImpactsOut.flush();
  GuardRootsOut.flush();
  MapsOut.flush();
  ErrorsOut.flush();
  std::cout.flush();
  std::cerr.flush();
}

// Ends the run with status 1. For a Hybrid on the stack the destructor does not run, so the init
// files keep the contents they had.
inline void Hybrid::Fatal(const std::string& message) {
  std::cerr << message << std::endl;
  if (LogOut.is_open()) LogOut << message << std::endl;
  FlushAll();
  std::exit(1);
}

// ---- state changes ---------------------------------------------------------------

inline void Hybrid::ChangeState(StateList s, bool quiet) {
  // Logged ahead of the same-state return, so a call that is not quiet leaves a line even when
  // nothing changes.
  if (!quiet || Verbose || Initializing)
    LogLine() << ":ChangeState: from '" << StateNames[State] << "' to '" << StateNames[s] << "'"
              << std::endl;
  // Staying in the same state keeps matrices, multipliers and corrections as they are. Verbose
  // mode passes this line, but ResizeStorage then finds equal counts and still changes nothing.
  if (s == State && !Verbose && !Initializing) return;
  ResizeStorage(s);
  State = s;
}

// Compares row counts, not states, so two states with equal counts keep their contents. In the
// rolling-contact model, going from rolling to freefall takes the system from 12 + 8 = 20 to 12 +
// 5 = 17 unknowns, and MAT, RHS and both solution vectors start again from zero.
inline void Hybrid::ResizeStorage(unsigned s) {
  if (Verbose || Initializing)
    LogLine() << ":ResizeStorage: Resize begins " << CurrentPosCst << ", " << CurrentVelCst << ", "
              << CurrentAccCst << ", " << CurrentSysDim << std::endl;
  // Resized members are zeroed: the fragments refill them, but records and
  // readers of LHS_IMP may see them first.
  // One level of constraints: its errors, its last correction and its Jacobian.
  auto resize_constraints = [this](unsigned count, unsigned& current, dcovector& err,
                                   dcovector& correction, dgematrix& jac) {
    if (count == current) return;
    current = count;
    err.resize(current);
    err.zero();
    // A correction has one entry per coordinate or speed, so its length is DOF whatever the number
    // of constraints.
    correction.resize(DOF);
    correction.zero();
    jac.resize(current, DOF);
    jac.zero();
  };
  resize_constraints(StatePosDOCs[s], CurrentPosCst, CstErr_Pos, PosCorrection, CstJac_Pos);
  resize_constraints(StateVelDOCs[s], CurrentVelCst, CstErr_Vel, VelCorrection, CstJac_Vel);
  // The solver storage follows the acceleration count alone, which can differ from the velocity
  // count: it holds DOF accelerations followed by one multiplier per row.
  if (StateAccDOCs[s] != CurrentAccCst) {
    CurrentAccCst = StateAccDOCs[s];
    CurrentSysDim = DOF + CurrentAccCst;
    MAT.resize(CurrentSysDim, CurrentSysDim);
    MAT.zero();
    MATTemp.resize(CurrentSysDim, CurrentSysDim);
    MATTemp.zero();
    LHS_EOM.resize(CurrentSysDim);
    LHS_EOM.zero();
    LHS_IMP.resize(CurrentSysDim);
    LHS_IMP.zero();
    RHS.resize(CurrentSysDim);
    RHS.zero();
  }
  if (Verbose || Initializing)
    LogLine() << ":ResizeStorage: Resized storage to (poscst, velcst, acccst, sys) "
              << CurrentPosCst << ", " << CurrentVelCst << ", " << CurrentAccCst << ", "
              << CurrentSysDim << std::endl;
}

// ---- state stack -----------------------------------------------------------------

inline void Hybrid::PushState() {
  // Ten entries fit and an eleventh ends the run. The entry pushed by the constructor counts as
  // one of them unless it has been popped.
  if (VariablesStack.size() > 9) {
    LogLine() << ":PushState: ERROR - stack overflow" << std::endl;
    std::cerr << "Hybrid: state stack overflow; the final state is not saved" << std::endl;
    FlushAll();
    std::exit(1);
  }
  VariablesStack.push_back(Variables);
  ParametersStack.push_back(Parameters);
  StateStack.push_back(State);
  ErrorStack.push_back(Error);
  TimeStack.push_back(GetTime());
  // The integrator keeps its own stack of step sizes with its own limit. It has to grow and shrink
  // together with the five stacks here; exiting on overflow leaves no half-pushed entry in use.
  if (RKIntegrator.TimeStepStack.size() >= 100) {
    std::cout << "integrator PushState ERROR, stack overflow" << std::endl;
    FlushAll();
    std::exit(1);
  }
  RKIntegrator.TimeStepStack.push_back(RKIntegrator.TimeStep);
  LogLine() << ":PushState: stack size " << VariablesStack.size() << std::endl;
}

// Copies the newest entry back but leaves it on the stack; PopState removes it. Step, map and
// impact counters are not stacked, so they keep the values of the run in between. With an empty
// stack the object stays as it is.
inline void Hybrid::TopState() {
  if (VariablesStack.empty() || RKIntegrator.TimeStepStack.empty()) {
    LogLine() << ":TopState: ******Error******: stack empty" << std::endl;
    return;
  }
  Variables = VariablesStack.back();
  Parameters = ParametersStack.back();
  // Goes through ChangeState rather than a plain assignment, so that the storage fits the restored
  // state before anything projects or solves in it.
  ChangeState(StateStack.back(), true);
  Error = ErrorStack.back();
  Clock() = TimeStack.back();
  RKIntegrator.TimeStep = RKIntegrator.TimeStepStack.back();
  LogLine() << ":TopState: stack size " << VariablesStack.size() << std::endl;
}

// Drops the newest entry without restoring variables, parameters, state or clock; of the saved
// values only the integrator's step size is put back. To return to a saved state, call TopState
// first.
inline void Hybrid::PopState() {
  if (VariablesStack.empty() || RKIntegrator.TimeStepStack.empty()) {
    LogLine() << ":PopState: ******Error******: stack empty" << std::endl;
    return;
  }
  VariablesStack.pop_back();
  ParametersStack.pop_back();
  StateStack.pop_back();
  ErrorStack.pop_back();
  TimeStack.pop_back();
  RKIntegrator.TimeStep = RKIntegrator.TimeStepStack.back();
  RKIntegrator.TimeStepStack.pop_back();
  LogLine() << ":PopState: stack size " << VariablesStack.size() << std::endl;
}

// 2-norm condition number of MAT: largest over smallest singular value.
inline double Hybrid::ConditionNum() {
  // Static so that the buffers are reused from call to call; they are shared by all Hybrid
  // objects.
  static dcovector V;
  static dgematrix U, VT;
  // LAPACK's dgesvd overwrites its input, so it works on a copy and MAT survives for later
  // readers.
  MATTemp = MAT;
  MATTemp.dgesvd(V, U, VT);
  const long k = V.l;
  // LAPACK delivers singular values in descending order, so first over last is the ratio wanted. A
  // singular matrix with last value 0 gives infinity, which ConditionNum_IsOk refuses; an empty
  // result counts as 1.
  const double cond = k > 0 ? V(0) / V(k - 1) : 1.0;
  if (Verbose) LogLine() << ":ConditionNum: Mat cond#=" << cond << std::endl;
  return cond;
}

// ---- map state ---------------------------------------------------------------------

inline dcovector Hybrid::GetMapState() {
  dcovector result(MapState.l);
  for (long j = 0; j < MapState.l; ++j) result(j) = Variables(int(MapIndex(j)));
  return result;
}

// Finds a state on the constraints whose map entries equal x. Each pass writes x into the chosen
// variables and projects; projection may shift those entries, so the pass repeats until they come
// out within CstTolerance of x. The returned entries are the projected ones, which can differ
// slightly from x.
inline dcovector Hybrid::SetMapState(dcovector& x) {
  static const int maxcnt = 100;
  static unsigned cnt = 0;
  static double diff = 0.0;
  static double bdiff = 0.0;
  LogLine() << ":SetMapState Begin" << std::endl;
  if (MapState.l != x.l) {
    // Writing MapDim entries from x needs exactly MapDim of them.
    LogLine() << ":SetMapState: wrong input vector length" << std::endl;
    return GetMapState();
  }
  // Starting from VariablesInit makes the variables outside the map independent of the previous
  // run, so equal x and parameters lead to equal starts. The length test above returns before
  // this, leaving state and clock untouched.
  ReducedReset();
  Clock() = 0.0;
  bdiff = 0.0;
  cnt = 0;
  do {
    for (uint j = 0; j < MapDim; ++j) Variables(int(MapIndex(j))) = x(j);
    ProjectConstraints();
    MapState = GetMapState();
    // magnitude of the first entry of largest magnitude (BLAS idamax rule)
    diff = std::fabs(x(0) - MapState(0));
    for (long j = 1; j < x.l; ++j) {
      const double d = std::fabs(x(j) - MapState(j));
      if (d > diff) diff = d;
    }
    // Keeps the largest mismatch over all passes for the log: a large bdiff beside a small diff
    // shows that x was far from the constraints but could be met.
    if (diff > bdiff) bdiff = diff;
    ++cnt;
  } while (diff > CstTolerance && cnt < unsigned(maxcnt));
  // Reaching the limit is only logged; Error stays unset and the caller receives the last
  // projected entries.
  if (cnt == unsigned(maxcnt)) {
    LogLine() << ":SetMapState: max iterations reached while setting map state" << std::endl;
    LogLine() << "  with";
    for (long j = 0; j < x.l; ++j) LogOut << " " << x(j);
    LogOut << std::endl << std::endl;
  }
  LogLine() << ":SetMapState cnt=" << cnt << " bdiff=" << bdiff << " diff=" << diff << " :End"
            << std::endl;
  return GetMapState();
}

// ---- constraint projection -----------------------------------------------------------

inline void Hybrid::ProjectConstraints() {
  if (Verbose) LogLine() << ":ProjectConstraints: begin" << std::endl;
  // No multipliers means nothing to project, as in endofmotion, where the rolling-contact model
  // has 0 rows.
  if (CurrentSysDim == DOF) {
    if (Verbose) LogLine() << ":ProjectConstraints: end (no constraints active)" << std::endl;
    return;
  }
  // q -= that correction, repeated until the position error is within tolerance.
  PosProjections = 0;
  if (CurrentPosCst > 0) {
    Get_CstErr_Pos();
    unsigned k = 0;
    while (true) {
      const double n = nrm2(CstErr_Pos);
      // Allows 20 corrections. Running out is logged without setting Error, and the velocity part
      // below still runs with the last position.
      if (k == 20) {
        LogLine() << ":ProjectConstraints (pos): ******Error******: max iterations reached"
                  << std::endl;
        break;
      }
      // A NaN norm fails this comparison, so the loop then runs to its limit; Variables_AreOk is
      // what catches the bad values afterwards.
      if (n <= CstTolerance) break;
      if (Verbose) {
        LogOut << Counter << ": PRE " << GetTime() << ":ProjectConstraints:projection:" << k
               << " nrm2: " << n << Counter << ":" << GetTime()
               << ":ProjectConstraints:CstErr_Pos:";
        for (long i = 0; i < CstErr_Pos.l; ++i) LogOut << " " << CstErr_Pos(i);
        LogOut << std::endl;
      }
      Get_CstJac_Pos();
      // The Jacobian and the error must belong to the same Variables. The correction c solves J c
      // = error with the smallest norm, so q moves as little as possible. Example: for a
      // constraint q0 - q1 = 0 with error 0.2, J is [1, -1] and c is (0.1, -0.1); subtracting it
      // moves both coordinates by 0.1 to meet halfway.
      PosCorrection = min_norm_correction(CstJac_Pos, CstErr_Pos);
      for (uint i = 0; i < DOF; ++i) Variables(i) -= PosCorrection(i);
      Get_CstErr_Pos();
      ++k;
      ++PosProjections;
      ++PosProjectionsTotal;
      if (Verbose) {
        LogOut << Counter << ": POST" << GetTime() << ":ProjectConstraints:projection:" << (k - 1)
               << " nrm2: " << nrm2(CstErr_Pos) << Counter << ":" << GetTime()
               << ":ProjectConstraints:CstErr_Pos:";
        for (long i = 0; i < CstErr_Pos.l; ++i) LogOut << " " << CstErr_Pos(i);
        LogOut << std::endl;
      }
    }
  }
  // one minimum-norm correction of the speeds
  VelProjections = 0;
  if (CurrentVelCst > 0) {
    // Comes after the position part because the velocity rows depend on the corrected coordinates.
    // The rolling-contact model's errors are linear in the speeds, so one correction suffices up
    // to rounding; a larger remainder is logged and the run goes on.
    Get_CstErr_Vel();
    if (nrm2(CstErr_Vel) > CstTolerance) {
      if (Verbose) {
        LogOut << Counter << ": PRE " << GetTime() << ":ProjectConstraints:CstErr_Vel:";
        for (long i = 0; i < CstErr_Vel.l; ++i) LogOut << " " << CstErr_Vel(i);
        LogOut << std::endl;
      }
      Get_CstJac_Vel();
      VelCorrection = min_norm_correction(CstJac_Vel, CstErr_Vel);
      for (uint i = 0; i < DOF; ++i) Variables(DOF + i) -= VelCorrection(i);
      ++VelProjectionsTotal;
      ++VelProjections;
      Get_CstErr_Vel();
      if (Verbose) {
        LogOut << Counter << ": POST" << GetTime() << ":ProjectConstraints:CstErr_Vel:";
        for (long i = 0; i < CstErr_Vel.l; ++i) LogOut << " " << CstErr_Vel(i);
        LogOut << std::endl;
      }
      if (nrm2(CstErr_Vel) > CstTolerance) {
        LogLine() << ":ProjectConstraints: CstErr_Vel ERROR: ";
        for (long i = 0; i < CstErr_Vel.l; ++i) LogOut << " " << CstErr_Vel(i);
        LogOut << std::endl << std::endl;
      }
    }
  }
  if (Verbose) LogLine() << ":ProjectConstraints: end" << std::endl;
}

// ---- checks ----------------------------------------------------------------------------

inline bool Hybrid::Variables_AreOk() {
  for (long i = 0; i < Variables.l; ++i) {
    if (!std::isfinite(Variables(i))) {
      LogLine() << ":Variables_AreOk: ******Error******: bad state variables" << std::endl;
      return false;
    }
  }
  return true;
}

inline bool Hybrid::ConditionNum_IsOk() {
  // After a state change MAT may have been resized to zeros, and CurrentCondNum may describe the
  // former state, so the number is not judged. The flag holds until Step sets it again after the
  // next events, which also covers the first check of the following step.
  if (StateChanged) return true;
  // The finite test refuses NaN and the infinity of a singular matrix; the limit itself, 1e8,
  // still passes.
  if (std::isfinite(CurrentCondNum) && CurrentCondNum <= MaxCondNum) return true;
  LogLine() << ":ConditionNum_IsOk: ******Error******: bad condition number:" << CurrentCondNum
            << std::endl;
  return false;
}

inline bool Hybrid::StateIsOk() {
  if (!Variables_AreOk()) return false;
  return ConditionNum_IsOk();
}

// ---- simulation step ---------------------------------------------------------------------

inline bool Hybrid::Step() {
  // time of the last frame record; survives resets and restores
  static double tcurr = 0.0;
  static double tlast = 0.0;
  // Once Error is set, steps do nothing and the clock stands still until a reset or TopState
  // changes the flag.
  if (Error) return false;
  // These four copies are the start of the step, from which the bisection FindRoot integrates
  // again. They must be taken together and before Integrate changes Variables.
  VariablesPrev = Variables;
  ParametersPrev = Parameters;
  StatePrev = State;
  TimePrev = GetTime();
  const double dt = RKIntegrator.Integrate(*this, Variables, GetTime(), IntTimeStep, true);
  // Integrate returns the time it actually covered, and the clock advances by that amount rather
  // than by IntTimeStep.
  Clock() += dt;
  // Removes the drift of the integration before the condition number, the checks and the event
  // guards look at the state.
  ProjectConstraints();
  if (RKIntegrator.EventFlag)
    LogLine() << ":Step: Integrator detected event after time " << RKIntegrator.LastStep
              << std::endl;
  // Must precede EventsDo: a state change there can resize MAT and lose the matrix of this step.
  CurrentCondNum = ConditionNum();
  ++Counter;
  if (StateIsOk()) {
    Error = false;
  } else {
    Error = true;
    LogLine() << ":Step: ******Error******: after integrate, project" << CurrentCondNum
              << std::endl;
  }
  // Cleared before the events so that DoImpact alone raises it during this step; later records
  // then tell whether the step contained an impact.
  Impact = false;
  StateAtEvents = State;
  EventsDo();
  StateChanged = (State != StateAtEvents);
  if (StateChanged) LastChangeCounter = Counter;
  Controller();
  tcurr = GetTime();
  bool frame = false;
  // Event steps can be short, so a frame is due only after more than half an interval. With
  // 0.00231209 the threshold is 0.001156045: a step of 0.0005 after a frame writes nothing, and a
  // full one after it does.
  if (tcurr - tlast > 0.5 * IntTimeStep) {
    tlast = tcurr;
    frame = FrameOutput && !Error;
  } else if (tlast - tcurr > IntTimeStep) {
    tlast = tcurr;
  }
  if (frame || Verbose) PrintState(StatesOut, ", ");
  if (!StateIsOk()) {
    Error = true;
    LogLine() << ":Step: ******Error******: after events, controller" << std::endl;
    return false;
  }
  Error = false;
  return true;
}

// ---- impact ----------------------------------------------------------------------------------

inline void Hybrid::DoImpact(StateList impacttype) {
  // Order matters here: the first record shows the state before the impact, ChangeState then sizes
  // the system for the new state, and only after that does the included solver fill and solve it.
  // The condition number is that of the matrix it leaves in MAT.
  ++ImpactCounter;
  Impact = true;
  PrintState(PreImpactsOut, ", ");
  if (FrameOutput)
    LogLine() << ":DoImpact: called with type '" << StateNames[impacttype] << "'" << std::endl;
  ChangeState(impacttype);
  {
#include "eom_impact_solver.c"
  }
  CurrentCondNum = ConditionNum();
  PrintState(PostImpactsOut, ", ");
  if (!ConditionNum_IsOk()) {
    LogLine() << ":Hybrid::DoImpact: Condition number bad:" << CurrentCondNum << std::endl;
    Error = true;
  }
}

// ---- event location by Newton steps in time -----------------------------------------------------

inline bool Hybrid::FindRoot(double (Hybrid::*f)(), double (Hybrid::*fdot)(), bool typeforce) {
  // Goes back from the end of the step to the zero of f by Newton steps in time, each carried out
  // by the integrator. Example: f = -0.002 with rate -4 gives a step of -0.0005. On failure the
  // starting Variables and clock come back and the result is false.
  static const unsigned maxbacks = 30;
  static const double minslope = -0.5;
  static double prevval = 1.0;
  static double currval = 1.0;
  static const double tolmin = 1e-18;
  static const double tolerance = 1e-10;
  static const double maxtimeguessmult = 1.5;
  static const double maxtimebackmult = 1.05;
  static unsigned cnt = 0;
  static double slope = minslope;
  static double localtime = 0.0;
  static double tempstep = 0.0;
  static double storedstep = 0.0;
  static dcovector vtemp(2 * DOF);

  RootError = false;
  if (Verbose) LogLine() << ":FindRoot(2 arg): begin" << std::endl;
  RKIntegrator.SavedTimeStep = RKIntegrator.TimeStep;
  storedstep = IntTimeStep;
  vtemp = Variables;
  cnt = 0;
  currval = (this->*f)();
  localtime = 0.0;
  slope = minslope;

  // slope is a running average of the change in log10 |f| and starts at -0.5, so the first pass
  // needs |f| above 1e-10. From 1e-3 to 1e-7 it becomes (-4 - 0.5) / 2 = -2.25, and the loop goes
  // on even below the tolerance while f still shrinks fast. An exact zero sends slope to minus
  // infinity; the tolmin test then ends the loop.
  while (-localtime <= maxtimeguessmult * storedstep && localtime <= 0.0 &&
         (slope < minslope || std::fabs(currval) > tolerance) && cnt < maxbacks &&
         std::fabs(currval) > tolmin) {
    tempstep = -currval / (this->*fdot)();
    // Written as a negated comparison so that NaN from 0/0 is refused along with the infinity from
    // a zero rate.
    if (!(std::fabs(tempstep) <= maxtimeguessmult * storedstep)) {
      RootError = true;
      LogLine() << ":FindRoot: ******Error******: proposed timestep too large,"
                << " exiting with RootError=true: ratio=" << tempstep / storedstep << std::endl;
      break;
    }
    // The first step should lead back into the step just taken; a forward one is only logged here,
    // and the localtime test after the loop turns it into an error.
    if (tempstep > 0.0 && cnt == 0)
      LogLine() << ":FindRoot: ******Error******: tempstep>0,"
                << " currval=" << currval << " tempstep=" << tempstep
                << " storedstep=" << storedstep << std::endl;
    if (Verbose)
      LogLine() << ":FindRoot: " << cnt << " f=" << currval << " fdot=" << (this->*fdot)()
                << " tau=" << tempstep << std::endl;
    tempstep = RKIntegrator.Integrate(*this, Variables, GetTime(), tempstep, false);
    // Both sums take the time Integrate reports, so that subtracting localtime later restores the
    // clock.
    localtime += tempstep;
    Clock() += tempstep;
    prevval = currval;
    currval = (this->*f)();
    ++cnt;
    slope = (std::log10(std::fabs(currval)) - std::log10(std::fabs(prevval)) + slope) * 0.5;
  }
  if (cnt == maxbacks) {
    LogLine() << ":FindRoot: ******Error******: Too many backsteps, f=" << (this->*f)()
              << std::endl;
    RootError = true;
  }
  // The root has to lie within the last step, with 5 percent of slack. For 0.00231209 that is
  // about 0.00243 back, while the loop itself lets the search travel up to about 0.00347 before
  // stopping.
  if (-localtime >= maxtimebackmult * storedstep || localtime > 0.0) {
    LogLine() << ":FindRoot: ******Error******: State=" << State << ": typeforce=" << typeforce
              << ": root not bracketed by last time step: localtime=" << localtime
              << " storedstep=" << storedstep << std::endl;
    RootError = true;
  }
  if (Verbose) {
    LogLine() << ":FindRoot(2 arg): final value:" << (this->*f)() << std::endl;
    LogLine() << ":FindRoot(2 arg): end" << std::endl;
  }
  // ErrorsOut gets two records, first the point where the search failed, then the restored one.
  if (RootError) {
    PrintState(ErrorsOut, ", ");
    LogLine() << ":FindRoot: ******Error******: RootError=true, restoring previous Variables"
              << std::endl;
    Variables = vtemp;
    Clock() -= localtime;
    PrintState(ErrorsOut, ", ");
  }
  // The short steps of the search must not influence the step size of the simulation that follows.
  RKIntegrator.TimeStep = RKIntegrator.SavedTimeStep;
  LogLine() << ":FindRoot: Done: cnt=" << cnt << " State=" << State << " typeforce=" << typeforce
            << " localtime=" << localtime << " storedstep=" << storedstep << " slope=" << slope
            << " currval=" << currval << std::endl;
  PrintState(GuardRootsOut, ", ");
  return !RootError;
}

// ---- event location by bisection within the last step --------------------------------------------

inline bool Hybrid::FindRoot(double (Hybrid::*f)()) {
  // The end values are taken first, since the next lines put variables, parameters, state and
  // clock back to the start of the step. The search then integrates forward from there with times
  // measured from TimePrev.
  const double tend = GetTime();
  double fb = (this->*f)();
  Variables = VariablesPrev;
  Parameters = ParametersPrev;
  ChangeState(StatePrev, true);
  Clock() = TimePrev;
  double fa = (this->*f)();
  double ta = 0.0;
  double tb = tend - TimePrev;
  double tlocal = 0.0;
  double flocal = fa;
  double fgap = fa - fb;
  unsigned cnt = 0;
  // The guard is expected to fall from fa at the start to a negative fb at the end. A wrong order
  // is logged and the search still runs.
  if (!(fb < fa)) {
    LogLine() << ":FindRoot_Bisection: ERROR: called with non-bracketed root" << std::endl;
    LogLine() << " cnt:" << cnt << " ta: " << ta << " tb: " << tb << " fa: " << fa
              << " fb: " << fb << std::endl;
  }
  // With a flat guard or a step of no length there is nothing to halve, and Variables stays at the
  // start of the step.
  if (std::fabs(fgap) > 1e-12 && tb > 1e-16) {
    // cnt is 0 only on entry, where flocal is fa, so this test concerns the start: a guard already
    // below zero by less than 1e-12 there is taken as the root.
    while (!(cnt == 0 && flocal < 0.0 && std::fabs(flocal) < 1e-12)) {
      // Signed distance from the present point to the middle of the bracket, so integration
      // continues from where it is. Example: with ta = 0 and tb = 0.002 the first d is 0.001; if f
      // is negative there, tb becomes 0.001 and the next d is -0.0005.
      const double d = ((ta - tlocal) + (tb - tlocal)) / 2.0;
      // Clock stays at the start of the step during the search, hence the added tlocal; it is
      // moved once, at the end.
      const double dt = RKIntegrator.Integrate(*this, Variables, GetTime() + tlocal, d, false);
      const double tnew = tlocal + dt;
      flocal = (this->*f)();
      if (flocal < 0.0) {
        tb = tnew;
        fb = flocal;
        fgap = fa - flocal;
      } else if (flocal >= 0.0) {
        ta = tnew;
        fa = flocal;
        fgap = flocal - fb;
      }
      ++cnt;
      tlocal = tnew;
      // Halving a step of 0.00231209 reaches 1e-16 after about 45 passes, so the limit of 55 is a
      // backstop.
      if (std::fabs(fgap) <= 1e-12 || tb - ta <= 1e-16 || cnt > 54) break;
    }
  }
  // Looser than the loop's own limits: a guard and a bracket both within 1e-8 are enough. Without
  // convergence the clock still moves to the point found and the result is true as well; the count
  // logged at shutdown records the case.
  const bool converged =
      cnt <= 54 && std::fabs(flocal) <= 1e-8 && std::fabs(ta - tb) <= 1e-8;
  if (converged) {
    Clock() += tlocal;
    LogLine() << ":FindRoot_Bisection: Done: cnt=" << cnt;
  } else {
    LogLine() << ":FindRoot_Bisection: NonConv: cnt=" << cnt;
    ++RootNonConvCount;
    Clock() += tlocal;
  }
  LogOut << " State=" << State << " flocal=" << flocal << " tlocal=" << tlocal
         << " ta-tb: " << ta - tb << " fa-fb: " << fgap << " ta: " << ta << " tb: " << tb
         << " fa: " << fa << " fb: " << fb << std::endl;
  return true;
}

// ---- map iteration ----------------------------------------------------------------------------------

// Steps until the section event, 20 time units, an error or the model's own stop.
// An iteration whose clock stalls (events located at one instant over and over,
// as a foot chattering at a grazing contact) would never reach the time limit:
// when maxstill steps in a row have not carried the clock a five-hundredth of
// an interval beyond where that run of steps began, the iteration fails with
// Error set. The margin is small: a foot that comes to rest through many small
// bounces carries the clock on by microseconds a step and must not be cut.
inline void Hybrid::RunMap() {
  static const unsigned maxstill = 100;
  // Measured from the present clock, so an iteration that does not start at time 0 gets the full
  // 20 units too.
  const double tmax = GetTime() + 20.0;
  // For an interval of 0.00231209 this is about 4.6e-6.
  const double progress = 0.002 * IntTimeStep;
  double mark = GetTime();  // the clock when the current run of steps began
  unsigned still = 0;       // steps since then
  MapOk = false;
  LastMapFailure = nullptr;
  while (true) {
    Step();
    // Errors and the time limit are tested before the section event, so a failed or late step is
    // not also examined for a section crossing.
    if (Error) break;
    if (GetTime() >= tmax) break;
    if (Map_Function()) break;
    if (Model_MapStop()) break;
    if (GetTime() - mark >= progress) {
      mark = GetTime();
      still = 0;
    } else if (++still == maxstill) {
      LogLine() << ":IterateMap: ******Error******: no progress in time: " << maxstill
                << " steps left the clock below " << mark + progress << std::endl;
      Error = true;
      LastMapFailure = "no progress in time";
      break;
    }
  }
  // Keeps the more specific reason when the stall test has already given one.
  if (Error && !LastMapFailure) LastMapFailure = "the simulation failed";
  bool ok = true;
  if (GetTime() >= tmax) {
    LogLine() << ":IterateMap: max time elapsed before desired state occured" << std::endl;
    ok = false;
  }
  // The map is meant to lead from the initial state back to it; ending in another one, such as
  // endofmotion when the run began in rolling, fails the iteration.
  if (State != State_Init) {
    LogLine() << ":IterateMap: did not return to initial state" << std::endl;
    ok = false;
  }
  if (Error) {
    LogLine() << ":IterateMap: ******Error****** detected: exited" << std::endl;
    ok = false;
  }
  ++MapCounter;
  MapOk = ok;
  // Set before the record is printed, so the column GetTime() - MapTime is 0 in the map record and
  // counts from this event in later ones.
  MapTime = GetTime();
  PrintState(MapsOut, ", ");
}

// Continues from the present state and leaves the object at the end point. The result is returned
// for failed iterations as well, so check MapOk before using it.
inline dcovector Hybrid::IterateMap() {
  RunMap();
  return GetMapState();
}

// Evaluates the map at x and leaves variables, parameters, state, clock and step size as they
// were. The result must be read before TopState overwrites Variables. TopState also restores
// Error, so a failure is to be read from MapOk and LastMapFailure, which are not restored.
inline dcovector Hybrid::IterateMap_ThenRestore(dcovector& x) {
  PushState();
  SetMapState(x);
  RunMap();
  dcovector result = GetMapState();
  TopState();
  PopState();
  return result;
}

// ---- state records ------------------------------------------------------------------------------------

inline void Hybrid::PrintState(std::ostream& outstream, std::string sep) {
  // Returns before anything is written, so a suppressed record leaves no partial line.
  if (NoPrint) return;
  if (Verbose) LogLine() << ":PrintState begin" << std::endl;
  for (long i = 0; i < Variables.l; ++i) outstream << Variables(i) << sep;
  {
#include "print_necoords.c"
  }
  PrintRest(outstream, sep);
  if (Verbose) LogLine() << ":PrintState end" << std::endl;
}

inline void Hybrid::PrintRest(std::ostream& outstream, std::string sep) {
  if (Verbose) LogLine() << ":PrintRest begin" << std::endl;
  for (long j = 0; j < Parameters.l; ++j) outstream << Parameters(j) << sep;
  {
#include "print_functions.c"
  }
  // These 16 values must keep their number and order: the rolling-contact model asserts that 16
  // columns remain from HybState on. The logarithm is minus infinity when the integration error is
  // 0, and each value, the last included, is followed by the separator.
  outstream << int(State) << sep << int(Impact) << sep << Counter << sep << PosProjections << sep
            << VelProjections << sep << Time << sep << GetTime() - MapTime << sep << MapCounter
            << sep << ImpactCounter << sep << CurrentCondNum << sep
            << RKIntegrator.IntegrationError << sep
            << std::log10(std::fabs(RKIntegrator.IntegrationError)) << sep
            << RKIntegrator.TimeStep << sep << RKIntegrator.FailCounter << sep
            << RKIntegrator.StepCounter << sep << RKIntegrator.SingCounter << sep << std::endl;
  if (Verbose) LogLine() << ":PrintRest end" << std::endl;
}

#endif  // HYBRID_IMPL_H
