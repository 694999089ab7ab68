// Adaptive embedded Runge-Kutta 4(5) integrator with the coefficients of
// J. R. Cash and A. H. Karp, "A variable order Runge-Kutta method for
// initial value problems with rapidly varying right-hand sides",
// ACM Trans. Math. Software 16 (1990) 201-222.
//
// The fifth-order solution advances the state; the difference to the
// embedded fourth-order solution, without the factor h, is the error
// measure that steers the step size.  Integration can stop after the first
// accepted sub-step at which the system's event test fires.
//
// A System offers
//   void operator()(dcovector& x, double t, dcovector& dxdt);  // x' at (x, t)
//   bool EventsCheck();                                         // event test
// EventsCheck is called only when Integrate runs with events set; it reads
// the system's own state, which is the integrated vector in the simulator.

#ifndef TREVOLT_RUNTIME_RUNGEKUTTA_H
#define TREVOLT_RUNTIME_RUNGEKUTTA_H

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <vector>

#include "cpplapack.h"

namespace rkck {
// Cash-Karp table: nodes a_i, couplings b_ij, fifth-order weights c_i and
// error weights dc_i = c_i - (fourth-order weight).
constexpr double a2 = 1.0 / 5.0, a3 = 3.0 / 10.0, a4 = 3.0 / 5.0, a5 = 1.0,
                 a6 = 7.0 / 8.0;
constexpr double b21 = 1.0 / 5.0;
constexpr double b31 = 3.0 / 40.0, b32 = 9.0 / 40.0;
constexpr double b41 = 3.0 / 10.0, b42 = -9.0 / 10.0, b43 = 6.0 / 5.0;
constexpr double b51 = -11.0 / 54.0, b52 = 5.0 / 2.0, b53 = -70.0 / 27.0,
                 b54 = 35.0 / 27.0;
constexpr double b61 = 1631.0 / 55296.0, b62 = 175.0 / 512.0,
                 b63 = 575.0 / 13824.0, b64 = 44275.0 / 110592.0,
                 b65 = 253.0 / 4096.0;
constexpr double c1 = 37.0 / 378.0, c3 = 250.0 / 621.0, c4 = 125.0 / 594.0,
                 c6 = 512.0 / 1771.0;
constexpr double dc1 = c1 - 2825.0 / 27648.0, dc3 = c3 - 18575.0 / 48384.0,
                 dc4 = c4 - 13525.0 / 55296.0, dc5 = -277.0 / 14336.0,
                 dc6 = c6 - 1.0 / 4.0;
}  // namespace rkck

class RungeKuttaCKAdaptive {
 public:
  int Dim;                  // length of the integrated state (2 DOF in the simulator)
  dcovector StageState;     // state at which stages 2 to 6 are evaluated
  dcovector K1;             // stage derivative at the start of the sub-step
  dcovector ErrorEstimate;  // embedded error of the last trial sub-step
  dcovector K2, K3, K4, K5, K6;  // stage derivatives 2 to 6
  bool EventFlag;                // last call stopped at an event
  std::deque<double> TimeStepStack;  // step sizes saved with the simulator state
  double TimeStep;        // next trial sub-step; carried from call to call
  double LastStep;        // last accepted sub-step of the last call (0: none)
  double InitTimeStep;    // step size the simulator's resets start from
  double SavedTimeStep;   // TimeStep kept across an event location
  double TimeStep_Min;    // smallest proposed step magnitude
  double TimeStep_Max;    // largest proposed step magnitude
  double ScaleExponent;   // step scaling (HighRatio / err_ratio)^ScaleExponent
  double IntegrationError;  // sum of emax h / tint over the accepted sub-steps
  double Error_Requested;   // error bound of the largest error entry
  double AcceptRatio;       // largest accepted error ratio
  double LowRatio;          // below it the step grows
  double HighRatio;         // above it the step shrinks; target of the scaling
  double MaxScale;          // bound of one rescaling, either way
  int StepCounter;          // accepted sub-steps of the last call
  int FailCounter;          // rejected sub-steps of the last call
  int SingCounter;          // proposals raised to TimeStep_Min in the last call
  int MaxFails;             // consecutive rejections before giving up
  std::vector<double>* StepLog = nullptr;  // when set, every accepted step length is appended
  long GiveUps = 0;         // calls that gave up since construction
  int MaxReports = 3;       // give-ups whose failure report is printed (in the process)
  // give-ups of every integrator of this kind in the process, the copies that run map
  // iterations in threads among them: the report's bound holds for the run
  static std::atomic<long>& ReportedGiveUps() {
    static std::atomic<long> n{0};
    return n;
  }

