// The structure of one map iteration, recorded and replayed: what makes the
// map iterations of the exact Jacobian (analysis/map_jacobian.h) one smooth
// discrete map of their start.
//
// A recording iteration runs as always and writes a tape: the accepted steps
// of every integration of a step, the state at which every step's event
// handling began, every event location with the time it moved, and the
// discrete state at the end of every step. A replay from a nearby start
// consumes the tape in the same order:
//   - the recorded steps, each taken whole (no step control, no event test);
//   - the model's event tests see the recorded state, so that every event is
//     handled at the step it was in the recording, while the location itself
//     starts from the replay's own state and solves the event time to
//     rounding along a fixed number of equal steps (Newton steps in time for
//     a guard with its rate, secant steps for a guard alone);
//   - projections and the map-state setting iterate to rounding instead of
//     to their tolerance.
// Anything else that differs (another location, another state at the end of
// a step, the section at another step, an error) fails the replay, with the
// reason.
#ifndef TREVOLT_CORE_MAP_REPLAY_H
#define TREVOLT_CORE_MAP_REPLAY_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "numerics/cpplapack.h"

namespace map_replay {

enum class Kind : unsigned char { Integration, NewtonRoot, BisectionRoot, StepEnd };

struct Entry {
  Kind kind;
  int a = 0;       // Integration: first index into steps; roots: equal steps
                   // of the location; StepEnd: State
  int b = 0;       // Integration: number of steps; NewtonRoot: 1 when the
                   // location failed; StepEnd: Impact
  int c = 0;       // Integration: 1 when it stopped at an event; StepEnd: 1
                   // when the map iteration ended after this step
  double t = 0.0;  // Integration: the time advanced; roots: the time the
                   // location moved
};

struct MapTrace {
  std::vector<Entry> tape;
  std::vector<double> steps;   // accepted step lengths of every integration, in order
  std::vector<double> states;  // state and clock where every step's event handling began
};

// The simulator's recorder and player; off unless a Jacobian asks.
struct Replay {
  enum Mode { off, record, replay };
  Mode mode = off;
  MapTrace* out = nullptr;        // the tape being recorded
  const MapTrace* in = nullptr;   // the tape being replayed
  std::size_t cursor = 0;         // next entry of in
  std::size_t step = 0;           // steps replayed
  const char* failure = nullptr;  // why the replay left the tape
  dcovector held;                 // the replay's state while the event tests see the record's
  double held_clock = 0.0;
  bool holding = false;

  bool recording() const { return mode == record; }
  bool replaying() const { return mode == replay; }
  void put(const Entry& e) { out->tape.push_back(e); }
  // The next entry, which must be of kind k; else the replay fails.
  const Entry* take(Kind k) {
    if (failure) return nullptr;
    if (cursor >= in->tape.size() || in->tape[cursor].kind != k) {
      failure = "the event sequence changed";
      return nullptr;
    }
    return &in->tape[cursor++];
  }
  void fail(const char* why) {
    if (!failure) failure = why;
  }
};

// The time sigma at which guard(flow(sigma)) = 0, by Newton steps from the
// recorded time: flow(s) puts the system at time s from the location's start,
// guard() and rate() read it. Steps until one is at most 1e-9 of scale (the
// convergence is quadratic, so the time is then exact to rounding); false
// when a step is not finite or 50 do not converge. The system is left at the
// time returned.
template <class Flow, class Guard, class Rate>
bool solve_newton(Flow flow, Guard guard, Rate rate, double& sigma, double scale) {
  for (int k = 0; k < 50; ++k) {
    flow(sigma);
    const double d = -guard() / rate();
    if (!std::isfinite(d)) return false;
    sigma += d;
    if (std::fabs(d) <= 1e-9 * scale) {
      flow(sigma);
      return true;
    }
  }
  return false;
}

// The same for a guard without its rate, by secant steps from the recorded
// time and a neighbour at 1e-6 of scale. Ends once a step is at most 1e-13 of
// scale, or the steps stop shrinking below 1e-9 of scale (rounding of the
// guard), or the guard is exactly 0.
template <class Flow, class Guard>
bool solve_secant(Flow flow, Guard guard, double& sigma, double scale) {
  double s0 = sigma;
  flow(s0);
  double f0 = guard();
  double s1 = sigma + 1e-6 * scale;
  double prev = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 60; ++k) {
    flow(s1);
    const double f1 = guard();
    if (f1 == 0.0) {
      sigma = s1;
      return true;
    }
    const double d = -f1 * (s1 - s0) / (f1 - f0);
    if (!std::isfinite(d)) return false;
    s0 = s1;
    f0 = f1;
    s1 += d;
    const double a = std::fabs(d);
    if (a <= 1e-13 * scale || (a <= 1e-9 * scale && a >= prev)) {
      sigma = s1;
      flow(sigma);
      return true;
    }
    prev = a;
  }
  return false;
}

}  // namespace map_replay

#endif  // TREVOLT_CORE_MAP_REPLAY_H
