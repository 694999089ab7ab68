// Range-space solve of the constrained systems of the equations of motion,
//   [[M, G^T], [G, 0]] [x; l] = [f; g],  M diagonal and positive (n x n),
// through the Schur complement S = G M^-1 G^T (m x m, symmetric positive
// definite for G of full row rank):
//   S l = G M^-1 f - g,  x = M^-1 (f - G^T l).
// S is factored by Cholesky with LAPACK's unblocked dpotf2 (S has a few
// rows) and solved by two triangular solves per column (BLAS dtrsv), which
// cost less than dpotrf's and dpotrs's level-3 calls at these sizes.
// dgematrix::dgesv takes this path when the matrix has that form exactly
// and falls back to LU otherwise.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H
#define TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H

#include <cfloat>
#include <vector>

#include "detail.h"

extern "C" {
void dpotf2_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n,
            const double* a, const int* lda, double* x, const int* incx,
            std::size_t uplo_len, std::size_t trans_len, std::size_t diag_len);
}

namespace cpplapack_detail {

// Size n of the leading block when the column-major N x N matrix a is
// [[M, G^T], [G, 0]] with M diagonal, positive and finite, the trailing
// block exactly zero and the two off-diagonal blocks exact transposes of
// each other; 0 when it is not.  n is the count of leading positive
// diagonal entries: the only split at which the form can hold.
inline long saddle_split(const double* a, long N) {
  long n = 0;
  while (n < N && a[n + N * n] > 0.0 && a[n + N * n] <= DBL_MAX) ++n;
  if (n == 0) return 0;
  for (long j = 0; j < n; ++j) {
    const double* col = a + N * j;
    for (long i = 0; i < j; ++i)
      if (col[i] != 0.0) return 0;
    for (long i = j + 1; i < n; ++i)
      if (col[i] != 0.0) return 0;
  }
  for (long j = n; j < N; ++j)
    for (long i = n; i < N; ++i)
      if (a[i + N * j] != 0.0) return 0;
  for (long j = 0; j < n; ++j)
    for (long k = n; k < N; ++k)
      if (!(a[k + N * j] == a[j + N * k])) return 0;
  return n;
}

// A Cholesky pivot below this fraction of its diagonal entry of S means S is
// singular to working precision (a rank-deficient G): the rounding in forming
// S is of that order, so the solution would carry no digit.
inline double range_space_pivot_tol(long m) { return 16.0 * m * DBL_EPSILON; }

// Solves a X = B in place for the nrhs columns of b (leading dimension N)
// when a has the form of saddle_split.  Returns false, with a and b
// untouched, when it has not, or when S is not positive definite to working
// precision.  a is never written.
inline bool range_space_solve(const double* a, long N, double* b, long nrhs) {
  const long n = saddle_split(a, N);
  if (n == 0) return false;
  const long m = N - n;
  if (m == 0) {
    for (long c = 0; c < nrhs; ++c)
      for (long j = 0; j < n; ++j) b[j + N * c] /= a[j + N * j];
    return true;
  }
  // W = G M^-1 (m x n), S = W G^T (lower triangle), d = diag(S).
  double* W = dscratch(4, static_cast<std::size_t>(m * n + m * m + m));  // slot 4: this solve only
  double* S = W + m * n;
  double* d = S + m * m;
  for (long j = 0; j < n; ++j) {
    const double mj = a[j + N * j];
    for (long k = 0; k < m; ++k) W[k + m * j] = a[(n + k) + N * j] / mj;
  }
  for (long l = 0; l < m; ++l)
    for (long k = l; k < m; ++k) {
      double s = 0.0;
      for (long j = 0; j < n; ++j) s += W[k + m * j] * a[(n + l) + N * j];
      S[k + m * l] = s;
    }
  for (long k = 0; k < m; ++k) d[k] = S[k + m * k];
  const int mm = static_cast<int>(m), one = 1;
  int info = 0;
  dpotf2_("L", &mm, S, &mm, &info, 1);
  if (info != 0) return false;
  const double tol = range_space_pivot_tol(m);
  for (long k = 0; k < m; ++k) {
    const double p = S[k + m * k];
    if (!(p * p > tol * d[k])) return false;  // also for a value that is not a number
  }
  for (long c = 0; c < nrhs; ++c) {
    double* f = b + N * c;
    double* g = f + n;
    for (long k = 0; k < m; ++k) {
      double s = 0.0;
      for (long j = 0; j < n; ++j) s += W[k + m * j] * f[j];
      g[k] = s - g[k];
    }
    // L L^T l = g
    dtrsv_("L", "N", "N", &mm, S, &mm, g, &one, 1, 1, 1);
    dtrsv_("L", "T", "N", &mm, S, &mm, g, &one, 1, 1, 1);
  }
  for (long c = 0; c < nrhs; ++c) {
    double* f = b + N * c;
    const double* l = f + n;
    for (long j = 0; j < n; ++j) {
      double s = f[j];
      for (long k = 0; k < m; ++k) s -= a[(n + k) + N * j] * l[k];
      f[j] = s / a[j + N * j];
    }
  }
  return true;
}

}  // namespace cpplapack_detail

#endif  // TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H
