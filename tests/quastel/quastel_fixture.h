// Shared by quastel's tests and benchmarks: a simulator built in a scratch
// working directory from the shipped data, and an independent description of
// the model's geometry (rotations written out here, finite differences) that
// the tests hold the simulator's formulas against.
#ifndef QUASTEL_FIXTURE_H
#define QUASTEL_FIXTURE_H

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "scratch_dir.h"
#include "Hybrid_quastel.h"

namespace quastel_test {

typedef std::array<double, 3> Vec3;
typedef std::array<double, 9> Mat3;  // row major

// Copies the shipped files_init/ into dir and makes dir/files_out.
inline void LayOutWorkDir(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "files_init");
  for (const char* f : {"vars.init", "pars.init", "mapindex.init"})
    fs::copy_file(fs::path(QUASTEL_INIT_DIR) / f, dir / "files_init" / f,
                  fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "files_out");
}

// Every test in a fresh directory with the shipped data; the simulator is
// made on demand (its constructor reads files_init/).
class QuastelTest : public support::ScratchDir {
 protected:
  QuastelTest() : support::ScratchDir("quastel-") {}
  void SetUp() override {
    support::ScratchDir::SetUp();
    LayOutWorkDir(dir_);
  }
  void TearDown() override {
    sim_.reset();
    support::ScratchDir::TearDown();
  }
  Hybrid& Sim() {
    if (!sim_) sim_ = std::make_unique<Hybrid>();
    return *sim_;
  }
  std::unique_ptr<Hybrid> sim_;
};

// ---- rotations --------------------------------------------------------------------------

inline Mat3 Mul(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return c;
}
inline Vec3 Apply(const Mat3& a, const Vec3& v) {
  Vec3 r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i] += a[3 * i + k] * v[k];
  return r;
}
inline Mat3 Transposed(const Mat3& a) {
  Mat3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[3 * i + j] = a[3 * j + i];
  return t;
}
inline Mat3 RotZ(double a) { return {cos(a), -sin(a), 0, sin(a), cos(a), 0, 0, 0, 1}; }
inline Mat3 RotX(double a) { return {1, 0, 0, 0, cos(a), -sin(a), 0, sin(a), cos(a)}; }
inline Mat3 RotY(double a) { return {cos(a), 0, sin(a), 0, 1, 0, -sin(a), 0, cos(a)}; }
// Body axes to frame: heading about z, then lean about x, then rotation about y.
inline Mat3 BodyRotation(double lean, double rot, double heading) {
  return Mul(RotZ(heading), Mul(RotX(lean), RotY(rot)));
}
inline Mat3 Wheel(const double* q) { return BodyRotation(q[3], q[4], q[5]); }
inline Mat3 Seat(const double* q) { return BodyRotation(q[9], q[10], q[11]); }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The lowest point of the rim, from the wheel centre: the point of the
// rim's centre circle (radius P8 - P9 in the wheel plane) farthest down,
// then P9 down. Found here from the axle direction alone.
inline Vec3 ContactOffset(const double* q, const double* P) {
  const Mat3 R = Wheel(q);
  const Vec3 axle = {R[1], R[4], R[7]};
  Vec3 d = {axle[2] * axle[0], axle[2] * axle[1], axle[2] * axle[2] - 1.0};  // -e_z off the axle
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double r = P[8] - P[9];
  return {r * d[0] / n, r * d[1] / n, r * d[2] / n - P[9]};
}

// Wheel centre minus seat centre plus P10 times the seat's z axis: zero on
// the hinge.
inline Vec3 HingeGap(const double* q, const double* P) {
  const Mat3 R = Seat(q);
  return {q[0] - q[6] + P[10] * R[2], q[1] - q[7] + P[10] * R[5], q[2] - q[8] + P[10] * R[8]};
}

// ---- states --------------------------------------------------------------------------------

// A state of 24 values: coordinates with leans within +-0.6 (away from the
// quarter turn), other angles and positions within +-3, speeds within +-2.
inline std::array<double, 24> RandomState(std::mt19937& gen) {
  std::uniform_real_distribution<double> lean(-0.6, 0.6), wide(-3.0, 3.0), speed(-2.0, 2.0);
  std::array<double, 24> x{};
  for (int i = 0; i < 12; ++i) x[i] = (i == 3 || i == 9) ? lean(gen) : wide(gen);
  for (int i = 12; i < 24; ++i) x[i] = speed(gen);
  return x;
}

