// Bodies of the runtime members of quastel's Hybrid that are not the core's:
// construction, the ends of a map iteration and the body coordinates of the
// state record. Included by Hybrid_quastel.h.
#ifndef TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H
#define TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H

#include <cmath>

// ---- construction ----------------------------------------------------------------------

// The model's states (constraint counts and names), then the core's start.
inline Hybrid::Hybrid()
    : HybridCore(/*FrameOutput*/ true, /*IntTimeStep*/ 0.05, /*IntTolerance*/ 1e-14),
      CstCorr_Pos(DOF),
      CstCorr_Vel(DOF),
      KinematicMatrix(DOF, DOF),
      RKIntegrator(2 * DOF, false, IntTolerance),
      RKIntegratorFixed(2 * DOF, true, IntTolerance),
      LastMapEnd(MapNotRun) {
  const int pos[NumStates] = {4, 2, 0}, vel[NumStates] = {6, 3, 0}, acc[NumStates] = {8, 5, 0};
  const char* const names[NumStates] = {"rolling", "freefall", "endofmotion"};
  for (int k = 0; k < NumStates; ++k) {
    StatePosDOCs[k] = pos[k];
    StateVelDOCs[k] = vel[k];
    StateAccDOCs[k] = acc[k];
    StateNames.push_back(names[k]);
  }
  State_Init = freefall;
  Start();
}

// ---- ends of a map iteration ------------------------------------------------------------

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

// MapStop has recorded its own end. Errors (a stalled clock among them, where
// the core watches for it) count as a failed simulation.
inline void Hybrid::MapEnded(MapEndCause cause) {
  if (cause == MapEndCause::ModelStop) return;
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

// ---- state record -------------------------------------------------------------------------

// body coordinates
inline void Hybrid::PrintModelCoords(std::ostream& out, const std::string& sep) {
  for (int i = 0; i < DOF; ++i) out << Variables(i) << sep;
}

#endif  // TREVOLT_QUASTEL_HYBRID_QUASTEL_IMPL_H
