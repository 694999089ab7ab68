// Bodies of the model-independent members of Hybrid; included by Hybrid.h.
#ifndef HYBRID_IMPL_H
#define HYBRID_IMPL_H

#include <climits>
#include <sstream>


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

  for (uint k = 0; k < NumStates; ++k) {
    StatePosDOCs[k] = StateVelDOCs[k] = 0;
    StateAccDOCs[k] = UINT_MAX;  // marks a count the model did not set
  }
  {
#include "vars_assign.c"
  }
#ifndef HYBRID_MODEL_SETS_ACCDOCS
  for (uint k = 0; k < NumStates; ++k) StateAccDOCs[k] = StateVelDOCs[k];
#endif

  Core::OpenOutputs(*this);

  for (uint k = 0; k < NumStates; ++k) {
    if (StateAccDOCs[k] == UINT_MAX || k >= StateNames.size()) {
      std::ostringstream msg;
      msg << "Hybrid: the model's vars_assign.c leaves state " << k
          << " without a name or without a multiplier count";
      Fatal(msg.str());
    }
  }

  Core::Start(*this);
}

inline Hybrid::~Hybrid() { Core::Shutdown(*this); }

inline void Hybrid::Reset() { Core::Reset(*this); }

inline void Hybrid::ReducedReset() { Core::ReducedReset(*this); }

inline std::string Hybrid::ReadInit(dcovector& v, const std::string& primary,
                                    const std::string& fallback) {
  return Core::ReadInit(*this, v, primary, fallback);
}

inline bool Hybrid::WriteData(dcovector& v, const std::string& outfile,
                              const std::string& keyfile) {
  return Core::WriteData(*this, v, outfile, keyfile);
}

inline bool Hybrid::SaveState(const std::string& vars_out, const std::string& pars_out) {
  return Core::SaveState(*this, vars_out, pars_out);
}

// ---- log and exits -------------------------------------------------------------

inline std::ostream& Hybrid::LogLine() {
  LogOut << Counter << ":" << GetTime();
  return LogOut;
}

inline void Hybrid::FlushAll() { Core::FlushAll(*this); }

inline void Hybrid::Fatal(const std::string& message) { Core::Fatal(*this, message); }

// ---- state changes and stack -----------------------------------------------------

inline void Hybrid::ChangeState(StateList s, bool quiet) { Core::ChangeState(*this, s, quiet); }

inline void Hybrid::ResizeStorage(unsigned s) { Core::ResizeStorage(*this, int(s)); }

inline void Hybrid::PushState() { Core::PushState(*this); }

// The integrator's step length goes on a stack of its own (100 entries).
inline void Hybrid::CoreTraits::push_integrator(Hybrid& s) {
  if (s.RKIntegrator.TimeStepStack.size() >= 100) {
    std::cout << "integrator PushState ERROR, stack overflow" << std::endl;
    s.FlushAll();
    std::exit(1);
  }
  s.RKIntegrator.TimeStepStack.push_back(s.RKIntegrator.TimeStep);
}

inline void Hybrid::TopState() {
  if (VariablesStack.empty() || RKIntegrator.TimeStepStack.empty()) {
    LogLine() << ":TopState: ******Error******: stack empty" << std::endl;
    return;
  }
  Variables = VariablesStack.back();
  Parameters = ParametersStack.back();
  ChangeState(StateStack.back(), true);
  Error = ErrorStack.back();
  Clock() = TimeStack.back();
  RKIntegrator.TimeStep = RKIntegrator.TimeStepStack.back();
  LogLine() << ":TopState: stack size " << VariablesStack.size() << std::endl;
}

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
  static dcovector V;
  MATTemp = MAT;
  MATTemp.dgesvd(V);
  const long k = V.l;
  const double cond = k > 0 ? V(0) / V(k - 1) : 1.0;
  if (Verbose) LogLine() << ":ConditionNum: Mat cond#=" << cond << std::endl;
  return cond;
}

// ---- map state, projection, checks, step --------------------------------------------

inline dcovector Hybrid::GetMapState() { return Core::GetMapState(*this); }

inline dcovector Hybrid::SetMapState(dcovector& x) { return Core::SetMapState(*this, x); }

inline void Hybrid::ProjectConstraints() { Core::ProjectConstraints(*this); }

inline void Hybrid::CoreTraits::trace_pos(Hybrid& s, bool post, unsigned k,
                                          const dcovector& err) {
  if (!s.Verbose) return;
  s.LogOut << s.Counter << (post ? ": POST" : ": PRE ") << s.GetTime()
           << ":ProjectConstraints:projection:" << k << " nrm2: " << nrm2(err) << s.Counter
           << ":" << s.GetTime() << ":ProjectConstraints:CstErr_Pos:";
  for (long i = 0; i < err.l; ++i) s.LogOut << " " << err(i);
  s.LogOut << std::endl;
}

inline void Hybrid::CoreTraits::trace_vel(Hybrid& s, bool post, unsigned,
                                          const dcovector& err) {
  if (!s.Verbose) return;
  s.LogOut << s.Counter << (post ? ": POST" : ": PRE ") << s.GetTime()
           << ":ProjectConstraints:CstErr_Vel:";
  for (long i = 0; i < err.l; ++i) s.LogOut << " " << err(i);
  s.LogOut << std::endl;
}

inline bool Hybrid::Variables_AreOk() { return Core::Variables_AreOk(*this); }

inline bool Hybrid::ConditionNum_IsOk() { return Core::ConditionNum_IsOk(*this); }

inline bool Hybrid::StateIsOk() { return Core::StateIsOk(*this); }

inline bool Hybrid::Step() { return Core::Step(*this); }

// ---- impact ----------------------------------------------------------------------------------

inline void Hybrid::DoImpact(StateList impacttype) {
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

// ---- event location and map iteration ----------------------------------------------------

inline bool Hybrid::FindRoot(double (Hybrid::*f)(), double (Hybrid::*fdot)(), bool typeforce) {
  return Core::FindRootNewton(*this, f, fdot, typeforce);
}

inline bool Hybrid::FindRoot(double (Hybrid::*f)()) { return Core::FindRootBisection(*this, f); }

inline void Hybrid::RunMap() {
  LastMapFailure = nullptr;
  LastMapTimedOut = false;
  Core::RunMap(*this);
}

inline dcovector Hybrid::IterateMap() {
  RunMap();
  return GetMapState();
}

inline dcovector Hybrid::IterateMap_ThenRestore(dcovector& x) {
  PushState();
  SetMapState(x);
  RunMap();
  dcovector result = GetMapState();
  TopState();
  PopState();
  return result;
}

// ---- state records ------------------------------------------------------------------------------

inline void Hybrid::PrintState(std::ostream& outstream, std::string sep) {
  Core::PrintState(*this, outstream, sep);
}

inline void Hybrid::PrintRest(std::ostream& outstream, std::string sep) {
  Core::PrintRest(*this, outstream, sep);
}

#endif  // HYBRID_IMPL_H
