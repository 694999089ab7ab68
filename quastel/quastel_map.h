// quastel's simulator with the map iteration with restore that the monitor's
// Newton search and finite-difference Jacobian call: P(x) from the map state
// x, the simulator put back as it was (state, parameters, discrete state,
// error flag, clock and the adaptive integrator's carried step).
//
// P is the map that quastel walks: one revolution from a section state in
// rolling. quastel starts in freefall (its State_Init), so the state a map
// state x is written into is taken from the walk: at construction the
// simulator walks its map, as quastel does, until an iteration starts and
// ends rolling on the ground (five iterations at most), and keeps the section
// state reached as the template; the simulator stays there, so that a search
// starts from it. x is written into the template and the rest made to satisfy
// every constraint of rolling (the lean and heading ties at the speed level
// too), the written entries kept exactly; so P depends on x alone (and on
// the template's position, heading and seat position, to which the motion
// on level ground is blind). Every iteration starts with the integrator step
// that the walk had at the template, or FirstStep when set. Without a
// template every P(x) fails, MapFailure saying why.
#ifndef TREVOLT_QUASTEL_QUASTEL_MAP_H
#define TREVOLT_QUASTEL_QUASTEL_MAP_H

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "Hybrid_quastel.h"

class QuastelMapSystem : public Hybrid {
 public:
  QuastelMapSystem() {
    const int max_walk = 5;
    for (int k = 1; k <= max_walk; ++k) {
      const bool rolling_at_start = State == rolling;
      IterateMap();
      if (Hybrid::MapFailure()) break;
      if (rolling_at_start && State == rolling) {
        Template = Variables;
        TemplateStep = RKIntegrator.TimeStep;
        HaveTemplate = true;
        Message() << "QuastelMapSystem: the map's template is the section state of walk iteration "
                  << k << std::endl;
        return;
      }
    }
    Message() << "QuastelMapSystem: " << NoTemplate << std::endl;
  }

  // Places the simulator on x (see above); the map state reached.
  dcovector SetMapState(dcovector& x) {
    Place(x);
    return GetMapState();
  }

  dcovector IterateMap_ThenRestore(dcovector& x) {
    const dcovector variables(Variables), parameters(Parameters);
    const StateList state = State;
    const bool error = Error;
    const double time = GetTime();
    const double step = RKIntegrator.TimeStep;
    PlacementFailed = !Place(x);
    if (!PlacementFailed) IterateMap();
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

  // Null when the last map iteration ended at the end of a revolution.
  const char* MapFailure() const {
    if (!HaveTemplate) return NoTemplate;
    if (PlacementFailed) return "the map state does not fit the rolling constraints";
    return Hybrid::MapFailure();
  }

  dcovector Template;          // the full state at the walk's section
  bool HaveTemplate = false;   // the walk reached one
  double TemplateStep = 0.0;   // the adaptive integrator's step there
  double FirstStep = 0.0;      // first trial step of every iteration (0: TemplateStep)
  bool PlacementFailed = false;

 private:
  friend HybridCore;
  QuastelMapSystem(const QuastelMapSystem&) = default;
  QuastelMapSystem& operator=(const QuastelMapSystem&) = default;

  static constexpr const char* NoTemplate =
      "the walk reached no revolution that starts and ends rolling";

  // The template with x at the mapped entries, the other coordinates moved
  // onto the position rows of rolling by Gauss-Newton steps, and the other
  // speeds solved from all eight rows of G. False when that fails.
  bool Place(const dcovector& x) {
    if (!HaveTemplate) return false;
    Error = false;
    Counter = 0;
    Parameters = ParametersInit;
    ChangeState(rolling, true);
    Variables = Template;
    Clock() = 0.0;
    RKIntegrator.TimeStep = FirstStep > 0.0 ? FirstStep : TemplateStep;
    bool mapped[2 * DOF] = {};
    for (long j = 0; j < x.l; ++j) {
      const int i = int(MapIndex(j));
      mapped[i] = true;
      Variables(i) = x(j);
    }
    const int max_passes = 20;
    int pass = 0;
    // a replay of the exact Jacobian goes on to rounding: while the error still falls
    const bool to_rounding = Replay.replaying();
    double previous = std::numeric_limits<double>::infinity();
    for (Get_CstErr_Pos();; Get_CstErr_Pos()) {
      const double e = nrm2(CstErr_Pos);
      if (to_rounding ? (e == 0.0 || e >= previous) : e <= CstTolerance) break;
      previous = e;
      if (++pass > max_passes) return false;
      Get_CstJac_Pos();
      for (int i = 0; i < DOF; ++i)
        if (mapped[i])
          for (long r = 0; r < CstJac_Pos.m; ++r) CstJac_Pos(r, i) = 0.0;
      const dcovector d = min_norm_correction(CstJac_Pos, CstErr_Pos);
      for (int i = 0; i < DOF; ++i)
        if (!mapped[i]) Variables(i) -= d(i);
    }
    rolling_contact::RowBlock G;
    rolling_contact::constraint_rows(rolling_contact::Trig(Variables.data()), Parameters.data(),
                                     rolling_contact::Rows, G);
    int free_speed[DOF];
    int n = 0;
    for (int j = 0; j < DOF; ++j)
      if (!mapped[DOF + j]) free_speed[n++] = j;
    if (n != rolling_contact::Rows) return false;
    dgematrix A(n, n);
    dcovector b(n);
    for (int r = 0; r < n; ++r) {
      double s = 0.0;
      for (int j = 0; j < DOF; ++j)
        if (mapped[DOF + j]) s += G[r][j] * Variables(DOF + j);
      b(r) = -s;
      for (int c = 0; c < n; ++c) A(r, c) = G[r][free_speed[c]];
    }
    if (A.dgesv(b) != 0) return false;
    for (int c = 0; c < n; ++c) {
      if (!std::isfinite(b(c))) return false;
      Variables(DOF + free_speed[c]) = b(c);
    }
    MapState = GetMapState();
    return true;
  }
};

#endif  // TREVOLT_QUASTEL_QUASTEL_MAP_H
