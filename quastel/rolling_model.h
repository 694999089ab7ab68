// The rolling-contact model of quastel in closed form: a wheel with a
// torus-shaped rim (outer radius P8, tube radius P9) rolling without slipping
// on the plane z = 0 of a frame whose x axis points downhill, and a seat body
// hinged on the wheel's axle (its centre of mass P10 along its own z axis from
// the wheel centre), under gravity (P11, slope angle P12).
//
// State: coordinates q0..q11 (wheel centre x y z, lean, axle rotation,
// heading; seat centre x y z, lean, rotation, heading), then speeds w0..w11
// (centre velocities in the frame, angular velocities along each body's own
// x, y, z axes). A body's orientation is R = Rz(heading) Rx(lean) Ry(rotation).
//
// Constrained system: [[M, G^T], [G, 0]] [w_dot; lambda] = [f; gamma] with
// gamma = -(dG/dt) w along q_dot = K(q) w. Rows of G, in this order: lean tie,
// heading tie, seat joint x y z, contact point x y z (the last three only in
// rolling).
//
// Every function works on plain arrays (q: 12 coordinates, w: 12 speeds,
// P: 16 parameters, L: 12 speed derivatives), allocates nothing and reads
// nothing else.
#ifndef TREVOLT_QUASTEL_ROLLING_MODEL_H
#define TREVOLT_QUASTEL_ROLLING_MODEL_H

#include <math.h>

