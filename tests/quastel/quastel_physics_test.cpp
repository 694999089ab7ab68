// quastel's runs against the laws of mechanics, from its state records:
// energy is kept while rolling and in flight, the centre of mass of a flight
// follows the parabola of gravity, an upright wheel from rest completes its
// first revolution at the time of the closed form, and a touch-down loses
// exactly the kinetic energy of its velocity jump.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "quastel_fixture.h"
#include "record_columns.h"

namespace {

namespace fs = std::filesystem;
typedef std::vector<double> Record;

// Record columns.
constexpr int kKinetic = record_keys::Column("KE"), kEnergy = record_keys::Column("TE"),
              kComX = record_keys::Column("COMx"), kState = record_keys::Column("HybState"),
              kImpact = record_keys::Column("HybImpact"), kTime = record_keys::Column("HybClock"),
              kMapCount = record_keys::Column("HybMapCount");

class QuastelPhysics : public support::ScratchDir {
 protected:
  QuastelPhysics() : support::ScratchDir("quastel-physics-") {}
  // status: 0 for a walk that reaches a verdict, 2 for one whose map iteration fails
  void Run(const quastel_test::RunData& d, int iterations, int status = 0) {
    quastel_test::WriteInitFiles(dir_, d);
    const std::vector<std::string> argv{QUASTEL_PATH, std::to_string(iterations)};
    ASSERT_EQ(
        support::run_program(QUASTEL_PATH, argv, dir_, dir_ / "stdout.txt", dir_ / "stderr.txt"),
        status);
  }
  std::vector<Record> Records(const char* file) {
    return quastel_test::Records(dir_ / "files_out" / file);
  }
};

// A tilted, spinning wheel with a swinging seat.
quastel_test::RunData Tumbling(double dz) {
  quastel_test::RunData d =
      quastel_test::Start(0.15, M_PI - 0.4, dz, {1.0, 0.2, 0.5, 0.3, 2.0, -0.1});
  quastel_test::TieSeatRates(d, 0.8);
  quastel_test::HingeSeat(d);
  return d;
}

// The kinetic energy of speeds w (columns 12..23) with the record's masses.
double Kinetic(const Record& r, const std::array<double, 12>& w) {
  const double* P = &r[36];
  const int m[12] = {0, 0, 0, 1, 2, 3, 4, 4, 4, 5, 6, 7};
  double e = 0.0;
  for (int i = 0; i < 12; ++i) e += 0.5 * P[m[i]] * w[i] * w[i];
  return e;
}

// Between events the total energy of every record of one map iteration and
// one state stays within 1e-9 of the first, relative.
void ExpectEnergyKeptPerIteration(const std::vector<Record>& records, int& segments) {
  size_t i = 0;
  while (i < records.size()) {
    size_t j = i;
    while (j + 1 < records.size() && records[j + 1][kState] == records[i][kState] &&
           records[j + 1][kMapCount] == records[i][kMapCount])
      ++j;
    const double e0 = records[i][kEnergy];
    for (size_t k = i; k <= j; ++k)
      EXPECT_NEAR(records[k][kEnergy], e0, 1e-9 * std::fabs(e0))
          << "record " << k << " state " << records[k][kState] << " t " << records[k][kTime];
    ++segments;
    i = j + 1;
  }
}

TEST_F(QuastelPhysics, EnergyIsKeptWhileRolling) {
  quastel_test::LayOutWorkDir(dir_);
  const std::vector<std::string> argv{QUASTEL_PATH, "3"};
  ASSERT_EQ(
      support::run_program(QUASTEL_PATH, argv, dir_, dir_ / "stdout.txt", dir_ / "stderr.txt"), 0);
  const auto records = Records("hyb_states.txt");
  ASSERT_GT(records.size(), 100u);
  int segments = 0;
  ExpectEnergyKeptPerIteration(records, segments);
  EXPECT_GE(segments, 4);  // freefall, then rolling in each of the three iterations
  // the potential energy really changes: the wheel goes downhill
  EXPECT_GT(records.back()[kKinetic] - records[5][kKinetic], 1.0);
}

// A long flight of a tilted, spinning wheel and a swinging seat: the energy
// is kept, and the centre of mass moves on c0 + v0 t + g t^2 / 2.
TEST_F(QuastelPhysics, FlightKeepsEnergyAndFollowsTheParabola) {
  const quastel_test::RunData d = Tumbling(1.0);
  Run(d, 1);
  auto records = Records("hyb_states.txt");
  std::vector<Record> flight;
  for (const Record& r : records)
    if (r[kState] == 1.0) flight.push_back(r);
  ASSERT_GT(flight.size(), 15u);
  int segments = 0;
  ExpectEnergyKeptPerIteration(flight, segments);
  const double* P = d.P.data();
  const double m0 = P[0], m1 = P[4], m = m0 + m1;
  const double g[3] = {P[11] * std::sin(P[12]), 0.0, -P[11] * std::cos(P[12])};
  for (const Record& r : flight) {
    const double t = r[kTime];
    for (int i = 0; i < 3; ++i) {
      const double c0 = (m0 * d.x[i] + m1 * d.x[6 + i]) / m;
      const double v0 = (m0 * d.x[12 + i] + m1 * d.x[18 + i]) / m;
      EXPECT_NEAR(r[kComX + i], c0 + v0 * t + 0.5 * g[i] * t * t, 1e-11)
          << "t " << t << " axis " << i;
    }
  }
}

// Upright wheel with the seat at its centre (P10 = 0) from rest on a slope:
// rolling at a = (P0 + P4) g sin a / (P0 + P4 + P2 / P8^2), one revolution
// (2 pi P8 downhill) takes t* = sqrt(4 pi P8 / a).
TEST_F(QuastelPhysics, FirstRevolutionOfAnUprightWheelFromRest) {
  quastel_test::RunData d = quastel_test::Start(0.0, 0.3, 0.0, {0, 0, 0, 0, 0, 0});
  d.P[10] = 0.0;
  quastel_test::HingeSeat(d);
  Run(d, 1);
  const auto maps = Records("hyb_maps.txt");
  ASSERT_EQ(maps.size(), 1u);
  const double* P = d.P.data();
  const double a = (P[0] + P[4]) * P[11] * std::sin(P[12]) / (P[0] + P[4] + P[2] / (P[8] * P[8]));
  EXPECT_NEAR(maps[0][kTime], std::sqrt(4.0 * M_PI * P[8] / a), 1e-8);
  // rolling without slipping: w0 = P8 w4
  EXPECT_NEAR(maps[0][12], P[8] * maps[0][16], 1e-12);
}

// At touch-down the kinetic energy lost is 1/2 dw^T M dw, from the speeds
// of the pre- and post-impact records; after it the contact point rests.
TEST_F(QuastelPhysics, TouchDownLosesTheEnergyOfItsVelocityJump) {
  for (const auto& d : {quastel_test::Start(0.0, M_PI, 0.01, {3, 0, 0, 0, 3, 0}), Tumbling(0.3)}) {
    auto data = d;
    if (data.x[18] == 0.0) quastel_test::HingeSeat(data);
    Run(data, 1);
    const auto pre = Records("hyb_preimpacts.txt"), post = Records("hyb_postimpacts.txt");
    ASSERT_EQ(pre.size(), 1u);
    ASSERT_EQ(post.size(), 1u);
    std::array<double, 12> wm{}, wp{}, dw{};
    for (int i = 0; i < 12; ++i) {
      wm[i] = pre[0][12 + i];
      wp[i] = post[0][12 + i];
      dw[i] = wp[i] - wm[i];
    }
    const double lost = Kinetic(pre[0], wm) - Kinetic(post[0], wp);
    EXPECT_GT(lost, 0.0);
    EXPECT_NEAR(lost, Kinetic(pre[0], dw), 1e-12 * Kinetic(pre[0], wm));
    EXPECT_NEAR(pre[0][kKinetic] - post[0][kKinetic], lost, 1e-12 * Kinetic(pre[0], wm));
    EXPECT_EQ(pre[0][kState], 1.0);   // still in flight before
    EXPECT_EQ(post[0][kState], 0.0);  // rolling after
    for (int c : {64, 66, 68})
      EXPECT_NEAR(post[0][c], 0.0, 1e-13) << "contact velocity column " << c;
    for (int c : {52, 54, 56}) EXPECT_NEAR(post[0][c], 0.0, 1e-13) << "seat joint column " << c;
    // The impulse columns: the ground's impulse on the wheel is the momentum
    // change of both bodies (the hinge is internal), the hinge's impulse on
    // the wheel the seat's momentum change reversed.
    const double* P = &pre[0][36];
    const double scale = 1e-12 * (1.0 + std::fabs(P[0] * wm[2]));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(post[0][81 + 2 * i], P[0] * dw[i] + P[4] * dw[6 + i], scale)
          << "contact impulse " << i;
      EXPECT_NEAR(post[0][95 + 2 * i], -P[4] * dw[6 + i], scale) << "seat joint impulse " << i;
    }
    EXPECT_GT(post[0][85], 0.0);  // the ground pushes up
  }
}

