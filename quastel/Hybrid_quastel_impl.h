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
      RKIntegrator(2 * DOF, false, IntTolerance),
      RKIntegratorFixed(2 * DOF, true, IntTolerance),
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

  Core::OpenOutputs(*this);
  Core::Start(*this);
}

inline Hybrid::~Hybrid() { Core::Shutdown(*this); }

inline void Hybrid::Reset() { Core::Reset(*this); }

inline void Hybrid::ReducedReset() { Core::ReducedReset(*this); }

// ---- init files, exits --------------------------------------------------------------------

inline void Hybrid::ReadInit(dcovector& v, const std::string& primary,
                             const std::string& fallback) {
  Core::ReadInit(*this, v, primary, fallback);
}

inline void Hybrid::FlushAll() { Core::FlushAll(*this); }

inline void Hybrid::Fatal(const std::string& message) { Core::Fatal(*this, message); }

// ---- log lines, state changes, storage, stack -----------------------------------------------

inline std::ostream& Hybrid::Message() { return Core::Log(*this); }

inline void Hybrid::ChangeState(StateList s, bool quiet) { Core::ChangeState(*this, s, quiet); }

inline void Hybrid::ResizeStorage(int s) { Core::ResizeStorage(*this, s); }

inline void Hybrid::PushState() { Core::PushState(*this); }

// ---- checks, step, event location, map -------------------------------------------------------

inline bool Hybrid::Variables_AreOk() { return Core::Variables_AreOk(*this); }

inline bool Hybrid::ConditionNum_IsOk() { return Core::ConditionNum_IsOk(*this); }

inline bool Hybrid::StateIsOk() { return Core::StateIsOk(*this); }

inline bool Hybrid::Step() { return Core::Step(*this); }

inline bool Hybrid::FindRoot(double (Hybrid::*f)(), double (Hybrid::*fdot)(), bool typeforce) {
  return Core::FindRootNewton(*this, f, fdot, typeforce);
}

inline bool Hybrid::FindRoot(double (Hybrid::*f)()) { return Core::FindRootBisection(*this, f); }

inline dcovector Hybrid::GetMapState() { return Core::GetMapState(*this); }

inline dcovector Hybrid::SetMapState(dcovector& x, bool fromreset) {
  (void)fromreset;
  return Core::SetMapState(*this, x);
}

inline dcovector Hybrid::IterateMap() {
  Core::RunMap(*this);
  return GetMapState();
}

inline bool Hybrid::MapStop() {
  if (State == endofmotion) {
    Variables(4) -= rolling_contact::TwoPi;
    ChangeState(rolling);
    LastMapEnd = MapRevolution;
    return true;
  }
  if (State == rolling && std::cos(Variables(3)) < 0.02) {
    LastMapEnd = MapTippedOver;
    return true;
  }
  if (ImpactCounter > 1000) {
    LastMapEnd = MapImpactLimit;
    return true;
  }
  return false;
}

// Errors (a stalled clock among them, where the core watches for it) count
// as a failed simulation.
inline void Hybrid::MapEnded(MapEndCause cause) {
  LastMapEnd = cause == MapEndCause::TimeLimit ? MapTimeLimit : MapError;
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

// ---- constraint projection, saved state, state records ------------------------------------------

inline void Hybrid::ProjectConstraints() { Core::ProjectConstraints(*this); }

inline void Hybrid::CoreTraits::trace(Hybrid& s, const char* label, int k, const dcovector& err) {
  s.Message() << label << k << " nrm2: " << nrm2(err) << " err: ";
  for (long i = 0; i < err.l; ++i) s.LogOut << " " << err(i);
  s.LogOut << std::endl;
}

// Keys from keyfile, a temporary file renamed over outfile, and no save of a
// vector with a non-finite entry (the previous file stays).
inline bool Hybrid::WriteData(dcovector& v, const std::string& outfile,
                              const std::string& keyfile) {
  return Core::WriteData(*this, v, outfile, keyfile);
}

inline bool Hybrid::SaveState(const std::string& vars_out, const std::string& pars_out) {
  return Core::SaveState(*this, vars_out, pars_out);
}

inline void Hybrid::PrintState(std::ostream& outstream, std::string sep) {
  Core::PrintState(*this, outstream, sep);
}

// body coordinates
inline void Hybrid::PrintModelCoords(std::ostream& out, const std::string& sep) {
  for (int i = 0; i < DOF; ++i) out << Variables(i) << sep;
}

inline void Hybrid::PrintRest(std::ostream& outstream, std::string sep) {
  Core::PrintRest(*this, outstream, sep);
}

#endif  // TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H
