// dgesv on constrained systems [[M, G^T], [G, 0]]: the detection of the form;
// random systems, masses spread up to 1e8 and nearly parallel constraint rows
// by the range-space method, each against a quadruple-precision reference and
// as accurate as LAPACK's LU on the same systems; the fixed-size kernels
// against the general one; and the systems that must take LU unchanged
// (other forms, a rank-deficient G).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "solver_compare.h"

namespace {

using solver_test::BlockError;
using solver_test::FastKernelSolves;
using solver_test::Lapack;
using solver_test::Layer;
using solver_test::QuadReference;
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

// Largest errors against the quadruple-precision reference over a row of a
// table: the layer's and LAPACK LU's on the same systems.
struct Worst {
  double layer = 0.0, lu = 0.0;
  double last = 0.0;  // the layer's error on the last system
  // Solves a X = B both ways (a: n coordinates) and returns the layer's solve.
  Solve add(const dgematrix& a, const std::vector<double>& B, long n) {
    const std::vector<double> ref = QuadReference(a, B);
    const Solve got = Layer(a, B), lapack = Lapack(a, B);
    last = BlockError(got.x, ref, n, a.n);
    layer = std::max(layer, last);
    lu = std::max(lu, BlockError(lapack.x, ref, n, a.n));
    return got;
  }
};
// The row's largest error no larger than LU's (4 rounding units where LU is
// exact to rounding).
void ExpectAsAccurateAsLu(const Worst& w) {
  EXPECT_LE(w.layer, std::max(w.lu, 4.0 * DBL_EPSILON)) << "LU " << w.lu;
}

// ---- the form ----------------------------------------------------------------------------

// On the models' sizes (6 and 12 coordinates, tested by the fixed-size
// code) and on odd ones (the general code, which pads the last coordinate);
// the layer takes the range-space path exactly when the form holds.
TEST(SaddleSplit, FindsTheLeadingBlockOrRejects) {
  struct Size {
    long n, m;
  };
  struct Case {
    const char* what;
    std::function<void(dgematrix&, long n, long m)> change;
    bool form;
  };
  static const double nan = std::numeric_limits<double>::quiet_NaN();
  static const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"the system as built", [](dgematrix&, long, long) {}, true},
      {"negative zero in the trailing block", [](dgematrix& a, long n, long m) { a(n + m - 1, n) = -0.0; }, true},
      {"coupled masses", [](dgematrix& a, long, long) { a(1, 2) = 0.25; }, false},
      {"coupled masses, upper side", [](dgematrix& a, long, long) { a(4, 0) = 1e-300; }, false},
      {"coupled last mass", [](dgematrix& a, long n, long) { a(n - 1, n - 2) = 0.5; }, false},
      {"coupled last mass, upper side", [](dgematrix& a, long n, long) { a(0, n - 1) = -2.0; }, false},
      {"negative zero off the diagonal of M", [](dgematrix& a, long n, long) { a(2, n - 1) = -0.0; }, true},
      {"not a number off the diagonal of M", [](dgematrix& a, long, long) { a(3, 1) = nan; }, false},
      {"a compliance in the trailing block", [](dgematrix& a, long n, long m) { a(n + m - 1, n + m - 1) = 1e-9; }, false},
      {"a positive first entry of the trailing block", [](dgematrix& a, long n, long) { a(n, n) = 0.5; }, false},
      {"G^T differs from G in one entry",
       [](dgematrix& a, long n, long) { a(3, n) = a(n, 3) * (1 + DBL_EPSILON); }, false},
      {"G^T differs from G at the last coordinate and constraint",
       [](dgematrix& a, long n, long m) { a(n + m - 1, n - 1) = 0.125; }, false},
      {"a column of G^T scaled (friction)", [](dgematrix& a, long n, long m) { a(4, n + m - 1) = 0.3; }, false},
      {"not a number in G", [](dgematrix& a, long n, long) { a(n, 2) = nan; }, false},
      {"not a number in M", [](dgematrix& a, long, long) { a(2, 2) = nan; }, false},
      {"infinite last mass", [](dgematrix& a, long n, long) { a(n - 1, n - 1) = inf; }, false},
      {"negative first mass", [](dgematrix& a, long, long) { a(0, 0) = -1.0; }, false},
      {"zero first mass", [](dgematrix& a, long, long) { a(0, 0) = 0.0; }, false},
  };
  const Size sizes[] = {{6, 3}, {6, 1}, {12, 8}, {12, 5}, {7, 3}, {13, 4}};
  Random r(1);
  for (const Size& z : sizes) {
    const dgematrix kkt = Bordered(r.masses(z.n, 1.0), r.rows(z.m, z.n));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " n=" + std::to_string(z.n) + " m=" + std::to_string(z.m));
      dgematrix a(kkt);
      c.change(a, z.n, z.m);
      EXPECT_EQ(cpplapack_detail::saddle_split(a.data(), a.n), c.form ? z.n : 0);
      Solve got;
      CaptureStderr([&] { got = Layer(a, r.rhs(a.n)); });
      EXPECT_EQ(TookRangeSpace(a, got), c.form);
    }
  }
  // A diagonal matrix is its own leading block.
  EXPECT_EQ(cpplapack_detail::saddle_split(Bordered({1.0, 2.0, 3.0}, {}).data(), 3), 3);
  // A zero mass inside M ends the block there; the zero then lies in the
  // leading rows of G^T, which are not zero: no form.
  dgematrix z = Bordered(r.masses(6, 1.0), r.rows(3, 6));
  z(4, 4) = 0.0;
  EXPECT_EQ(cpplapack_detail::saddle_split(z.data(), z.n), 0);
}

