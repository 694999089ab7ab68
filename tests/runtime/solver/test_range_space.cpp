// dgesv on constrained systems [[M, G^T], [G, 0]] against LAPACK's LU: the
// detection of the form, random well-conditioned and nearly singular systems
// by the range-space method, and the systems that must take LU unchanged
// (other forms, a rank-deficient G).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "solver_compare.h"

namespace {

using solver_test::Lapack;
using solver_test::Layer;
using solver_test::RelativeDifference;
using solver_test::SameBits;
using solver_test::Solve;
using solver_test::TookRangeSpace;

// [[M, G^T], [G, 0]] from the masses and the rows of G.
dgematrix Bordered(const std::vector<double>& mass, const std::vector<std::vector<double>>& G) {
  const long n = static_cast<long>(mass.size()), m = static_cast<long>(G.size());
  dgematrix a(n + m, n + m);
  for (long j = 0; j < n; ++j) a(j, j) = mass[j];
  for (long k = 0; k < m; ++k)
    for (long j = 0; j < n; ++j) a(n + k, j) = a(j, n + k) = G[k][j];
  return a;
}

struct Random {
  std::mt19937 gen;
  explicit Random(unsigned seed) : gen(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
  std::vector<double> masses(long n, double scale) {
    std::vector<double> v(n);
    for (double& x : v) x = scale * uniform(0.05, 3.0);
    return v;
  }
  std::vector<std::vector<double>> rows(long m, long n) {
    std::vector<std::vector<double>> G(m, std::vector<double>(n));
    for (auto& r : G)
      for (double& x : r) x = uniform(-1.0, 1.0);
    return G;
  }
  std::vector<double> rhs(long count) {
    std::vector<double> v(count);
    for (double& x : v) x = uniform(-2.0, 2.0);
    return v;
  }
};

// 2-norm condition number by singular values.
double Cond(const dgematrix& a) {
  dgematrix c(a);
  dcovector s;
  c.dgesvd(s);
  return s(0) / s(s.l - 1);
}

std::string CaptureStderr(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// ---- the form ----------------------------------------------------------------------------

TEST(SaddleSplit, FindsTheLeadingBlockOrRejects) {
  Random r(1);
  const dgematrix kkt = Bordered(r.masses(6, 1.0), r.rows(3, 6));
  struct Case {
    const char* what;
    long row, col;  // entry changed (-1: none)
    double value;
    long split;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"the system as built", -1, -1, 0.0, 6},
      {"negative zero in the trailing block", 7, 8, -0.0, 6},
      {"coupled masses", 1, 2, 0.25, 0},
      {"coupled masses, upper side", 4, 0, 1e-300, 0},
      {"a compliance in the trailing block", 8, 8, 1e-9, 0},
      {"G^T differs from G in one entry", 3, 7, kkt(7, 3) * (1 + DBL_EPSILON), 0},
      {"a column of G^T scaled (friction)", 4, 8, 0.3, 0},
      {"not a number in G", 6, 2, nan, 0},
      {"not a number in M", 2, 2, nan, 0},
      {"infinite mass", 5, 5, inf, 0},
      {"negative first mass", 0, 0, -1.0, 0},
      {"zero first mass", 0, 0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dgematrix a(kkt);
    if (c.row >= 0) a(c.row, c.col) = c.value;
    EXPECT_EQ(cpplapack_detail::saddle_split(a.data(), a.n), c.split);
  }
  // A diagonal matrix is its own leading block.
  EXPECT_EQ(cpplapack_detail::saddle_split(Bordered({1.0, 2.0, 3.0}, {}).data(), 3), 3);
  // A zero mass inside M ends the block there; the zero then lies in the
  // leading rows of G^T, which are not zero: no form.
  dgematrix z(kkt);
  z(4, 4) = 0.0;
  EXPECT_EQ(cpplapack_detail::saddle_split(z.data(), z.n), 0);
}

// ---- well-conditioned systems --------------------------------------------------------------

TEST(RangeSpace, AgreesWithLuOnRandomSystems) {
  struct Case {
    long n, m, nrhs;
    double mass_scale;
  };
  const Case cases[] = {{6, 3, 1, 1.0},  {6, 1, 1, 1.0},   {6, 2, 1, 1e-3}, {12, 8, 1, 1.0},
                        {12, 5, 1, 1e3}, {6, 3, 9, 1.0},   {12, 8, 20, 1.0}, {2, 1, 1, 1.0},
                        {20, 15, 3, 1.0}, {40, 25, 1, 1.0}, {70, 6, 2, 1.0}};
  unsigned seed = 10;
  for (const Case& c : cases) {
    for (int rep = 0; rep < 20; ++rep) {
      SCOPED_TRACE("n=" + std::to_string(c.n) + " m=" + std::to_string(c.m) +
                   " nrhs=" + std::to_string(c.nrhs) + " rep=" + std::to_string(rep));
      Random r(++seed);
      const dgematrix a = Bordered(r.masses(c.n, c.mass_scale), r.rows(c.m, c.n));
      const std::vector<double> B = r.rhs((c.n + c.m) * c.nrhs);
      const Solve ref = Lapack(a, B), got = Layer(a, B);
      ASSERT_EQ(ref.info, 0);
      EXPECT_EQ(got.info, 0);
      EXPECT_TRUE(TookRangeSpace(a, got));
      EXPECT_LE(RelativeDifference(got.x, ref.x, a.n), 1e-12) << "cond " << Cond(a);
    }
  }
}

TEST(RangeSpace, UnconstrainedSystemIsDividedByTheMasses) {
  const std::vector<double> mass = {0.4, 3.0, 3.0, 0.05, 0.6, 0.6};
  const dgematrix a = Bordered(mass, {});
  const std::vector<double> B = {1.0, -2.0, 0.5, 1e-3, 7.0, -0.0};
  const Solve got = Layer(a, B), ref = Lapack(a, B);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(got.x[j], B[j] / mass[j]) << j;
  EXPECT_LE(RelativeDifference(got.x, ref.x, 6), DBL_EPSILON);
}

// ---- nearly singular systems ---------------------------------------------------------------

// Two rows of G at an angle delta: cond grows like 1/delta^2. Both solves
// carry an error of order cond * eps, so they agree to that bound.
TEST(RangeSpace, NearlySingularSystemsAgreeToTheConditioningBound) {
  unsigned seed = 100;
  for (double delta : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6}) {
    for (int rep = 0; rep < 10; ++rep) {
      SCOPED_TRACE("delta=" + std::to_string(delta) + " rep=" + std::to_string(rep));
      Random r(++seed);
      auto G = r.rows(3, 6);
      for (int j = 0; j < 6; ++j) G[1][j] = G[0][j] + delta * G[1][j];
      const dgematrix a = Bordered(r.masses(6, 1.0), G);
      const std::vector<double> B = r.rhs(9);
      const Solve ref = Lapack(a, B), got = Layer(a, B);
      const double cond = Cond(a);
      EXPECT_GT(cond, 0.1 / (delta * delta));
      EXPECT_TRUE(TookRangeSpace(a, got));
      EXPECT_LE(RelativeDifference(got.x, ref.x, 9), std::max(1e-12, 9 * cond * DBL_EPSILON))
          << "cond " << cond;
    }
  }
}

// ---- systems that take LU --------------------------------------------------------------------

// LU's own path: solution, factors, info and warning bit for bit LAPACK's.
void ExpectLapackBitForBit(const dgematrix& a, const std::vector<double>& B) {
  const Solve ref = Lapack(a, B);
  Solve got;
  const std::string err = CaptureStderr([&] { got = Layer(a, B); });
  EXPECT_EQ(got.info, ref.info);
  EXPECT_TRUE(SameBits(got.x, ref.x));
  EXPECT_TRUE(SameBits(got.matrix, ref.matrix)) << "the matrix holds LAPACK's factors";
  const std::string member = B.size() == static_cast<std::size_t>(a.n) ? "dcovector&" : "dgematrix&";
  if (ref.info != 0)
    EXPECT_EQ(err, "[WARNING] dgematrix::dgesv(" + member + ") Serious trouble happend. INFO = " +
                       std::to_string(ref.info) + ".\n");
  else
    EXPECT_EQ(err, "");
}

TEST(RangeSpace, OtherFormsTakeLuBitForBit) {
  Random r(7);
  const dgematrix kkt = Bordered(r.masses(6, 1.0), r.rows(3, 6));
  struct Case {
    const char* what;
    long row, col;
    double value;
  };
  const Case cases[] = {
      {"coupled masses", 1, 2, 0.25},
      {"a compliance in the trailing block", 8, 8, 1e-3},
      {"G^T differs from G in one entry", 3, 7, kkt(7, 3) * (1 + DBL_EPSILON)},
      {"a column of G^T scaled (friction)", 4, 8, 0.3},
      {"a negative mass", 3, 3, -0.5},
  };
  for (const Case& c : cases) {
    for (long nrhs : {1L, 4L}) {
      SCOPED_TRACE(std::string(c.what) + " nrhs=" + std::to_string(nrhs));
      dgematrix a(kkt);
      a(c.row, c.col) = c.value;
      ExpectLapackBitForBit(a, r.rhs(9 * nrhs));
    }
  }
  // A general matrix.
  dgematrix g(5, 5);
  for (long j = 0; j < 5; ++j)
    for (long i = 0; i < 5; ++i) g(i, j) = r.uniform(-1.0, 1.0) + (i == j ? 3.0 : 0.0);
  ExpectLapackBitForBit(g, r.rhs(5));
}

// A rank-deficient G makes S singular: LU's result and warning.
TEST(RangeSpace, RankDeficientConstraintsTakeLuBitForBit) {
  Random r(21);
  const std::vector<double> mass = r.masses(6, 1.0);
  auto G = r.rows(3, 6);
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rows;
  };
  auto dup = G, zero = G, sum = G, scaled = G;
  dup[2] = dup[0];
  for (double& x : zero[1]) x = 0.0;
  for (int j = 0; j < 6; ++j) sum[2][j] = sum[0][j] + sum[1][j];
  for (int j = 0; j < 6; ++j) scaled[1][j] = 0.5 * scaled[0][j];  // exact in binary
  const Case cases[] = {{"a repeated row", dup},
                        {"a zero row", zero},
                        {"a row the sum of two others", sum},
                        {"a row half another", scaled}};
  for (const Case& c : cases) {
    for (long nrhs : {1L, 3L}) {
      SCOPED_TRACE(std::string(c.what) + " nrhs=" + std::to_string(nrhs));
      const dgematrix a = Bordered(mass, c.rows);
      const std::vector<double> B = r.rhs(9 * nrhs);
      ExpectLapackBitForBit(a, B);
      Solve again;
      CaptureStderr([&] { again = Layer(a, B); });
      EXPECT_FALSE(TookRangeSpace(a, again));
    }
  }
  // More constraints than coordinates.
  const dgematrix over = Bordered({1.0, 2.0}, r.rows(3, 2));
  ExpectLapackBitForBit(over, r.rhs(5));
}

// ---- storage ---------------------------------------------------------------------------------

TEST(RangeSpace, RepeatedSolvesMakeNoHeapAllocation) {
  Random r(3);
  const dgematrix MAT = Bordered(r.masses(12, 1.0), r.rows(8, 12));
  dgematrix MATTemp(20, 20);
  dcovector RHS(20), LHS(20);
  for (long k = 0; k < 20; ++k) RHS(k) = r.uniform(-1.0, 1.0);
  MATTemp = MAT;
  LHS = RHS;
  MATTemp.dgesv(LHS);  // grows the scratch storage once
  const long before = alloc_counter::count();
  for (int rep = 0; rep < 100; ++rep) {
    MATTemp = MAT;
    LHS = RHS;
    MATTemp.dgesv(LHS);
  }
  EXPECT_EQ(alloc_counter::count(), before);
  EXPECT_LE(nrm2(MAT * LHS - RHS), 1e-13 * nrm2(RHS));
}

}  // namespace
