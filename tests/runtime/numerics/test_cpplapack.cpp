// Known-answer tests of the matrix layer over LAPACK and BLAS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "numerics/cpplapack.h"

namespace {

// Checks real and complex matrix and vector types against hand-worked values, closed forms,
// residuals and rebuilt products. The small builders give the same entries on every run, and
// max_abs_diff reduces a comparison to one number: exactly 0.0 where the arithmetic is exact in
// binary, a small tolerance where rounding enters. The solvers and decompositions overwrite the
// matrix they are called on, so a test that needs the original afterwards keeps it and works on a
// copy. The allocation test depends on its order of rounds: the first sizes the outputs, the
// second is held to zero allocations.
typedef std::complex<double> cd;

// Takes rows as they are written on paper, although the storage is by columns. There must be at
// least one row, since the column count is read from the first, and the rows must be equally long.
dgematrix mat(std::initializer_list<std::initializer_list<double>> rows) {
  const long m = static_cast<long>(rows.size());
  const long n = static_cast<long>(rows.begin()->size());
  dgematrix a(m, n);
  long i = 0;
  for (const auto& r : rows) {
    long j = 0;
    for (double v : r) a(i, j++) = v;
    ++i;
  }
  return a;
}

dcovector vec(std::initializer_list<double> v) {
  dcovector r(static_cast<long>(v.size()));
  long k = 0;
  for (double d : v) r(k++) = d;
  return r;
}

// Largest entrywise distance, 0 for empty matrices. The shapes are checked with EXPECT because
// gtest's ASSERT macros need a function that returns void.
double max_abs_diff(const dgematrix& a, const dgematrix& b) {
  EXPECT_EQ(a.m, b.m);
  EXPECT_EQ(a.n, b.n);
  double d = 0;
  for (long i = 0; i < a.m; ++i)
    for (long j = 0; j < a.n; ++j) d = std::max(d, std::fabs(a(i, j) - b(i, j)));
  return d;
}

double max_abs_diff(const dcovector& a, const dcovector& b) {
  EXPECT_EQ(a.l, b.l);
  double d = 0;
  for (long k = 0; k < a.l; ++k) d = std::max(d, std::fabs(a(k) - b(k)));
  return d;
}

dgematrix eye(long n) {
  dgematrix e(n, n);
  e.identity();
  return e;
}

// Deterministic, well-conditioned test matrix: diagonally dominant.
dgematrix dominant(long n) {
  dgematrix a(n, n);
  // The diagonal is 2n + i while the n - 1 other entries of a row are sines, at most 1 in size.
  // For n = 3 that is 6, 7, 8 against a row sum of at most 2, so no pivot comes near zero.
  for (long i = 0; i < n; ++i)
    for (long j = 0; j < n; ++j)
      a(i, j) = (i == j) ? 2.0 * n + i : std::sin(1.0 + 3.0 * i + 7.0 * j);
  return a;
}

// Deterministic rectangular matrix of full rank.
dgematrix rect(long m, long n) {
  dgematrix a(m, n);
  // The cosine alone has only rank 2, because cos(p + q) splits into cos p cos q - sin p sin q.
  // The 2 added on the diagonal is what lifts the rank to min(m, n), which the least-squares and
  // SVD tests rely on.
  for (long i = 0; i < m; ++i)
    for (long j = 0; j < n; ++j) a(i, j) = std::cos(0.3 + 1.7 * i + 2.9 * j) + (i == j ? 2.0 : 0.0);
  return a;
}

// Runs f once and returns what it wrote to stderr. gtest allows a single stderr capture at a time,
// so f must not capture stderr itself, and it has to return normally for the capture to end.
template <class F>
std::string stderr_of(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// --- construction, access, value semantics ---------------------------------

TEST(Dgematrix, SizedConstructionAndColumnMajorAccess) {
  dgematrix a(3, 2);
  EXPECT_EQ(a.m, 3);
  EXPECT_EQ(a.n, 2);
  a(2, 1) = 5.0;
  a(1, 0) = 7.0;
  // Entry (i, j) lies at i + m*j, the layout LAPACK expects: with m = 3, (2, 1) is at offset 5 and
  // (1, 0) at offset 1.
  EXPECT_EQ(a.data()[2 + 3 * 1], 5.0);
  EXPECT_EQ(a.data()[1], 7.0);
  const dgematrix& c = a;
  EXPECT_EQ(c(2, 1), 5.0);
  dgematrix e;
  EXPECT_EQ(e.m, 0);
  EXPECT_EQ(e.n, 0);
  dcovector v(4);
  EXPECT_EQ(v.l, 4);
  drovector r(3);
  EXPECT_EQ(r.l, 3);
  zgematrix z(2, 5);
  EXPECT_EQ(z.m, 2);
  EXPECT_EQ(z.n, 5);
  zcovector zv(6);
  EXPECT_EQ(zv.l, 6);
}

TEST(Dgematrix, ResizeDiscardsContents) {
  dgematrix a = mat({{1, 2}, {3, 4}});
  a.resize(3, 4);
  EXPECT_EQ(a.m, 3);
  EXPECT_EQ(a.n, 4);
  // The comparison is with a freshly built matrix, so it shows that a resize leaves the same
  // contents as construction. The vector loop below tests for zeros directly.
  EXPECT_EQ(max_abs_diff(a, dgematrix(3, 4)), 0.0);
  dcovector v = vec({1, 2, 3});
  v.resize(5);
  EXPECT_EQ(v.l, 5);
  for (long k = 0; k < 5; ++k) EXPECT_EQ(v(k), 0.0);
  zgematrix z(1, 1);
  z(0, 0) = cd(1, 1);
  z.resize(2, 2);
  EXPECT_EQ(z(0, 0), cd(0, 0));
}

TEST(Dgematrix, CopiesAreDeep) {
  dgematrix a = mat({{1, 2}, {3, 4}});
  dgematrix b(a);
  dgematrix c;
  c = a;
  // Each copy is changed in a different entry, so storage shared through either the copy
  // constructor or the assignment would show up in a.
  b(0, 0) = 10;
  c(1, 1) = 20;
  EXPECT_EQ(a(0, 0), 1);
  EXPECT_EQ(a(1, 1), 4);
  dcovector v = vec({1, 2});
  dcovector w(v);
  w(0) = 9;
  EXPECT_EQ(v(0), 1);
  std::vector<dcovector> stack(3, v);  // containers copy by value
  stack[1](1) = 7;
  EXPECT_EQ(stack[0](1), 2);
  EXPECT_EQ(v(1), 2);
  zgematrix z(1, 1), y;
  z(0, 0) = cd(1, 2);
  y = z;
  y(0, 0) = 0;
  EXPECT_EQ(z(0, 0), cd(1, 2));
}

TEST(Dgematrix, AssignmentReusesStorageOfEqualSize) {
  dgematrix a = mat({{1, 2}, {3, 4}}), b(2, 2);
  const double* before = b.data();
  b = a;
  // An equal data pointer shows that the assignment copied into the existing buffer. The
  // allocation test at the end needs this for its repeated copies.
  EXPECT_EQ(b.data(), before);
  EXPECT_EQ(max_abs_diff(a, b), 0.0);
  // A new shape with as many entries keeps the storage as well.
  dgematrix c(1, 4);
  before = c.data();
  c = a;
  // A 1x4 and a 2x2 matrix both hold four entries, so it is the entry count, not the shape, that
  // decides whether the buffer stays.
  EXPECT_EQ(c.data(), before);
  EXPECT_EQ(c.m, 2);
  EXPECT_EQ(c.n, 2);
  EXPECT_EQ(c(1, 0), 3);
  // Another size: the target takes the source's shape.
  dgematrix d(3, 3);
  d = a;
  EXPECT_EQ(d.m, 2);
  EXPECT_EQ(max_abs_diff(a, d), 0.0);
  // Self-assignment leaves the matrix as it was.
  dgematrix& alias = d;
  d = alias;
  EXPECT_EQ(max_abs_diff(a, d), 0.0);
  dcovector v = vec({1, 2, 3}), w(3);
  const double* vb = w.data();
  w = v;
  EXPECT_EQ(w.data(), vb);
  EXPECT_EQ(w(2), 3);
}

TEST(Dgematrix, MoveLeavesSourceEmpty) {
  dgematrix a = mat({{1, 2}, {3, 4}});
  dgematrix b(std::move(a));
  EXPECT_EQ(b(1, 0), 3);
  // Reading a moved-from object is intended here: the extents must drop to zero, so that the
  // emptied source does not claim entries it no longer holds.
  EXPECT_EQ(a.m, 0);  // NOLINT(bugprone-use-after-move)
  dgematrix c;
  c = std::move(b);
  EXPECT_EQ(c(0, 1), 2);
  EXPECT_EQ(b.n, 0);  // NOLINT(bugprone-use-after-move)
}

TEST(Dgematrix, ZeroAndIdentity) {
  dgematrix a = mat({{1, 2, 3}, {4, 5, 6}});
  // A 2x3 matrix shows that identity() also accepts rectangular shapes. Since a starts full of
  // nonzero values, the old off-diagonal entries have to be cleared as well.
  a.identity();
  EXPECT_EQ(max_abs_diff(a, mat({{1, 0, 0}, {0, 1, 0}})), 0.0);
  a.zero();
  EXPECT_EQ(max_abs_diff(a, dgematrix(2, 3)), 0.0);
  dcovector v = vec({1, -2});
  v.zero();
  EXPECT_EQ(v(0), 0.0);
  EXPECT_EQ(v(1), 0.0);
  zgematrix z(2, 2);
  z(0, 1) = cd(3, 3);
  z.identity();
  EXPECT_EQ(z(0, 0), cd(1, 0));
  EXPECT_EQ(z(0, 1), cd(0, 0));
}

// --- arithmetic ---------------------------------------------------------------

TEST(Dgematrix, ElementwiseArithmetic) {
  const dgematrix a = mat({{1, 2}, {3, 4}}), b = mat({{5, -1}, {0, 2}});
  struct Row {
    const char* what;
    dgematrix got, want;
  };
  // The compound operators change their left side, so each gets its own copy and a stays valid for
  // the other rows of the table.
  dgematrix acc(a);
  acc += b;
  dgematrix dec(a);
  dec -= b;
  dgematrix sc(a);
  sc *= 3.0;
  dgematrix dv(a);
  dv /= 2.0;
  const Row rows[] = {
      {"a+b", a + b, mat({{6, 1}, {3, 6}})},
      {"a-b", a - b, mat({{-4, 3}, {3, 2}})},
      {"-a", -a, mat({{-1, -2}, {-3, -4}})},
      {"2a", 2.0 * a, mat({{2, 4}, {6, 8}})},
      {"a2", a * 2.0, mat({{2, 4}, {6, 8}})},
      {"a/4", a / 4.0, mat({{0.25, 0.5}, {0.75, 1}})},
      {"+=", acc, mat({{6, 1}, {3, 6}})},
      {"-=", dec, mat({{-4, 3}, {3, 2}})},
      {"*=", sc, mat({{3, 6}, {9, 12}})},
      {"/=", dv, mat({{0.5, 1}, {1.5, 2}})},
      {"t(a)", t(mat({{1, 2, 3}, {4, 5, 6}})), mat({{1, 4}, {2, 5}, {3, 6}})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Exact equality is possible because the entries are small integers and the divisors powers of
    // two: 3 / 4 = 0.75 has no rounding error.
    EXPECT_EQ(max_abs_diff(r.got, r.want), 0.0);
  }
}

TEST(Dcovector, ElementwiseArithmetic) {
  const dcovector a = vec({1, 2, 3}), b = vec({4, -5, 6});
  dcovector acc(a);
  acc += b;
  dcovector dec(a);
  dec -= b;
  dcovector sc(a);
  sc *= -2.0;
  dcovector dv(a);
  dv /= 2.0;
  struct Row {
    const char* what;
    dcovector got, want;
  };
  const Row rows[] = {
      {"a+b", a + b, vec({5, -3, 9})},  {"a-b", a - b, vec({-3, 7, -3})},
      {"-a", -a, vec({-1, -2, -3})},    {"3a", 3.0 * a, vec({3, 6, 9})},
      {"a3", a * 3.0, vec({3, 6, 9})},  {"a/2", a / 2.0, vec({0.5, 1, 1.5})},
      {"+=", acc, vec({5, -3, 9})},     {"-=", dec, vec({-3, 7, -3})},
      {"*=", sc, vec({-2, -4, -6})},    {"/=", dv, vec({0.5, 1, 1.5})},
      {"t(t(a))", t(t(a)), a},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(max_abs_diff(r.got, r.want), 0.0);
  }
  // Row vectors are made by transposing columns. Their operators are checked by single entries,
  // such as s(1) = 2 + (-5) = -3 and d(1) = 2 - (-5) = 7.
  const drovector ra = t(a), rb = t(b);
  EXPECT_EQ(ra.l, 3);
  EXPECT_EQ(ra(2), 3);
  const drovector s = ra + rb, d = ra - rb, n = -ra, h = ra / 2.0, k = 2.0 * ra;
  EXPECT_EQ(s(1), -3);
  EXPECT_EQ(d(1), 7);
  EXPECT_EQ(n(0), -1);
  EXPECT_EQ(h(2), 1.5);
  EXPECT_EQ(k(1), 4);
}

TEST(Dgematrix, Products) {
  const dgematrix a = mat({{1, 2, 3}, {4, 5, 6}});
  const dgematrix b = mat({{7, 8}, {9, 10}, {11, 12}});
  // (2x3)(3x2) by hand.
  EXPECT_EQ(max_abs_diff(a * b, mat({{58, 64}, {139, 154}})), 0.0);
  dgematrix c(a);
  // The product in place changes the shape of its left side: c goes in as 2x3 and comes out as
  // 2x2.
  c *= b;
  EXPECT_EQ(max_abs_diff(c, mat({{58, 64}, {139, 154}})), 0.0);
  // Row 0 gives 1 - 2 + 6 = 5 and row 1 gives 4 - 5 + 12 = 11.
  EXPECT_EQ(max_abs_diff(a * vec({1, -1, 2}), vec({5, 11})), 0.0);
  const drovector r = t(vec({1, 2})) * a;  // (1, 2) a = (9, 12, 15)
  EXPECT_EQ(r.l, 3);
  EXPECT_EQ(r(0), 9);
  EXPECT_EQ(r(1), 12);
  EXPECT_EQ(r(2), 15);
  // A row times a column is a plain number, 4 + 10 + 18 = 32, whereas a column times a row, on the
  // next line, is the full matrix of products.
  EXPECT_EQ(t(vec({1, 2, 3})) * vec({4, 5, 6}), 32.0);
  EXPECT_EQ(max_abs_diff(vec({1, 2}) * t(vec({3, 4, 5})), mat({{3, 4, 5}, {6, 8, 10}})), 0.0);
  // Chains as the model code writes them: -C v and the widened products.
  const dgematrix sq = mat({{2, 0}, {1, 3}});
  // The unary minus binds tighter than the product, so the matrix is negated first: (-2, 0) and
  // (-1, -3) times (1, 1) give -2 and -4.
  EXPECT_EQ(max_abs_diff(-sq * vec({1, 1}), vec({-2, -4})), 0.0);
  EXPECT_EQ(max_abs_diff(t(a) * a, t(a) * dgematrix(a)), 0.0);
}

TEST(Dgematrix, InverseIsAnLuSolveAgainstTheIdentity) {
  // Closed form for 2x2: [[a,b],[c,d]]^-1 = [[d,-b],[-c,a]] / (ad - bc).
  const dgematrix a = mat({{4, 7}, {2, 6}});
  // Here ad - bc = 24 - 14 = 10, which gives 6/10, -7/10, -2/10 and 4/10. Tenths are not exact in
  // binary, hence a tolerance instead of 0.0.
  EXPECT_LT(max_abs_diff(i(a), mat({{0.6, -0.7}, {-0.2, 0.4}})), 1e-15);
  for (long n : {3L, 6L, 9L}) {
    SCOPED_TRACE(n);
    const dgematrix d = dominant(n);
    // The inverse is tried from both sides, since a small residual on one side does not by itself
    // bound the residual on the other.
    EXPECT_LT(max_abs_diff(d * i(d), eye(n)), 1e-14);
    EXPECT_LT(max_abs_diff(i(d) * d, eye(n)), 1e-14);
  }
}

TEST(Dgematrix, SupermatrixPadsWithZeros) {
  const dgematrix a = mat({{1, 2}, {3, 4}});
  const dgematrix w = a.supermatrix(2, 4);
  // The original block keeps its place in the upper-left corner, and new columns or rows are
  // appended as zeros.
  EXPECT_EQ(max_abs_diff(w, mat({{1, 2, 0, 0}, {3, 4, 0, 0}})), 0.0);
  const dgematrix tall = a.supermatrix(3, 2);
  EXPECT_EQ(max_abs_diff(tall, mat({{1, 2}, {3, 4}, {0, 0}})), 0.0);
  // A 2x6 Jacobian brought to a 9-column system: J' M J'^T = J M6 J^T
  // when M holds the 6x6 block in its upper-left corner.
  const dgematrix J = rect(2, 6);
  dgematrix M = dominant(9);
  dgematrix M6(6, 6);
  for (long r = 0; r < 6; ++r)
    for (long c = 0; c < 6; ++c) M6(r, c) = M(r, c);
  const dgematrix Jt = t(J);
  // The shapes are 2x9, 9x9 and 9x2. The zero columns and rows drop every entry of M outside its
  // leading 6x6 block, which leaves the 2x2 product J M6 J^T.
  const dgematrix lhs = J.supermatrix(J.m, M.n) * M * Jt.supermatrix(M.m, Jt.n);
  EXPECT_LT(max_abs_diff(lhs, J * M6 * Jt), 1e-13);
}

TEST(Dcovector, NormAndLargestEntry) {
  EXPECT_DOUBLE_EQ(nrm2(vec({3, -4})), 5.0);
  EXPECT_DOUBLE_EQ(nrm2(t(vec({1, 2, 2}))), 3.0);
  // An empty vector is valid input and has norm 0.
  EXPECT_EQ(nrm2(dcovector()), 0.0);
  struct Row {
    dcovector v;
    long index;
    double value;
  };
  const Row rows[] = {
      {vec({1, -7, 3}), 1, -7},
      {vec({2, -5, 5, -5}), 1, -5},  // first of the ties
      {vec({4}), 0, 4},
      {vec({0, 0, 0}), 0, 0},
  };
  for (const Row& r : rows) {
    // The index counts from 0, unlike that of the Fortran routine of the same name. Entries are
    // compared by magnitude, and the first of equals wins: in (2, -5, 5, -5) that is index 1.
    EXPECT_EQ(idamax(r.v), r.index);
    // The value comes back with its sign, so (1, -7, 3) gives -7 and not 7.
    EXPECT_EQ(damax(r.v), r.value);
    EXPECT_EQ(idamax(t(r.v)), r.index);
    EXPECT_EQ(damax(t(r.v)), r.value);
  }
}

// --- complex ------------------------------------------------------------------

TEST(Zgematrix, ArithmeticAndProducts) {
  zgematrix a(2, 2), b(2, 2);
  a(0, 0) = cd(1, 1);  a(0, 1) = cd(0, 2);
  a(1, 0) = cd(3, 0);  a(1, 1) = cd(1, -1);
  b(0, 0) = cd(2, 0);  b(0, 1) = cd(1, 1);
  b(1, 0) = cd(0, -1); b(1, 1) = cd(4, 0);
  // By hand: row 0: (1+i)2 + 2i(-i) = 4+2i, (1+i)(1+i) + 2i 4 = 10i
  //          row 1: 6 + (1-i)(-i) = 5-i,  3(1+i) + (1-i)4 = 7-i
  const zgematrix p = a * b;
  // Real and imaginary parts are small integers throughout, so the complex products are exact and
  // can be compared with ==.
  EXPECT_EQ(p(0, 0), cd(4, 2));
  EXPECT_EQ(p(0, 1), cd(0, 10));
  EXPECT_EQ(p(1, 0), cd(5, -1));
  EXPECT_EQ(p(1, 1), cd(7, -1));
  zgematrix q(a);
  q *= b;
  EXPECT_EQ(q(1, 1), cd(7, -1));
  zcovector x(2);
  x(0) = cd(1, 0);
  x(1) = cd(0, 1);
  const zcovector y = a * x;  // (1+i) + 2i*i = -1+i, 3 + (1-i)i = 4+i
  EXPECT_EQ(y(0), cd(-1, 1));
  EXPECT_EQ(y(1), cd(4, 1));
  EXPECT_EQ((a + b)(0, 1), cd(1, 3));
  EXPECT_EQ((a - b)(1, 0), cd(3, 1));
  EXPECT_EQ((-a)(0, 0), cd(-1, -1));
  EXPECT_EQ((cd(0, 1) * a)(1, 0), cd(0, 3));
  EXPECT_EQ((a / cd(2, 0))(1, 0), cd(1.5, 0));
  // t() only swaps the indices, while conjt() on the next line also flips the sign of the
  // imaginary part: a(0, 1) = 2i turns into -2i at (1, 0).
  EXPECT_EQ(t(a)(0, 1), cd(3, 0));
  EXPECT_EQ(conjt(a)(1, 0), cd(0, -2));
  EXPECT_EQ(conj(a)(1, 1), cd(1, 1));
  EXPECT_EQ((x + x)(1), cd(0, 2));
  EXPECT_EQ((x - x)(1), cd(0, 0));
  EXPECT_EQ(conj(x)(1), cd(0, -1));
  // A real matrix taken into complex products.
  const dgematrix r = mat({{1, 2}, {3, 4}});
  const zgematrix rz(r);
  // Widening a real matrix sets the imaginary parts to zero and keeps the positions, so (1, 0) is
  // still 3.
  EXPECT_EQ(rz(1, 0), cd(3, 0));
  const zgematrix rp = zgematrix(t(r)) * a;  // (1 3; 2 4) a: row 0 = (10+i, 3-i)
  EXPECT_EQ(rp(0, 0), cd(10, 1));
  EXPECT_EQ(rp(0, 1), cd(3, -1));
}

// --- LAPACK members -------------------------------------------------------------

TEST(Dgematrix, DgesvSolvesByResidual) {
  for (long n : {1L, 2L, 7L, 9L, 20L, 70L}) {
    SCOPED_TRACE(n);
    const dgematrix a = dominant(n);
    dcovector b(n);
    for (long k = 0; k < n; ++k) b(k) = std::cos(0.5 * k);
    // dgesv replaces the matrix by its factors and the right-hand side by the solution. The
    // residual below needs both a and b as they were, so only copies go in.
    dgematrix lu(a);
    dcovector x(b);
    EXPECT_EQ(lu.dgesv(x), 0);
    EXPECT_LT(max_abs_diff(a * x, b), 1e-13);
    // The matrix now holds the factors: a solve changed it.
    if (n > 1) {
      // A 1x1 matrix is its own U factor with L = 1, so the solve leaves it unchanged and the test
      // applies from n = 2 on.
      EXPECT_GT(max_abs_diff(lu, a), 0.0);
    }
  }
}

TEST(Dgematrix, DgesvLeavesTheFactors) {
  // |det A| = prod |U_ii| for the LU factors left in place.
  const dgematrix a = mat({{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}});  // det = -16
  dgematrix lu(a);
  dcovector b = vec({5, -2, 9});  // x = (1, 1, 2)
  lu.dgesv(b);
  // The absolute value is needed because each row exchange flips the sign. Pivoting on 4 swaps the
  // first two rows and leaves 4, 4, 1 on the diagonal of U: the product is 16, the determinant
  // -16.
  EXPECT_NEAR(std::fabs(lu(0, 0) * lu(1, 1) * lu(2, 2)), 16.0, 1e-13);
  EXPECT_LT(max_abs_diff(b, vec({1, 1, 2})), 1e-14);
}

TEST(Dgematrix, DgesvWithMatrixRightHandSide) {
  const dgematrix a = dominant(6);
  const dgematrix B = rect(6, 3);
  dgematrix lu(a), X(B);
  // The three columns of X are solved against one factorisation, and X is overwritten with the
  // solutions.
  EXPECT_EQ(lu.dgesv(X), 0);
  EXPECT_LT(max_abs_diff(a * X, B), 1e-13);
}

TEST(Dgematrix, SingularSolvePrintsWarningAndGoesOn) {
  // Row 1 is half of row 0; elimination is exact in binary, so U(2,2) is
  // exactly zero and LAPACK's INFO is 3.
  const dgematrix a = mat({{2, 4, 6}, {1, 2, 3}, {0, 1, 1}});
  {
    dgematrix lu(a);
    dcovector b = vec({1, 2, 3});
    long info = 0;
    // The helper returns the captured text, so the status comes out through a variable captured by
    // reference.
    const std::string err = stderr_of([&] { info = lu.dgesv(b); });
    EXPECT_EQ(info, 3);
    // The whole text is compared, so the wording, the overload named in it, the status and the
    // line end are all fixed by this test.
    EXPECT_EQ(err, "[WARNING] dgematrix::dgesv(dcovector&) Serious trouble happend. INFO = 3.\n");
  }
  {
    dgematrix lu = mat({{0, 0}, {0, 0}});
    dgematrix B = eye(2);
    // With every entry zero the first pivot is already zero. LAPACK counts from 1, so the status
    // is 1.
    const std::string err = stderr_of([&] { EXPECT_EQ(lu.dgesv(B), 1); });
    EXPECT_EQ(err, "[WARNING] dgematrix::dgesv(dgematrix&) Serious trouble happend. INFO = 1.\n");
  }
  // The inverse reports through the matrix solve and returns a matrix.
  dgematrix inv;
  const std::string err = stderr_of([&] { inv = i(a); });
  EXPECT_EQ(err, "[WARNING] dgematrix::dgesv(dgematrix&) Serious trouble happend. INFO = 3.\n");
  // Only the shape is checked, because after a zero pivot the entries are not a meaningful
  // inverse.
  EXPECT_EQ(inv.m, 3);
  // Least squares with a zero column: R has a zero on its diagonal.
  {
    dgematrix q = mat({{1, 0}, {2, 0}, {3, 0}});
    dcovector b = vec({1, 2, 3});
    const std::string e = stderr_of([&] { EXPECT_EQ(q.dgels(b), 2); });
    EXPECT_EQ(e, "[WARNING] dgematrix::dgels(dcovector&) Serious trouble happend. INFO = 2.\n");
    // The right-hand side is cut to the number of unknowns, here from 3 to 2, even when the solve
    // reports failure.
    EXPECT_EQ(b.l, 2);
  }
  // And a later solve on a sound matrix works as ever.
  dgematrix ok = dominant(3);
  dcovector b = vec({1, 2, 3});
  EXPECT_EQ(ok.dgesv(b), 0);
}

TEST(Dgematrix, DgelsMatchesNormalEquations) {
  // Overdetermined: x = (A^T A)^-1 A^T b.
  const dgematrix a = rect(7, 3);
  dcovector b(7);
  for (long k = 0; k < 7; ++k) b(k) = 1.0 + k * k * 0.1;
  dgematrix ata = t(a) * a;
  // The row b^T A transposed is A^T b, the right-hand side of the normal equations. dgesv then
  // turns it into the reference solution in place.
  dcovector x_ne = t(t(b) * a);
  ata.dgesv(x_ne);
  dgematrix qr(a);
  dcovector x(b);
  EXPECT_EQ(qr.dgels(x), 0);
  // The vector goes in with one entry per equation (7) and comes out with one per unknown (3).
  EXPECT_EQ(x.l, 3);
  EXPECT_LT(max_abs_diff(x, x_ne), 1e-12);
  // The residual is orthogonal to the columns of A.
  const dcovector res = a * x - b;
  // At the least-squares minimum A^T (A x - b) = 0. This checks the solution without relying on
  // the normal equations solved above.
  EXPECT_LT(nrm2(t(t(res) * a)), 1e-12);

  // Square: the exact solution.
  const dgematrix s = dominant(6);
  dcovector bs(6);
  for (long k = 0; k < 6; ++k) bs(k) = k - 2.5;
  dgematrix sq(s);
  dcovector xs(bs);
  EXPECT_EQ(sq.dgels(xs), 0);
  EXPECT_LT(max_abs_diff(s * xs, bs), 1e-13);

  // Underdetermined: the minimum-norm solution x = A^T (A A^T)^-1 b.
  const dgematrix u = rect(2, 4);
  const dcovector bu = vec({1, -2});
  dgematrix aat = u * t(u);
  dcovector y(bu);
  aat.dgesv(y);
  // y solves (A A^T) y = b, so A^T y satisfies the equations and lies in the row space of A, which
  // makes it the shortest of the many solutions.
  const dcovector x_mn = t(u) * y;
  dgematrix uq(u);
  dcovector xu(bu);
  EXPECT_EQ(uq.dgels(xu), 0);
  // With fewer equations than unknowns the vector has to grow, here from 2 to 4 entries.
  EXPECT_EQ(xu.l, 4);
  EXPECT_LT(max_abs_diff(xu, x_mn), 1e-13);

  // Matrix right-hand side: each column as its own problem.
  const dgematrix B = rect(7, 2);
  dgematrix qb(a), X(B);
  EXPECT_EQ(qb.dgels(X), 0);
  // Only the row count changes, from 7 equations to 3 unknowns. Each right-hand side keeps its
  // column.
  EXPECT_EQ(X.m, 3);
  EXPECT_EQ(X.n, 2);
  dgematrix ata2 = t(a) * a;
  dgematrix X_ne = t(a) * B;
  ata2.dgesv(X_ne);
  EXPECT_LT(max_abs_diff(X, X_ne), 1e-12);
}

TEST(Dgematrix, DgesvdRebuildsTheMatrix) {
  for (const auto& shape : {std::pair<long, long>{4, 3}, {3, 5}, {6, 6}}) {
    SCOPED_TRACE(shape.first * 10 + shape.second);
    const dgematrix a = rect(shape.first, shape.second);
    dgematrix w(a), U, VT;
    dcovector S;
    EXPECT_EQ(w.dgesvd(S, U, VT), 0);
    const long k = std::min(a.m, a.n);
    ASSERT_EQ(S.l, k);
    ASSERT_EQ(U.m, a.m);
    // U is the full square m x m factor, not a thin one, and VT is n x n. The middle factor D must
    // therefore be m x n for the product below to fit.
    ASSERT_EQ(U.n, a.m);
    ASSERT_EQ(VT.m, a.n);
    ASSERT_EQ(VT.n, a.n);
    // Singular values come in descending order. The last one being above zero then confirms that
    // the test matrix has full rank.
    for (long j = 0; j + 1 < k; ++j) EXPECT_GE(S(j), S(j + 1));
    EXPECT_GT(S(k - 1), 0.0);
    dgematrix D(a.m, a.n);
    for (long j = 0; j < k; ++j) D(j, j) = S(j);
    EXPECT_LT(max_abs_diff(U * D * VT, a), 1e-13);
    EXPECT_LT(max_abs_diff(t(U) * U, eye(a.m)), 1e-13);
    EXPECT_LT(max_abs_diff(VT * t(VT), eye(a.n)), 1e-13);
    // Values only: the same numbers.
    dgematrix w2(a);
    dcovector S2;
    EXPECT_EQ(w2.dgesvd(S2), 0);
    EXPECT_LT(max_abs_diff(S, S2), 1e-13);
  }
  // Known values: diag(3, -5, 1) has singular values 5, 3, 1.
  dgematrix d = mat({{3, 0, 0}, {0, -5, 0}, {0, 0, 1}});
  dcovector s;
  d.dgesvd(s);
  // Singular values are magnitudes in descending order, so the -5 appears as 5 and moves to the
  // front.
  EXPECT_LT(max_abs_diff(s, vec({5, 3, 1})), 1e-15);
}

TEST(Dgematrix, DgeevEigenpairsIncludingAComplexPair) {
  // A = P D P^-1 with D = diag(2, [[1, -2], [2, 1]], -3, 0.5):
  // spectrum 2, 1 + 2i, 1 - 2i, -3, 0.5.
  dgematrix D(5, 5);
  D(0, 0) = 2;
  D(1, 1) = 1; D(1, 2) = -2;
  D(2, 1) = 2; D(2, 2) = 1;
  D(3, 3) = -3;
  D(4, 4) = 0.5;
  const dgematrix P = dominant(5);
  const dgematrix A = P * D * i(P);
  dgematrix w(A);
  zcovector lambda;
  zgematrix V;
  EXPECT_EQ(w.dgeev(lambda, V), 0);
  ASSERT_EQ(lambda.l, 5);
  ASSERT_EQ(V.m, 5);
  ASSERT_EQ(V.n, 5);
  std::vector<cd> want = {cd(2, 0), cd(1, 2), cd(1, -2), cd(-3, 0), cd(0.5, 0)};
  // Each expected eigenvalue can be matched once, so a value returned twice in place of another
  // leaves a mismatch.
  std::vector<bool> found(5, false);
  const zgematrix Az(A);
  for (long j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    bool matched = false;
    for (std::size_t k = 0; k < want.size(); ++k)
      if (!found[k] && std::abs(lambda(j) - want[k]) < 1e-12) found[k] = matched = true;
    EXPECT_TRUE(matched) << lambda(j);
    // A v = lambda v, with v of unit norm.
    zcovector v(5);
    double norm2 = 0;
    for (long r = 0; r < 5; ++r) {
      // Eigenvectors are the columns of V. LAPACK scales each to Euclidean length 1, which the sum
      // of squared moduli checks.
      v(r) = V(r, j);
      norm2 += std::norm(v(r));
    }
    EXPECT_NEAR(norm2, 1.0, 1e-13);
    const zcovector Av = Az * v;
    for (long r = 0; r < 5; ++r) EXPECT_LT(std::abs(Av(r) - lambda(j) * v(r)), 1e-12);
  }
  // The pair comes in LAPACK's order, positive imaginary part first, with
  // conjugate vectors.
  for (long j = 0; j < 5; ++j) {
    // A pair takes two steps of j, the second at the end of the branch below. The loop therefore
    // meets a negative imaginary part only if the lower half came first.
    EXPECT_GE(lambda(j).imag(), 0.0) << "pair must start with its upper half";
    if (lambda(j).imag() > 0) {
      ASSERT_LT(j + 1, 5);
      EXPECT_EQ(lambda(j + 1), std::conj(lambda(j)));
      // Exact equality holds because LAPACK returns a pair as one real and one imaginary column,
      // and both vectors are built from these with opposite signs.
      for (long r = 0; r < 5; ++r) EXPECT_EQ(V(r, j + 1), std::conj(V(r, j)));
      ++j;
    }
  }
  // Values only: the same numbers in the same order.
  dgematrix w2(A);
  zcovector l2;
  EXPECT_EQ(w2.dgeev(l2), 0);
  // A tolerance is used because computing the values without vectors may round differently.
  for (long j = 0; j < 5; ++j) EXPECT_LT(std::abs(l2(j) - lambda(j)), 1e-12);
}

TEST(Dgematrix, DgeevOfARotation) {
  // A rotation by 90 degrees has eigenvalues +-i.
  dgematrix r = mat({{0, -1}, {1, 0}});
  zcovector l;
  zgematrix V;
  r.dgeev(l, V);
  EXPECT_LT(std::abs(l(0) - cd(0, 1)), 1e-15);
  EXPECT_LT(std::abs(l(1) - cd(0, -1)), 1e-15);
}

TEST(Dgematrix, DsyevGivesOrthonormalVectors) {
  // [[2,1],[1,2]]: eigenvalues 1 and 3.
  dgematrix s2 = mat({{2, 1}, {1, 2}});
  dcovector w2;
  dgematrix Z2;
  EXPECT_EQ(s2.dsyev(w2, Z2), 0);
  EXPECT_LT(max_abs_diff(w2, vec({1, 3})), 1e-15);

  const long n = 6;
  dgematrix a(n, n);
  for (long r = 0; r < n; ++r)
    for (long c = 0; c <= r; ++c) a(r, c) = a(c, r) = std::sin(1.0 + r * 5 + c * 5) + (r == c ? r : 0);
  // Only the lower triangle is read: junk above the diagonal changes nothing.
  dgematrix lower(a);
  // The entries above the diagonal are replaced by 99. If they were read, the spectrum would
  // differ from that of a and the residual below would fail.
  for (long r = 0; r < n; ++r)
    for (long c = r + 1; c < n; ++c) lower(r, c) = 99.0;
  dcovector w;
  dgematrix Z;
  EXPECT_EQ(lower.dsyev(w, Z), 0);
  ASSERT_EQ(w.l, n);
  ASSERT_EQ(Z.m, n);
  ASSERT_EQ(Z.n, n);
  // Symmetric eigenvalues come in ascending order, the opposite of the singular values.
  for (long j = 0; j + 1 < n; ++j) EXPECT_LE(w(j), w(j + 1));
  EXPECT_LT(max_abs_diff(t(Z) * Z, eye(n)), 1e-13);
  dgematrix W(n, n);
  for (long j = 0; j < n; ++j) W(j, j) = w(j);
  // Multiplying by W from the right scales column j of Z by w(j), so this tests all the eigenpairs
  // at once. It uses a, since lower has been overwritten.
  EXPECT_LT(max_abs_diff(a * Z, Z * W), 1e-13);
  // Values only agree.
  dgematrix b(a);
  dcovector wv;
  EXPECT_EQ(b.dsyev(wv), 0);
  EXPECT_LT(max_abs_diff(w, wv), 1e-13);
  // Trace is the sum of the eigenvalues.
  double tr = 0, sum = 0;
  for (long j = 0; j < n; ++j) {
    tr += a(j, j);
    sum += w(j);
  }
  EXPECT_NEAR(tr, sum, 1e-13);
}

TEST(Dgematrix, SymmetricSquareRoot) {
  // diag(4, 9) has root diag(2, 3); a general SPD matrix S = S^T, S S = A.
  const dgematrix d = mat({{4, 0}, {0, 9}});
  EXPECT_LT(max_abs_diff(d.sqrt(), mat({{2, 0}, {0, 3}})), 1e-15);
  const dgematrix r = rect(4, 4);
  // r r^T has no negative eigenvalues, and adding the identity lifts them all to at least 1, so
  // the root exists and is well determined.
  const dgematrix a = r * t(r) + eye(4);
  const dgematrix s = a.sqrt();
  // S S = A alone would also admit roots that are not symmetric, so symmetry is tested separately.
  EXPECT_LT(max_abs_diff(s, t(s)), 1e-13);
  EXPECT_LT(max_abs_diff(s * s, a), 1e-12);
  EXPECT_EQ(max_abs_diff(a, r * t(r) + eye(4)), 0.0);  // a unchanged
}

// --- output ---------------------------------------------------------------------

TEST(Output, OneLinePerRowEachEntryAfterABlank) {
  struct Row {
    const char* what;
    std::string got, want;
  };
  // The generic lambda lets one helper print each of the matrix and vector types in the table.
  auto str = [](const auto& x) {
    std::ostringstream os;
    os << x;
    return os.str();
  };
  zgematrix z(2, 2);
  z(0, 0) = cd(1, 2);
  z(0, 1) = cd(0, -1);
  z(1, 0) = cd(3, 0);
  z(1, 1) = cd(-0.5, 4);
  zcovector zv(2);
  zv(0) = cd(1, -1);
  zv(1) = cd(2, 0);
  const Row rows[] = {
      {"dgematrix", str(mat({{1, 2}, {3, -4.5}})), " 1 2\n 3 -4.5\n"},
      {"dcovector", str(vec({1, 2.5})), " 1\n 2.5\n"},
      {"drovector", str(t(vec({1, 2.5}))), " 1 2.5\n"},
      {"zgematrix", str(z), " (1,2) (0,-1)\n (3,0) (-0.5,4)\n"},
      {"zcovector", str(zv), " (1,-1)\n (2,0)\n"},
      {"empty", str(dgematrix()), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got, r.want);
  }
  // The stream's precision applies.
  std::ostringstream os;
  os.precision(3);
  os << vec({3.14159});
  // The precision counts significant digits, not decimals: 3.14159 at precision 3 prints as 3.14.
  EXPECT_EQ(os.str(), " 3.14\n");
}

// --- programming errors -------------------------------------------------------

TEST(DgematrixDeathTest, SizeMismatchAborts) {
  EXPECT_DEATH(dominant(3) * dominant(2), "size mismatch");
  EXPECT_DEATH(dominant(3) + dominant(2), "size mismatch");
  // gtest runs the statement in a child process and matches its stderr against a regular
  // expression, which is why the parentheses in the message are escaped.
  EXPECT_DEATH(
      {
        dgematrix a = dominant(3);
        dcovector b(2);
        a.dgesv(b);
      },
      "dgesv\\(dcovector&\\) size mismatch");
  EXPECT_DEATH(
      {
        dgematrix a = rect(2, 3);
        zcovector w;
        a.dgeev(w);
      },
      "not square");
}

// --- no allocation on unchanged sizes -----------------------------------------

TEST(Allocation, HotOperationsOnUnchangedSizesAllocateNothing) {
  const long n = 9;
  dgematrix MAT = dominant(n), MATTemp(n, n);
  dcovector RHS(n), LHS(n);
  for (long k = 0; k < n; ++k) RHS(k) = k;
  dcovector S;
  dgematrix U, VT, Z;
  zcovector w;
  zgematrix V;
  dcovector ev;
  dcovector ls(n);
  // First round sizes the outputs and scratch buffers.
  for (int round = 0; round < 2; ++round) {
    // The counter is read at the start of each round, so what the first round allocates does not
    // count against the second.
    const long before = alloc_counter::count();
    MATTemp = MAT;
    LHS = RHS;
    MATTemp.dgesv(LHS);
    // A resize to the present size must keep the buffer too. It discards the contents, so the
    // matrix is filled again before the next decomposition.
    MATTemp.resize(n, n);
    MATTemp = MAT;
    MATTemp.dgesvd(S, U, VT);
    MATTemp = MAT;
    MATTemp.dgesvd(S);
    MATTemp = MAT;
    MATTemp.dgeev(w, V);
    MATTemp = MAT;
    MATTemp.dgeev(w);
    MATTemp = MAT;
    // MAT is not symmetric, but dsyev reads only the lower triangle, so the call is still valid
    // for counting allocations.
    MATTemp.dsyev(ev, Z);
    MATTemp = MAT;
    ls = RHS;
    MATTemp.dgels(ls);
    const double d = nrm2(LHS) + damax(LHS) + static_cast<double>(idamax(LHS));
    (void)d;
    MAT(0, 0) += 0.0;
    // The difference is taken before the expectation, so that nothing gtest allocates is included.
    const long allocated = alloc_counter::count() - before;
    if (round == 1) {
      EXPECT_EQ(allocated, 0);
    }
  }
  // The counter sees the layer's allocations: a new matrix is one.
  const long before = alloc_counter::count();
  dgematrix fresh(n, n);
  EXPECT_EQ(alloc_counter::count() - before, 1);
}