// Parameters with every entry distinct, so that a swapped index shows.
inline void SetTestParameters(Hybrid& h) {
  const double p[16] = {1.3, 0.21, 0.47, 0.29, 0.6,  0.031, 0.027, 0.019,
                        0.9, 0.12, 0.45, 9.81, 0.07, 0,     0,     0};
  for (int j = 0; j < 16; ++j) h.Parameters(j) = p[j];
}

inline void SetVariables(Hybrid& h, const std::array<double, 24>& x) {
  for (int i = 0; i < 24; ++i) h.Variables(i) = x[i];
}

// Coordinate rates K(q) w of the simulator at x (one evaluation in its state).
inline std::array<double, 12> CoordRates(Hybrid& h, const std::array<double, 24>& x) {
  std::array<double, 24> in = x, out{};
  h(in.data(), 0.0, out.data());
  std::array<double, 12> r{};
  for (int i = 0; i < 12; ++i) r[i] = out[i];
  return r;
}

// Central difference in time of g(q(t)) along q_dot = qdot from q.
template <class G>
auto RateAlong(const std::array<double, 24>& x, const std::array<double, 12>& qdot, double eps,
               G g) {
  std::array<double, 24> p = x, m = x;
  for (int i = 0; i < 12; ++i) {
    p[i] += eps * qdot[i];
    m[i] -= eps * qdot[i];
  }
  return std::make_pair(g(p.data()), g(m.data()));
}

// Removes from the speeds their part across the first m rows of G at
// Variables (all eight in rolling, five in freefall): w -= G^T (G G^T)^-1 G w.
inline void ProjectSpeedsOntoRows(Hybrid& h, int m) {
  std::array<double, 24> x{}, out{};
  for (int i = 0; i < 24; ++i) x[i] = h.Variables(i);
  h(x.data(), 0.0, out.data());
  dgematrix G(m, 12);
  dcovector w(12);
  for (int j = 0; j < 12; ++j) {
    w(j) = x[12 + j];
    for (int k = 0; k < m; ++k) G(k, j) = h.MAT(12 + k, j);
  }
  dgematrix GGt = G * t(G);
  dcovector Gw = G * w;
  GGt.dgesv(Gw);
  const dcovector dw = t(G) * Gw;
  for (int j = 0; j < 12; ++j) h.Variables(12 + j) = w(j) - dw(j);
}

// A simulator state in rolling that lies on all its constraints: wheel centre
// over its contact point, seat on the hinge with the wheel's lean and
// heading, and the speeds w with their part across the eight rows removed.
inline void PlaceRolling(Hybrid& h, double lean, double rot, double heading, double seatrot,
                         const std::array<double, 12>& w) {
  double q[12] = {0.4, -0.3, 0, lean, rot, heading, 0, 0, 0, lean, seatrot, heading};
  const double* P = h.Parameters.data();
  q[2] = P[9] + (P[8] - P[9]) * std::cos(lean);
  const Mat3 R2 = Seat(q);
  q[6] = q[0] + P[10] * R2[2];
  q[7] = q[1] + P[10] * R2[5];
  q[8] = q[2] + P[10] * R2[8];
  for (int i = 0; i < 12; ++i) h.Variables(i) = q[i];
  for (int i = 0; i < 12; ++i) h.Variables(12 + i) = w[i];
  h.ChangeState(Hybrid::rolling, true);
  ProjectSpeedsOntoRows(h, 8);
}

// ---- init files and records ---------------------------------------------------------

// The data of a run: state (24), parameters (16) and map indices (6).
struct RunData {
  std::array<double, 24> x{};
  std::array<double, 16> P{};
  std::array<int, 6> map{3, 10, 15, 16, 17, 22};  // those of the shipped data
};

// The shipped parameters, and a start with the wheel upright or leaning by
// lean, its lowest point dz above the ground, the seat hinged at angle seat,
// the given wheel speeds w0..w5 and the seat moving with the hinge point
// (no seat rotation rates).
inline RunData Start(double lean, double seat, double dz, const std::array<double, 6>& wheel) {
  RunData d;
  d.P = {1, 0.25, 0.5, 0.25, 0.5, 0.02, 0.02, 0.02, 1, 0.1, 0.5, 1, 0.05, 0, 0, 0};
  double* q = d.x.data();
  q[3] = q[9] = lean;
  q[10] = seat;
  q[2] = d.P[9] + (d.P[8] - d.P[9]) * std::cos(lean) + dz;
  for (int i = 0; i < 6; ++i) d.x[12 + i] = wheel[i];
  return d;
}