// ---- well-conditioned systems --------------------------------------------------------------

TEST(RangeSpace, RandomSystemsAreAsAccurateAsLu) {
  struct Case {
    long n, m, nrhs;
    double mass_scale;
  };
  const Case cases[] = {{6, 3, 1, 1.0},   {6, 1, 1, 1.0},   {6, 2, 1, 1e-3}, {12, 8, 1, 1.0},
                        {12, 5, 1, 1e3},  {6, 3, 9, 1.0},   {12, 8, 20, 1.0}, {2, 1, 1, 1.0},
                        {20, 15, 3, 1.0}, {40, 25, 1, 1.0}, {70, 6, 2, 1.0},  {7, 3, 1, 1.0},
                        {13, 4, 2, 1.0},  {3, 3, 1, 1.0},   {1, 1, 1, 1.0}};
  unsigned seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " m=" + std::to_string(c.m) +
                 " nrhs=" + std::to_string(c.nrhs));
    Worst worst;
    for (int rep = 0; rep < 20; ++rep) {
      SCOPED_TRACE("rep=" + std::to_string(rep));
      Random r(++seed);
      const dgematrix a = Bordered(r.masses(c.n, c.mass_scale), r.rows(c.m, c.n));
      const std::vector<double> B = r.rhs((c.n + c.m) * c.nrhs);
      const Solve got = worst.add(a, B, c.n);
      EXPECT_EQ(got.info, 0);
      EXPECT_TRUE(TookRangeSpace(a, got));
    }
    ExpectAsAccurateAsLu(worst);
    EXPECT_LE(worst.layer, 1e-12);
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

// Two rows of G at an angle delta: cond grows like 1/delta^2.  LU's error
// grows like cond eps; the range-space solve's like the condition of
// M^-1/2 G^T, about sqrt(cond).
TEST(RangeSpace, NearlySingularSystemsAreAsAccurateAsLu) {
  unsigned seed = 100;
  for (double delta : {1e-2, 3e-3, 1e-3, 3e-4, 1e-4, 1e-5, 1e-6}) {
    SCOPED_TRACE("delta=" + std::to_string(delta));
    Worst worst;
    for (int rep = 0; rep < 10; ++rep) {
      SCOPED_TRACE("rep=" + std::to_string(rep));
      Random r(++seed);
      auto G = r.rows(3, 6);
      for (int j = 0; j < 6; ++j) G[1][j] = G[0][j] + delta * G[1][j];
      const dgematrix a = Bordered(r.masses(6, 1.0), G);
      const std::vector<double> B = r.rhs(9);
      const Solve got = worst.add(a, B, 6);
      const double cond = Cond(a);
      EXPECT_GT(cond, 0.1 / (delta * delta));
      EXPECT_TRUE(TookRangeSpace(a, got));
      EXPECT_LE(worst.last, 100.0 * std::sqrt(cond) * DBL_EPSILON) << "cond " << cond;
    }
    ExpectAsAccurateAsLu(worst);
  }
}

// ---- masses spread over orders of magnitude ------------------------------------------------

// The sizes of the models' systems and two of other sizes, masses spread
// log-uniformly over [spread^-1/2, spread^1/2], with two constraint rows at
// an angle delta (0: independent rows).
TEST(RangeSpace, MassSpreadsAndNearlyParallelRowsAreAsAccurateAsLu) {
  struct Size {
    long n, m;
  };
  const Size sizes[] = {{6, 1}, {6, 2}, {6, 3}, {12, 5}, {12, 8}, {7, 3}, {13, 4}};
  unsigned seed = 1000;
  for (const Size& z : sizes)
    for (double spread : {1.0, 1e2, 1e4, 1e6, 1e8})
      for (double delta : {0.0, 1e-3, 1e-6}) {
        if (delta > 0.0 && z.m < 2) continue;
        SCOPED_TRACE("n=" + std::to_string(z.n) + " m=" + std::to_string(z.m) +
                     " spread=" + std::to_string(spread) + " delta=" + std::to_string(delta));
        Worst worst;
        for (int rep = 0; rep < 20; ++rep) {
          Random r(++seed);
          std::vector<double> mass(z.n);
          for (double& x : mass) x = std::pow(spread, r.uniform(-0.5, 0.5));
          auto G = r.rows(z.m, z.n);
          if (delta > 0.0)
            for (long j = 0; j < z.n; ++j) G[1][j] = G[0][j] + delta * G[1][j];
          const dgematrix a = Bordered(mass, G);
          const Solve got = worst.add(a, r.rhs(z.n + z.m), z.n);
          EXPECT_TRUE(TookRangeSpace(a, got)) << "rep " << rep;
        }
        ExpectAsAccurateAsLu(worst);
      }
}