namespace rolling_contact {

constexpr int Coordinates = 12;
constexpr int Rows = 8;  // constraint rows of rolling; freefall has the first 5
constexpr double TwoPi = 6.283185307179586;

// Sines and cosines of the six angles.
struct Trig {
  double s3, c3, s4, c4, s5, c5, s9, c9, s10, c10, s11, c11;
  explicit Trig(const double* q) {
    sincos(q[3], &s3, &c3);
    sincos(q[4], &s4, &c4);
    sincos(q[5], &s5, &c5);
    sincos(q[9], &s9, &c9);
    sincos(q[10], &s10, &c10);
    sincos(q[11], &s11, &c11);
  }
};

// Columns R e_x, R e_y, R e_z of R = Rz(heading) Rx(lean) Ry(rotation), from
// the sines and cosines of lean (l), rotation (r) and heading (h).
struct Axes {
  double x[3], y[3], z[3];
  Axes(double sl, double cl, double sr, double cr, double sh, double ch)
      : x{ch * cr - sh * sl * sr, sh * cr + ch * sl * sr, -cl * sr},
        y{-sh * cl, ch * cl, sl},
        z{ch * sr + sh * sl * cr, sh * sr - ch * sl * cr, cl * cr} {}
};
inline Axes wheel_axes(const Trig& t) { return Axes(t.s3, t.c3, t.s4, t.c4, t.s5, t.c5); }
inline Axes seat_axes(const Trig& t) { return Axes(t.s9, t.c9, t.s10, t.c10, t.s11, t.c11); }

typedef double RowBlock[Rows][Coordinates];

// M = diag(P0, P0, P0, P1, P2, P3, P4, P4, P4, P5, P6, P7).
inline double mass(const double* P, int i) {
  static const int index[Coordinates] = {0, 0, 0, 1, 2, 3, 4, 4, 4, 5, 6, 7};
  return P[index[i]];
}

// Gravity on both centres and the gyroscopic terms of both bodies.
inline void applied_forces(const double* w, const double* P, double* f) {
  double sa, ca;
  sincos(P[12], &sa, &ca);
  const double g = P[11];
  f[0] = P[0] * g * sa;
  f[1] = 0.0;
  f[2] = -P[0] * g * ca;
  f[3] = (P[2] - P[3]) * w[4] * w[5];
  f[4] = (P[3] - P[1]) * w[3] * w[5];
  f[5] = (P[1] - P[2]) * w[3] * w[4];
  f[6] = P[4] * g * sa;
  f[7] = 0.0;
  f[8] = -P[4] * g * ca;
  f[9] = (P[6] - P[7]) * w[10] * w[11];
  f[10] = (P[7] - P[5]) * w[9] * w[11];
  f[11] = (P[5] - P[6]) * w[9] * w[10];
}

// Kinematic matrix K(q), q_dot = K w; all 144 cells of the column-major
// 12 x 12 array K. The angle rows invert the angular velocity of
// Rz(heading) Rx(lean) Ry(rotation).
inline void kinematic_matrix(const Trig& t, double* K) {
  for (int i = 0; i < Coordinates * Coordinates; ++i) K[i] = 0.0;
  auto at = [K](int i, int j) -> double& { return K[i + Coordinates * j]; };
  for (int i : {0, 1, 2, 6, 7, 8}) at(i, i) = 1.0;
  auto body = [&at](int o, double sl, double cl, double sr, double cr) {
    // o: index of the lean; o + 1 rotation, o + 2 heading
    at(o, o) = cr;
    at(o, o + 2) = sr;
    at(o + 1, o) = sl * sr / cl;
    at(o + 1, o + 1) = 1.0;
    at(o + 1, o + 2) = -sl * cr / cl;
    at(o + 2, o) = -sr / cl;
    at(o + 2, o + 2) = cr / cl;
  };
  body(3, t.s3, t.c3, t.s4, t.c4);
  body(9, t.s9, t.c9, t.s10, t.c10);
}

// Contact rows x and y of G: coefficients of w3, w4, w5 (the rest is w0 or
// w1), (R1 e_i) x r_c with r_c the contact offset.
struct ContactRows {
  double x3, x4, x5, y3, y4, y5;
  ContactRows(const Trig& t, const double* P) {
    const double P9 = P[9], D = P[8] - P9;
    x3 = -D * t.c3 * t.c4 * t.s5 - P9 * (t.s3 * t.s4 * t.c5 + t.c4 * t.s5);
    x4 = -D * t.c5 - P9 * t.c3 * t.c5;
    x5 = -D * t.c3 * t.s4 * t.s5 + P9 * (t.s3 * t.c4 * t.c5 - t.s4 * t.s5);
    y3 = D * t.c3 * t.c4 * t.c5 + P9 * (t.c4 * t.c5 - t.s3 * t.s4 * t.s5);
    y4 = -D * t.s5 - P9 * t.c3 * t.s5;
    y5 = D * t.c3 * t.s4 * t.c5 + P9 * (t.s3 * t.c4 * t.s5 + t.s4 * t.c5);
  }
};

// The first m rows of G (m = 8 in rolling, 5 in freefall); every cell of
// those rows is written.
inline void constraint_rows(const Trig& t, const double* P, int m, RowBlock& G) {
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < Coordinates; ++j) G[k][j] = 0.0;
  if (m <= 0) return;
  G[0][3] = t.c4;
  G[0][5] = t.s4;
  G[0][9] = -t.c10;
  G[0][11] = -t.s10;
  if (m <= 1) return;
  G[1][3] = -t.s4 / t.c3;
  G[1][5] = t.c4 / t.c3;
  G[1][9] = t.s10 / t.c9;
  G[1][11] = -t.c10 / t.c9;
  // seat joint: wheel centre - seat centre + P10 (w10 R2 e_x - w9 R2 e_y)
  const double P10 = P[10];
  const Axes R2 = seat_axes(t);
  for (int k = 2; k < m && k < 5; ++k) {
    G[k][k - 2] = 1.0;
    G[k][k + 4] = -1.0;
    G[k][9] = -P10 * R2.y[k - 2];
    G[k][10] = P10 * R2.x[k - 2];
  }
  if (m <= 5) return;
  const ContactRows r(t, P);
  G[5][0] = 1.0;
  G[5][3] = r.x3;
  G[5][4] = r.x4;
  G[5][5] = r.x5;
  G[6][1] = 1.0;
  G[6][3] = r.y3;
  G[6][4] = r.y4;
  G[6][5] = r.y5;
  if (m <= 7) return;
  const double D = P[8] - P[9];
  G[7][2] = 1.0;
  G[7][3] = D * t.s3 * t.c4;
  G[7][5] = D * t.s3 * t.s4;
}