// Puts the seat on the hinge: its centre at the wheel centre plus P10 R2 e_z,
// its velocity that of the hinge point (with the seat's own rates).
inline void HingeSeat(RunData& d) {
  double* q = d.x.data();
  const double* w = q + 12;
  const Mat3 R2 = Seat(q);
  const double P10 = d.P[10];
  for (int i = 0; i < 3; ++i) {
    q[6 + i] = q[i] + P10 * R2[3 * i + 2];
    // w_seat = w_wheel + P10 (w10 R2 e_x - w9 R2 e_y)
    d.x[18 + i] = w[i] + P10 * (w[10] * R2[3 * i] - w[9] * R2[3 * i + 1]);
  }
}

// Seat rates that keep the lean and heading ties at velocity level (the
// seat's lean and heading rates those of the wheel, q4 = 0), with the seat's
// own swing rate w10.
inline void TieSeatRates(RunData& d, double w10) {
  const double s10 = std::sin(d.x[10]), c10 = std::cos(d.x[10]);
  const double s4 = std::sin(d.x[4]), c4 = std::cos(d.x[4]);
  const double lean = c4 * d.x[15] + s4 * d.x[17], turn = c4 * d.x[17] - s4 * d.x[15];
  d.x[21] = c10 * lean - s10 * turn;
  d.x[22] = w10;
  d.x[23] = s10 * lean + c10 * turn;
}

// Writes files_init/vars.init, pars.init and mapindex.init in dir, in the
// generator's line format, and removes the state an earlier run saved there.
inline void WriteInitFiles(const std::filesystem::path& dir, const RunData& d) {
  std::filesystem::create_directories(dir / "files_init");
  for (const char* f : {"Hyb_Variables.init", "Hyb_Parameters.init"})
    std::filesystem::remove(dir / "files_init" / f);
  std::filesystem::create_directories(dir / "files_out");
  std::ostringstream v, p, m;
  v.precision(17);
  p.precision(17);
  for (int i = 0; i < 24; ++i) v << (i < 12 ? "q" : "w") << i % 12 << " = " << d.x[i] << "  , \n";
  for (int j = 0; j < 16; ++j) p << "P" << j << " = " << d.P[j] << "  , \n";
  for (int j = 0; j < 6; ++j) m << "mapindx[" << j << "]=" << d.map[j] << ";\n";
  support::write_file(dir / "files_init/vars.init", v.str());
  support::write_file(dir / "files_init/pars.init", p.str());
  support::write_file(dir / "files_init/mapindex.init", m.str());
}

// The values of one state record line ("v, v, ..., v, ").
inline std::vector<double> Fields(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.find_first_not_of(" \n") == std::string::npos) continue;
    out.push_back(std::stod(item));
  }
  return out;
}

inline std::vector<std::vector<double>> Records(const std::filesystem::path& file) {
  std::vector<std::vector<double>> out;
  for (const std::string& line : support::read_lines(file)) out.push_back(Fields(line));
  return out;
}

// The shipped start in freefall with its contact point 0.02 below the ground,
// both bodies moving up at vz, without gravity.
inline void BelowGround(Hybrid& h, double vz) {
  h.Parameters(11) = 0.0;
  h.Variables = h.VariablesInit;
  h.Variables(2) = h.Parameters(8) - 0.02;
  h.Variables(8) = h.Variables(2) - h.Parameters(10);
  h.Variables(14) = h.Variables(20) = vz;
}

// The end of a step of 0.05 from clock t0 of a free wheel without gravity
// spinning at w4 from q4 = start: only q4 moves.
inline void FreeSpinStep(Hybrid& h, double start, double w4, double t0) {
  h.ChangeState(Hybrid::endofmotion, true);
  h.Variables.zero();
  h.Parameters(11) = 0.0;
  h.Variables(4) = start;
  h.Variables(16) = w4;
  h.VariablesPrev = h.Variables;
  h.ParametersPrev = h.Parameters;
  h.StatePrev = h.State;
  h.TimePrev = t0;
  h.Variables(4) += 0.05 * w4;
  h.Time = t0 + 0.05;
}

}  // namespace quastel_test

#endif  // QUASTEL_FIXTURE_H
