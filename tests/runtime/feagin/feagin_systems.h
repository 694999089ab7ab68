// Test systems of 24 values with closed-form solutions, for the Feagin
// integrator's tests and benchmarks.  The layout follows the simulator's:
// the first 12 values are coordinates, the last 12 their speeds.
#pragma once

#include <cmath>

namespace feagin_systems {

constexpr int N = 24;

// Twelve independent oscillators x_k'' = -w_k^2 x_k, w_k = 1 + k / 16, with
// x_k = A_k cos(w_k t + p_k): amplitudes and phases differ per oscillator.
struct Oscillators {
  static double w(int k) { return 1.0 + k / 16.0; }
  static double amp(int k) { return 0.5 + 0.1 * k; }
  static double phase(int k) { return 0.3 * k; }
  int calls = 0;
  void operator()(double* x, double, double* dxdt) {
    ++calls;
    for (int k = 0; k < 12; ++k) {
      dxdt[k] = x[12 + k];
      dxdt[12 + k] = -w(k) * w(k) * x[k];
    }
  }
  bool EventsCheck() { return false; }
  static void exact(double t, double* x) {
    for (int k = 0; k < 12; ++k) {
      x[k] = amp(k) * std::cos(w(k) * t + phase(k));
      x[12 + k] = -amp(k) * w(k) * std::sin(w(k) * t + phase(k));
    }
  }
};

// Six Kepler orbits r'' = -r / |r|^3 (mu = 1, semi-major axis 1, period
// 2 pi) of eccentricity e, each started at its own mean anomaly and turned
// by its own angle in the plane.  Orbit m has position (x[2m], x[2m+1]) and
// velocity (x[12+2m], x[13+2m]).
struct Kepler {
  double e = 0.5;
  int calls = 0;
  static double anomaly0(int m) { return 0.9 * m; }
  static double turn(int m) { return 0.7 * m + 0.2; }
  void operator()(double* x, double, double* dxdt) {
    ++calls;
    for (int m = 0; m < 6; ++m) {
      const double px = x[2 * m], py = x[2 * m + 1];
      const double r = std::sqrt(px * px + py * py);
      const double r3 = r * r * r;
      dxdt[2 * m] = x[12 + 2 * m];
      dxdt[2 * m + 1] = x[13 + 2 * m];
      dxdt[12 + 2 * m] = -px / r3;
      dxdt[13 + 2 * m] = -py / r3;
    }
  }
  bool EventsCheck() { return false; }
  // Eccentric anomaly from Kepler's equation E - e sin E = M, by Newton.
  double eccentric(double M) const {
    double E = M + e * std::sin(M);
    for (int i = 0; i < 60; ++i) {
      const double d = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
      E -= d;
      if (std::fabs(d) < 1e-17) break;
    }
    return E;
  }
  void exact(double t, double* x) const {
    const double b = std::sqrt(1.0 - e * e);
    for (int m = 0; m < 6; ++m) {
      const double E = eccentric(anomaly0(m) + t);
      const double Edot = 1.0 / (1.0 - e * std::cos(E));
      const double X = std::cos(E) - e, Y = b * std::sin(E);
      const double VX = -std::sin(E) * Edot, VY = b * std::cos(E) * Edot;
      const double c = std::cos(turn(m)), s = std::sin(turn(m));
      x[2 * m] = c * X - s * Y;
      x[2 * m + 1] = s * X + c * Y;
      x[12 + 2 * m] = c * VX - s * VY;
      x[13 + 2 * m] = s * VX + c * VY;
    }
  }
};

// Twelve unit masses in a row, tied to each other and to two walls by unit
// springs: x_k'' = x_{k-1} - 2 x_k + x_{k+1} with x_{-1} = x_{12} = 0.  A
// cheap coupled system of the simulator's size; its energy is conserved.
struct OscillatorChain {
  int calls = 0;
  void operator()(double* x, double, double* dxdt) {
    ++calls;
    for (int k = 0; k < 12; ++k) {
      const double left = (k > 0) ? x[k - 1] : 0.0;
      const double right = (k < 11) ? x[k + 1] : 0.0;
      dxdt[k] = x[12 + k];
      dxdt[12 + k] = left - 2.0 * x[k] + right;
    }
  }
  bool EventsCheck() { return false; }
  static void start(double* x) {
    for (int k = 0; k < 12; ++k) {
      x[k] = std::sin(0.4 * (k + 1));
      x[12 + k] = 0.1 * std::cos(0.7 * k);
    }
  }
  static double energy(const double* x) {
    double e = 0.0;
    for (int k = 0; k < 12; ++k) e += 0.5 * x[12 + k] * x[12 + k];
    for (int k = 0; k <= 12; ++k) {
      const double left = (k > 0) ? x[k - 1] : 0.0;
      const double right = (k < 12) ? x[k] : 0.0;
      e += 0.5 * (right - left) * (right - left);
    }
    return e;
  }
};

}  // namespace feagin_systems