// gamma = -(dG/dt) w for the first m rows.
inline void constraint_gamma(const Trig& t, const double* w, const double* P, int m,
                             double* gamma) {
  if (m <= 0) return;
  // wheel: lean rate l1, auxiliary a1, heading rate e1, rotation rate r1; seat likewise
  const double l1 = t.c4 * w[3] + t.s4 * w[5];
  const double a1 = t.s4 * w[3] - t.c4 * w[5];
  const double tan3 = t.s3 / t.c3;
  const double r1 = w[4] + tan3 * a1;
  const double l2 = t.c10 * w[9] + t.s10 * w[11];
  const double a2 = t.s10 * w[9] - t.c10 * w[11];
  const double tan9 = t.s9 / t.c9;
  const double r2 = w[10] + tan9 * a2;
  gamma[0] = a1 * r1 - a2 * r2;
  if (m <= 1) return;
  gamma[1] = (l1 / t.c3) * (r1 + tan3 * a1) - (l2 / t.c9) * (r2 + tan9 * a2);
  if (m <= 2) return;
  // P10 (-w9 w11 R2 e_x - w10 w11 R2 e_y + (w9^2 + w10^2) R2 e_z)
  const double P10 = P[10];
  const Axes R2 = seat_axes(t);
  const double ax = -w[9] * w[11], ay = -w[10] * w[11], az = w[9] * w[9] + w[10] * w[10];
  for (int i = 0; i < 3 && 2 + i < m; ++i)
    gamma[2 + i] = P10 * (ax * R2.x[i] + ay * R2.y[i] + az * R2.z[i]);
  if (m <= 5) return;
  // -(Omega1 x rdot_c), Omega1 the wheel's angular velocity in the frame
  const double D = P[8] - P[9];
  const double e1 = -a1 / t.c3;
  const Axes R1 = wheel_axes(t);
  double Om[3];
  for (int i = 0; i < 3; ++i) Om[i] = w[3] * R1.x[i] + w[4] * R1.y[i] + w[5] * R1.z[i];
  const double rd[3] = {D * (-t.c3 * t.s5 * l1 - t.s3 * t.c5 * e1),
                        D * (t.c3 * t.c5 * l1 - t.s3 * t.s5 * e1), D * t.s3 * l1};
  gamma[5] = -(Om[1] * rd[2] - Om[2] * rd[1]);
  gamma[6] = -(Om[2] * rd[0] - Om[0] * rd[2]);
  if (m <= 7) return;
  gamma[7] = -(Om[0] * rd[1] - Om[1] * rd[0]);
}

// ---- position level -----------------------------------------------------------

// Height of the wheel's lowest point above the ground (guard npz).
inline double contact_height(const double* q, const double* P) {
  return q[2] + (P[9] - P[8]) * cos(q[3]) - P[9];
}

// Seat joint height: z of wheel centre - seat centre + P10 R2 e_z.
inline double seat_height(const double* q, const double* P) {
  return q[2] - q[8] + P[10] * cos(q[9]) * cos(q[10]);
}

// Position errors of a state with p rows (4 rolling, 2 freefall): lean tie,
// heading tie, seat joint height, contact height.
inline void position_errors(const double* q, const double* P, int p, double* e) {
  if (p > 0) e[0] = q[3] - q[9];
  if (p > 1) e[1] = q[5] - q[11];
  if (p > 2) e[2] = seat_height(q, P);
  if (p > 3) e[3] = contact_height(q, P);
}

// Their Jacobian in q0..q11, p rows of the column-major array J (leading
// dimension p); every cell written.
inline void position_jacobian(const double* q, const double* P, int p, double* J) {
  for (int i = 0; i < p * Coordinates; ++i) J[i] = 0.0;
  auto at = [J, p](int i, int j) -> double& { return J[i + p * j]; };
  if (p > 0) {
    at(0, 3) = 1.0;
    at(0, 9) = -1.0;
  }
  if (p > 1) {
    at(1, 5) = 1.0;
    at(1, 11) = -1.0;
  }
  if (p > 2) {
    double s9, c9, s10, c10;
    sincos(q[9], &s9, &c9);
    sincos(q[10], &s10, &c10);
    at(2, 2) = 1.0;
    at(2, 8) = -1.0;
    at(2, 9) = -P[10] * s9 * c10;
    at(2, 10) = -P[10] * c9 * s10;
  }
  if (p > 3) {
    at(3, 2) = 1.0;
    at(3, 3) = (P[8] - P[9]) * sin(q[3]);
  }
}

// ---- velocity level -----------------------------------------------------------

inline double dot(const double* row, const double* w) {
  double s = 0.0;
  for (int j = 0; j < Coordinates; ++j) s += row[j] * w[j];
  return s;
}

// Contact point z velocity, w2 + (P8 - P9) s3 (c4 w3 + s4 w5) (guard npz_t_alt).
inline double contact_z_velocity(const double* q, const double* w, const double* P) {
  return w[2] + (P[8] - P[9]) * sin(q[3]) * (cos(q[4]) * w[3] + sin(q[4]) * w[5]);
}

// ---- second derivatives by the record's rule ------------------------------------
// d/dt of a velocity row times w, taking each coordinate's rate as the speed of
// the same index (not K w) and each speed's rate as L of the same index.

typedef double (*RuleFunction)(const Trig& t, const double* w, const double* L, const double* P);