// Masses 1e-4 .. 1e4, evenly spread in their logarithm (cond 1e4 .. 5e5):
// the Schur complement G M^-1 G^T is made of the light coordinates, and a
// solve through it alone loses the heavy ones (errors up to 4e-11 on these
// systems, LU's 3e-15).
TEST(RangeSpace, MassesFromTenThousandthToTenThousand) {
  std::vector<double> mass(6);
  for (int j = 0; j < 6; ++j) mass[j] = std::pow(10.0, -4.0 + 8.0 * j / 5.0);
  Worst worst;
  for (int rep = 0; rep < 20; ++rep) {
    SCOPED_TRACE("rep=" + std::to_string(rep));
    Random r(500 + rep);
    const dgematrix a = Bordered(mass, r.rows(3, 6));
    const Solve got = worst.add(a, r.rhs(9), 6);
    EXPECT_TRUE(TookRangeSpace(a, got));
    EXPECT_GT(Cond(a), 1e4);
  }
  ExpectAsAccurateAsLu(worst);
  EXPECT_LE(worst.layer, 4.0 * DBL_EPSILON);
}

// ---- the two kernels ------------------------------------------------------------------------

// Unit masses and two rows at an angle t: S = [[1, cos t], [cos t, 1]], whose
// second pivot is sin^2 t.  The fast kernel takes the system down to a pivot
// of 1e-6 of its diagonal entry, and the other kernel below; both as
// accurate as LU.
TEST(RangeSpace, FastKernelDeclinesBelowItsPivotBound) {
  struct Case {
    double pivot;  // sin^2 t
    bool fast;
  };
  const Case cases[] = {{0.5, true}, {1e-4, true}, {2e-6, true}, {0.5e-6, false}, {1e-10, false}};
  Random r(17);
  for (const Case& c : cases) {
    SCOPED_TRACE("pivot=" + std::to_string(c.pivot));
    const double sn = std::sqrt(c.pivot), cs = std::sqrt(1.0 - c.pivot);
    const std::vector<std::vector<double>> G = {{1.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                                                {cs, sn, 0.0, 0.0, 0.0, 0.0},
                                                {0.3, -0.2, 0.7, 0.1, -0.5, 0.4}};
    const dgematrix a = Bordered(std::vector<double>(6, 1.0), G);
    const std::vector<double> B = r.rhs(9);
    EXPECT_EQ(FastKernelSolves(a, 6, B), c.fast);
    Worst worst;
    const Solve got = worst.add(a, B, 6);
    EXPECT_TRUE(TookRangeSpace(a, got));
    ExpectAsAccurateAsLu(worst);
  }
}

// The kernels compiled for the models' sizes do the general kernels'
// operations in the same order: the same bits, on systems the fast kernel
// solves and on systems it leaves to the other (two nearly parallel rows).
TEST(RangeSpace, FixedSizesGiveTheGeneralKernelsBits) {
  unsigned seed = 300;
  for (long n : {6L, 12L})
    for (long m = 1; m <= (n == 6 ? 3 : 8); ++m)
      for (bool parallel : {false, true}) {
        if (parallel && m < 2) continue;
        SCOPED_TRACE("n=" + std::to_string(n) + " m=" + std::to_string(m) +
                     (parallel ? " nearly parallel rows" : ""));
        Random r(++seed);
        auto G = r.rows(m, n);
        if (parallel)
          for (long j = 0; j < n; ++j) G[1][j] = G[0][j] + 1e-5 * G[1][j];
        const dgematrix a = Bordered(r.masses(n, 1.0), G);
        const std::vector<double> B = r.rhs((n + m) * 2);
        EXPECT_EQ(FastKernelSolves(a, n, B), !parallel);
        const Solve got = Layer(a, B);
        ASSERT_TRUE(TookRangeSpace(a, got));
        std::vector<double> general = B;
        ASSERT_TRUE((cpplapack_detail::range_space_kernels<0, 0>(a.data(), n, m, general.data(), 2)));
        EXPECT_TRUE(SameBits(got.x, general));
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
  // A fixed size (stack storage) and a general one (scratch that grows once).
  for (long n : {12L, 13L}) {
    SCOPED_TRACE(n);
    const long m = n == 12 ? 8 : 4, N = n + m;
    Random r(3);
    const dgematrix MAT = Bordered(r.masses(n, 1.0), r.rows(m, n));
    dgematrix MATTemp(N, N);
    dcovector RHS(N), LHS(N);
    for (long k = 0; k < N; ++k) RHS(k) = r.uniform(-1.0, 1.0);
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
}

}  // namespace