  // dim defaults to the planar simulator's state length 2 DOF = 12.
  explicit RungeKuttaCKAdaptive(double ErrorRequested, int dim = 12)
      : Dim(dim),
        StageState(dim),
        K1(dim),
        ErrorEstimate(dim),
        K2(dim),
        K3(dim),
        K4(dim),
        K5(dim),
        K6(dim),
        EventFlag(false),
        TimeStep(0.00231209 / 10.0),
        LastStep(0.00231209 / 10.0),
        InitTimeStep(0.00231209 / 10.0),
        SavedTimeStep(0.00231209 / 10.0),
        TimeStep_Min(1e-10),
        TimeStep_Max(0.1),
        ScaleExponent(0.25),
        IntegrationError(0.0),
        Error_Requested(ErrorRequested),
        AcceptRatio(1.0),
        LowRatio(0.4),
        HighRatio(0.5),
        MaxScale(10.0),
        StepCounter(0),
        FailCounter(0),
        SingCounter(0),
        MaxFails(20) {}

  // Step-size stack of the simulator's state stack (at most 100 entries;
  // an overflow is a failure: the message is flushed and the program ends
  // with status 1, as the simulator's own stack overflow does).
  void PushState() {
    if (TimeStepStack.size() >= 100) {
      std::cout << "integrator PushState ERROR, stack overflow" << std::endl;
      std::cerr.flush();
      std::exit(1);
    }
    TimeStepStack.push_back(TimeStep);
  }
  // TimeStep from the top entry, which stays.
  void TopState() {
    if (!TimeStepStack.empty()) TimeStep = TimeStepStack.back();
  }
  // Removes the top entry; TimeStep takes its value.
  void PopState() {
    if (TimeStepStack.empty()) return;
    TimeStep = TimeStepStack.back();
    TimeStepStack.pop_back();
  }

  // Advances x (Dim entries, in place) from time t over tint (either sign).
  // Returns the time covered: tint, or less after an event stop, or the
  // time covered plus tint after MaxFails consecutive rejected sub-steps
  // (a give-up: counted in GiveUps, reported on standard output the first
  // MaxReports times).
  template <class System>
  double Integrate(System& sys, dcovector& x, double t, const double& tint,
                   bool events);
};

