// quastel's simulator with the map iteration with restore that the monitor's
// Newton search and finite-difference Jacobian call: P(x) from the map state
// x, the simulator put back as it was (state, parameters, discrete state,
// error flag, clock and the adaptive integrator's carried step).
#ifndef TREVOLT_QUASTEL_QUASTEL_MAP_H
#define TREVOLT_QUASTEL_QUASTEL_MAP_H

#include "Hybrid_quastel.h"

class QuastelMapSystem : public Hybrid {
 public:
  dcovector IterateMap_ThenRestore(dcovector& x) {
    const dcovector variables(Variables), parameters(Parameters);
    const StateList state = State;
    const bool error = Error;
    const double time = GetTime();
    const double step = RKIntegrator.TimeStep;
    SetMapState(x);
    IterateMap();
    dcovector result = GetMapState();
    Variables = variables;
    Parameters = parameters;
    ChangeState(state, true);
    Error = error;
    Clock() = time;
    RKIntegrator.TimeStep = step;
    return result;
  }

  // The exact Jacobian and the threads of a Jacobian's map iterations
  // (analysis/map_jacobian.h) on this map.
  dcovector IterateMap_Record(dcovector& x, MapTrace& trace) {
    return Hybrid::IterateMap_Record<QuastelMapSystem>(x, trace);
  }
  bool IterateMap_Replay(const dcovector& x, const MapTrace& trace, dcovector& px,
                         std::string& why) {
    return Hybrid::IterateMap_Replay<QuastelMapSystem>(x, trace, px, why);
  }
  std::unique_ptr<QuastelMapSystem> MakeWorker(long k) const {
    return Hybrid::MakeWorker<QuastelMapSystem>(k);
  }

  QuastelMapSystem() = default;

 private:
  friend HybridCore;
  QuastelMapSystem(const QuastelMapSystem&) = default;
  QuastelMapSystem& operator=(const QuastelMapSystem&) = default;
};

#endif  // TREVOLT_QUASTEL_QUASTEL_MAP_H
