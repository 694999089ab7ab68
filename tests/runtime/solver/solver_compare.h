// The solves that the range-space tests compare: the matrix layer's dgesv,
// LAPACK's dgesv called directly on copies of the same data, and a
// reference solution in quadruple precision.
#ifndef RUNTIME_SOLVER_COMPARE_H
#define RUNTIME_SOLVER_COMPARE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "numerics/cpplapack.h"

namespace solver_test {

struct Solve {
  std::vector<double> matrix;  // what the solve left in the matrix
  std::vector<double> x;       // the solution, column after column
  long info = 0;
};

// LAPACK's LU solve of a X = B (B: nrhs columns of length a.n).
inline Solve Lapack(const dgematrix& a, const std::vector<double>& B) {
  Solve s;
  s.matrix.assign(a.data(), a.data() + a.m * a.n);
  s.x = B;
  const int n = static_cast<int>(a.n), nrhs = static_cast<int>(B.size() / a.n), lda = n;
  std::vector<int> ipiv(n);
  int info = 0;
  dgesv_(&n, &nrhs, s.matrix.data(), &lda, ipiv.data(), s.x.data(), &lda, &info);
  s.info = info;
  return s;
}

// The matrix layer's dgesv (the vector member for one column, else the
// matrix member).
inline Solve Layer(const dgematrix& a, const std::vector<double>& B) {
  Solve s;
  dgematrix m(a);
  const long nrhs = static_cast<long>(B.size()) / a.n;
  if (nrhs == 1) {
    dcovector b(a.n);
    std::copy(B.begin(), B.end(), b.data());
    s.info = m.dgesv(b);
    s.x.assign(b.data(), b.data() + b.l);
  } else {
    dgematrix b(a.n, nrhs);
    std::copy(B.begin(), B.end(), b.data());
    s.info = m.dgesv(b);
    s.x.assign(b.data(), b.data() + a.n * nrhs);
  }
  s.matrix.assign(m.data(), m.data() + a.m * a.n);
  return s;
}

// Largest over the columns of max |x - y| / max |y| (norm-wise relative).
inline double RelativeDifference(const std::vector<double>& x, const std::vector<double>& y,
                                 long n) {
  double worst = 0.0;
  for (std::size_t c = 0; c * n < y.size(); ++c) {
    double d = 0.0, s = 0.0;
    for (long i = 0; i < n; ++i) {
      d = std::max(d, std::fabs(x[c * n + i] - y[c * n + i]));
      s = std::max(s, std::fabs(y[c * n + i]));
    }
    worst = std::max(worst, s > 0.0 ? d / s : d);
  }
  return worst;
}

// Solution of a X = B by Gaussian elimination with partial pivoting in
// __float128 (113-bit significand) from the exact double entries, rounded
// to double: its own error is about cond(a) 1e-34, far below double
// rounding for every system the tests build (cond below 1e16).
inline std::vector<double> QuadReference(const dgematrix& a, const std::vector<double>& B) {
  typedef __float128 quad;
  const long N = a.n, nrhs = static_cast<long>(B.size()) / N;
  std::vector<quad> A(a.data(), a.data() + N * N), X(B.begin(), B.end());
  auto mag = [](quad v) { return v < 0 ? -v : v; };
  for (long k = 0; k < N; ++k) {
    long p = k;
    for (long i = k + 1; i < N; ++i)
      if (mag(A[i + N * k]) > mag(A[p + N * k])) p = i;
    for (long j = 0; j < N; ++j) std::swap(A[k + N * j], A[p + N * j]);
    for (long c = 0; c < nrhs; ++c) std::swap(X[k + N * c], X[p + N * c]);
    for (long i = k + 1; i < N; ++i) {
      const quad l = A[i + N * k] / A[k + N * k];
      for (long j = k; j < N; ++j) A[i + N * j] -= l * A[k + N * j];
      for (long c = 0; c < nrhs; ++c) X[i + N * c] -= l * X[k + N * c];
    }
  }
  for (long c = 0; c < nrhs; ++c)
    for (long k = N - 1; k >= 0; --k) {
      quad s = X[k + N * c];
      for (long j = k + 1; j < N; ++j) s -= A[k + N * j] * X[j + N * c];
      X[k + N * c] = s / A[k + N * k];
    }
  return std::vector<double>(X.begin(), X.end());
}

// Error of x against the reference ref of a system with n coordinates and
// N - n multipliers: the largest over the columns and over the two blocks
// (accelerations, multipliers: they have their own units) of
// max |x - ref| / max |ref|.
inline double BlockError(const std::vector<double>& x, const std::vector<double>& ref, long n,
                         long N) {
  double worst = 0.0;
  for (std::size_t c = 0; c * N < ref.size(); ++c)
    for (long lo : {0L, n}) {
      const long hi = lo == 0 ? n : N;
      double d = 0.0, s = 0.0;
      for (long i = lo; i < hi; ++i) {
        d = std::max(d, std::fabs(x[c * N + i] - ref[c * N + i]));
        s = std::max(s, std::fabs(ref[c * N + i]));
      }
      if (hi > lo) worst = std::max(worst, s > 0.0 ? d / s : d);
    }
  return worst;
}

inline bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         std::memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
}

// True when the range-space path's fast kernel solves a (n coordinates) for
// the columns of B rather than leaving it to the other kernel.
inline bool FastKernelSolves(const dgematrix& a, long n, const std::vector<double>& B) {
  std::vector<double> x = B;
  return cpplapack_detail::schur_kernel<0, 0>(a.data(), n, a.n - n, x.data(),
                                              static_cast<long>(B.size()) / a.n);
}

// The range-space path leaves the matrix as it was; LU overwrites it.
inline bool TookRangeSpace(const dgematrix& a, const Solve& s) {
  return SameBits(s.matrix, std::vector<double>(a.data(), a.data() + a.m * a.n));
}

}  // namespace solver_test

#endif  // RUNTIME_SOLVER_COMPARE_H