// A seat whirling round the axle pulls the wheel off the ground: lift-off
// (no impact) keeps the energy from the last rolling record to the first one
// in flight; the wheel bounces at its next touch-down, and the records of
// that step show no impulse of rows that flight does not have.
TEST_F(QuastelPhysics, WhirlingSeatLiftsTheWheelOff) {
  quastel_test::RunData d = quastel_test::Start(0.0, M_PI, 0.0, {0.5, 0, 0, 0, 0.5, 0});
  d.P[12] = 0.0;
  d.x[22] = 6.0;
  quastel_test::HingeSeat(d);
  Run(d, 1, 2);  // its one iteration ends no revolution within the time limit
  EXPECT_EQ(support::read_file(dir_ / "files_out/mon.log"),
            "WalkToFixedPoint: map iteration failed: max time elapsed before the end of a "
            "revolution, steps=1\n");
  const auto records = Records("hyb_states.txt");
  size_t lift = 0;
  for (size_t k = 1; k < records.size() && !lift; ++k)
    if (records[k - 1][kState] == 0.0 && records[k][kState] == 1.0 && records[k][kImpact] == 0.0)
      lift = k;
  ASSERT_GT(lift, 0u) << "no lift-off";
  const double e = records[lift - 1][kEnergy];
  EXPECT_NEAR(records[lift][kEnergy], e, 1e-9 * std::fabs(e));
  bool bounced = false;
  for (const Record& r : records) {
    if (r[kState] != 1.0 || r[kImpact] != 1.0) continue;
    bounced = true;
    for (int c = 81; c <= 99; c += 2) EXPECT_EQ(r[c], 0.0) << "impulse column " << c;
  }
  EXPECT_TRUE(bounced);
  // the lift-off was located by bisection in rolling, then the state changed
  const auto log = support::read_lines(dir_ / "files_out/hyb.log");
  bool located = false;
  for (size_t k = 0; k + 1 < log.size(); ++k)
    located |= log[k].find(": FindRoot_Bisection: Done: cnt=") != std::string::npos &&
               log[k].find(" State=0 ") != std::string::npos &&
               log[k + 1].find(": ChangeState: from 'rolling' to 'freefall'") != std::string::npos;
  EXPECT_TRUE(located);
}

}  // namespace
