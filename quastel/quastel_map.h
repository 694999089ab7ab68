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
};

#endif  // TREVOLT_QUASTEL_QUASTEL_MAP_H