inline double seat_x_acceleration(const Trig& t, const double* w, const double* L,
                                  const double* P) {
  const double P10 = P[10];
  return L[0] - L[6] +
         P10 * (t.c9 * t.s11 * L[9] + (t.c10 * t.c11 - t.s9 * t.s10 * t.s11) * L[10]) +
         P10 * w[9] * (t.c9 * t.c11 * w[11] - t.s9 * t.s11 * w[9]) -
         P10 * w[10] *
             (t.c10 * t.s11 * w[11] + t.c11 * t.s10 * w[10] + t.c9 * t.s10 * t.s11 * w[9] +
              t.s9 * t.s10 * t.c11 * w[11] + t.s9 * t.s11 * t.c10 * w[10]);
}

inline double seat_y_acceleration(const Trig& t, const double* w, const double* L,
                                  const double* P) {
  const double P10 = P[10];
  return L[1] - L[7] - P10 * t.c9 * t.c11 * L[9] +
         P10 * (t.c10 * t.s11 + t.s9 * t.s10 * t.c11) * L[10] +
         P10 * w[9] * (t.s9 * t.c11 * w[9] + t.c9 * t.s10 * t.c11 * w[10] + t.c9 * t.s11 * w[11]) +
         P10 * w[10] *
             (t.c11 * (t.c10 * w[11] + t.s9 * t.c10 * w[10]) -
              t.s10 * t.s11 * (w[10] + t.s9 * w[11]));
}

inline double seat_z_acceleration(const Trig& t, const double* w, const double* L,
                                  const double* P) {
  const double P10 = P[10];
  return L[2] - L[8] - P10 * (t.s9 * L[9] + t.c9 * t.s10 * L[10]) -
         P10 * t.c9 * (w[9] * w[9] + t.c10 * w[10] * w[10]) + P10 * t.s9 * t.s10 * w[9] * w[10];
}

// The x row's coefficients rotate into the y row's under d/dq4 and d/dq5:
// d(x3, x5)/dq4 = (-x5, x3), d(x3, x4, x5)/dq5 = -(y3, y4, y5), and likewise
// d(y3, y5)/dq4 = (-y5, y3), d(y3, y4, y5)/dq5 = (x3, x4, x5).
inline double contact_x_acceleration(const Trig& t, const double* w, const double* L,
                                     const double* P) {
  const ContactRows r(t, P);
  const double P9 = P[9], D = P[8] - P9;
  const double vy = r.y3 * w[3] + r.y4 * w[4] + r.y5 * w[5];
  const double dq3 = (D * t.s3 * t.c4 * t.s5 - P9 * t.c3 * t.s4 * t.c5) * w[3] +
                     P9 * t.s3 * t.c5 * w[4] +
                     (D * t.s3 * t.s4 * t.s5 + P9 * t.c3 * t.c4 * t.c5) * w[5];
  const double dq4 = -r.x5 * w[3] + r.x3 * w[5];
  return L[0] + r.x3 * L[3] + r.x4 * L[4] + r.x5 * L[5] + w[3] * dq3 + w[4] * dq4 - w[5] * vy;
}

inline double contact_y_acceleration(const Trig& t, const double* w, const double* L,
                                     const double* P) {
  const ContactRows r(t, P);
  const double P9 = P[9], D = P[8] - P9;
  const double vx = r.x3 * w[3] + r.x4 * w[4] + r.x5 * w[5];
  const double dq3 = (-D * t.s3 * t.c4 * t.c5 - P9 * t.c3 * t.s4 * t.s5) * w[3] +
                     P9 * t.s3 * t.s5 * w[4] +
                     (-D * t.s3 * t.s4 * t.c5 + P9 * t.c3 * t.c4 * t.s5) * w[5];
  const double dq4 = -r.y5 * w[3] + r.y3 * w[5];
  return L[1] + r.y3 * L[3] + r.y4 * L[4] + r.y5 * L[5] + w[3] * dq3 + w[4] * dq4 + w[5] * vx;
}

inline double contact_z_acceleration(const Trig& t, const double* w, const double* L,
                                     const double* P) {
  const double D = P[8] - P[9];
  return L[2] +
         D * (t.s3 * (t.c4 * L[3] + t.s4 * L[5]) + t.c3 * w[3] * (t.c4 * w[3] + t.s4 * w[5]) +
              t.s3 * w[4] * (t.c4 * w[5] - t.s4 * w[3]));
}

}  // namespace rolling_contact

#endif  // TREVOLT_QUASTEL_ROLLING_MODEL_H
