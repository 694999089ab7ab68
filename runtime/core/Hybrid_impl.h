// Bodies of the members of Hybrid that are not the core's; included by
// Hybrid.h.
#ifndef HYBRID_IMPL_H
#define HYBRID_IMPL_H

// ---- construction ---------------------------------------------------------------

// The state tables from the model's vars_assign.c, then the core's start.
inline Hybrid::Hybrid(bool frameoutput)
    : HybridCore(frameoutput, /*IntTimeStep*/ 0.00231209, /*IntTolerance*/ 1e-10),
      VariablesSet(2 * DOF),
      PosCorrection(DOF),
      VelCorrection(DOF),
      RKIntegrator(IntTolerance, int(2 * DOF)) {
  {
#include "vars_assign.c"
  }
#ifndef HYBRID_MODEL_SETS_ACCDOCS
  for (uint k = 0; k < NumStates; ++k) StateAccDOCs[k] = StateVelDOCs[k];
#endif
  Start();
}

// ---- state stack -------------------------------------------------------------------

inline void Hybrid::TopState() {
  if (VariablesStack.empty() || RKIntegrator.TimeStepStack.empty()) {
    Message() << "TopState: ******Error******: stack empty" << std::endl;
    return;
  }
  Variables = VariablesStack.back();
  Parameters = ParametersStack.back();
  ChangeState(StateStack.back(), true);
  Error = ErrorStack.back();
  Clock() = TimeStack.back();
  RKIntegrator.TimeStep = RKIntegrator.TimeStepStack.back();
  Message() << "TopState: stack size " << VariablesStack.size() << std::endl;
}

inline void Hybrid::PopState() {
  if (VariablesStack.empty() || RKIntegrator.TimeStepStack.empty()) {
    Message() << "PopState: ******Error******: stack empty" << std::endl;
    return;
  }
  VariablesStack.pop_back();
  ParametersStack.pop_back();
  StateStack.pop_back();
  ErrorStack.pop_back();
  TimeStack.pop_back();
  RKIntegrator.TimeStep = RKIntegrator.TimeStepStack.back();
  RKIntegrator.TimeStepStack.pop_back();
  Message() << "PopState: stack size " << VariablesStack.size() << std::endl;
}

// 2-norm condition number of MAT: largest over smallest singular value.
inline double Hybrid::ConditionNum() {
  static dcovector V;
  MATTemp = MAT;
  MATTemp.dgesvd(V);
  const long k = V.l;
  const double cond = k > 0 ? V(0) / V(k - 1) : 1.0;
  if (Verbose) Message() << "ConditionNum: Mat cond#=" << cond << std::endl;
  return cond;
}

// ---- map iteration with restore --------------------------------------------------------------

inline dcovector Hybrid::IterateMap_ThenRestore(dcovector& x) {
  PushState();
  SetMapState(x);
  RunMap();
  dcovector result = GetMapState();
  TopState();
  PopState();
  return result;
}

#endif  // HYBRID_IMPL_H