template <class System>
double RungeKuttaCKAdaptive::Integrate(System& sys, dcovector& x, double t,
                                       const double& tint_ref, bool events) {
  using namespace rkck;
  // A copy: the caller's interval may live where the system or this call
  // writes (a member such as TimeStep), and must not move meanwhile.
  const double tint = tint_ref;
  LastStep = 0.0;
  IntegrationError = 0.0;
  StepCounter = FailCounter = SingCounter = 0;
  EventFlag = false;
  double clk = 0.0;
  int localfails = 0;
  bool last = false;
  const double dir = (tint < 0.0) ? -1.0 : 1.0;

  double* const X = x.data();
  double* const S = StageState.data();
  double* const k1 = K1.data();
  double* const k2 = K2.data();
  double* const k3 = K3.data();
  double* const k4 = K4.data();
  double* const k5 = K5.data();
  double* const k6 = K6.data();
  double* const E = ErrorEstimate.data();

  for (;;) {
    double h = dir * std::fabs(TimeStep);
    if (std::fabs(h) >= std::fabs(tint - clk)) {
      h = tint - clk;
      last = true;
    }
    const double ts = t + clk;

    sys(x, ts, K1);
    for (int k = 0; k < Dim; ++k) S[k] = X[k] + h * (b21 * k1[k]);
    sys(StageState, ts + a2 * h, K2);
    for (int k = 0; k < Dim; ++k) S[k] = X[k] + h * (b31 * k1[k] + b32 * k2[k]);
    sys(StageState, ts + a3 * h, K3);
    for (int k = 0; k < Dim; ++k)
      S[k] = X[k] + h * (b41 * k1[k] + b42 * k2[k] + b43 * k3[k]);
    sys(StageState, ts + a4 * h, K4);
    for (int k = 0; k < Dim; ++k)
      S[k] = X[k] + h * (b51 * k1[k] + b52 * k2[k] + b53 * k3[k] + b54 * k4[k]);
    sys(StageState, ts + a5 * h, K5);
    for (int k = 0; k < Dim; ++k)
      S[k] = X[k] + h * (b61 * k1[k] + b62 * k2[k] + b63 * k3[k] + b64 * k4[k] +
                         b65 * k5[k]);
    sys(StageState, ts + a6 * h, K6);

    // Error entry of largest magnitude, signed, the first on ties.  A NaN
    // in any entry makes the whole measure NaN, so that the sub-step is
    // rejected rather than accepted on the strength of its finite entries.
    // Every entry is filled, so the vector describes this trial whole.
    double emax = 0.0;
    bool nan_entry = false;
    for (int k = 0; k < Dim; ++k) {
      E[k] = dc1 * k1[k] + dc3 * k3[k] + dc4 * k4[k] + dc5 * k5[k] + dc6 * k6[k];
      if (std::isnan(E[k])) {
        if (!nan_entry) emax = E[k];
        nan_entry = true;
      } else if (!nan_entry && std::fabs(E[k]) > std::fabs(emax)) {
        emax = E[k];
      }
    }
    const double err_ratio = std::fabs(emax) / Error_Requested;

    const bool accepted =
        !(err_ratio > AcceptRatio || !std::isfinite(err_ratio)) ||
        std::fabs(h) < TimeStep_Min;
    if (accepted) {
      for (int k = 0; k < Dim; ++k)
        X[k] += h * (c1 * k1[k] + c3 * k3[k] + c4 * k4[k] + c6 * k6[k]);
      clk += h;
      ++StepCounter;
      // An empty interval (h = tint = 0) adds nothing, not 0/0.
      if (tint != 0.0) IntegrationError += emax * h / tint;
      LastStep = h;
      localfails = 0;
      if (StepLog) StepLog->push_back(h);
    } else {
      ++localfails;
      ++FailCounter;
      last = false;
    }

    double scaling = 1.0;
    if (err_ratio > HighRatio || err_ratio < LowRatio) {
      scaling = std::pow(HighRatio / err_ratio, ScaleExponent);
      if (scaling > MaxScale) scaling = MaxScale;
      if (scaling < 1.0 / MaxScale) scaling = 1.0 / MaxScale;
    }
    // A shortened final sub-step neither grows nor replaces the stored size.
    if (!(accepted && (last || h == tint) && scaling >= 1.0)) {
      TimeStep = h * scaling;
      if (std::fabs(TimeStep) > TimeStep_Max) {
        TimeStep = dir * TimeStep_Max;
      } else if (std::fabs(TimeStep) < TimeStep_Min) {
        TimeStep = dir * TimeStep_Min;
        ++SingCounter;
      }
    }

    if (events && accepted && !last && clk > 0.0)
      EventFlag = sys.EventsCheck();
    else
      EventFlag = false;

    if (localfails >= MaxFails) {
      // the report of the first give-ups, then one line that says no more come
      ++GiveUps;
      const long reported = ++ReportedGiveUps();
      if (reported > MaxReports) {
        if (reported == MaxReports + 1)
          std::cout << "ERROR: Integrate(): too many failed step attempts again; further "
                       "reports of this integrator are not printed"
                    << std::endl;
        return clk + tint;
      }
      std::cout << "ERROR: Integrate(): too many failed step attempts, possible singularity"
                << " Called with tint=" << tint << " TimeStep=" << TimeStep
                << " err_ratio=" << err_ratio << " Variables=";
      for (int k = 0; k < Dim; ++k) std::cout << " " << X[k];
      std::cout << std::endl << std::endl;
      std::cout << " tint=" << tint << " clk=" << clk << " h=" << h
                << " err_ratio=" << err_ratio << " scaling=" << scaling
                << " StepCounter=" << StepCounter << " FailCounter=" << FailCounter
                << " localfails=" << localfails << " lastfailed=" << (accepted ? 0 : 1)
                << " SingCounter=" << SingCounter << std::endl;
      std::cout << " ******* artificially returning time+tint **********" << std::endl;
      return clk + tint;
    }
    if (EventFlag || (last && accepted)) return clk;
  }
}

#endif  // TREVOLT_RUNTIME_RUNGEKUTTA_H
