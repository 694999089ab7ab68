// Range-space solve of the constrained systems of the equations of motion,
//   [[M, G^T], [G, 0]] [x; l] = [f; g],  M diagonal and positive (n x n),
// G (m x n) of full row rank.
//
// In the inner product <u, v> = u^T M^-1 v the rows of G are made orthogonal
// by modified Gram-Schmidt, G^T = W T with T unit upper triangular and
// W^T M^-1 W = D diagonal.  This is a QR factorisation of M^-1/2 G^T without
// its square roots: the spread of the masses does not enter it, and its
// condition is that of M^-1/2 G^T, not the square of it as in the Schur
// complement G M^-1 G^T = T^T D T, so nearly parallel rows of G keep the
// digits they allow.  Then
//   c = W^T M^-1 f,  T^T h = g,  e = D^-1 (c - h),  T l = e,
//   x = M^-1 (f - W e).
// When the masses spread over orders of magnitude, M^-1 f of a light
// coordinate is large and mostly cancelled by M^-1 W e, which costs digits;
// iterative refinement with the residual of the system as given, summed in
// long double, restores them (the residual carries only the error; the same
// factors solve for it).
//
// The kernel works on pairs of entries (two-lane vectors, one SSE2 register
// on x86-64); columns of odd length n are padded with a zero.  The sizes of
// the models' systems are compiled as fixed sizes.  dgematrix::dgesv takes
// this path when the matrix has that form exactly and falls back to LU
// otherwise.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H
#define TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "detail.h"

// Loops over the pairs of a column or over the constraints: unrolled
// completely for the fixed sizes.
#define CPPLAPACK_UNROLL _Pragma("GCC unroll 8")

namespace cpplapack_detail {

typedef double lanes2 __attribute__((vector_size(16)));        // two doubles
typedef std::uint64_t bits2 __attribute__((vector_size(16)));  // their bits
typedef std::int64_t flags2 __attribute__((vector_size(16)));  // a comparison of two lanes2

inline lanes2 load2(const double* p) {
  lanes2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline double sum2(lanes2 v) { return v[0] + v[1]; }
inline lanes2 abs2(lanes2 v) {
  const bits2 magnitude = {~(std::uint64_t{1} << 63), ~(std::uint64_t{1} << 63)};
  return reinterpret_cast<lanes2>(reinterpret_cast<bits2>(v) & magnitude);
}

// True when one of the count entries of x is neither +0 nor -0 (a value
// that is not a number counts as nonzero): their bits or-ed, the sign bit
// dropped at the end.
inline bool any_nonzero(const double* x, long count) {
  bits2 s = {0, 0};
  long i = 0;
  for (; i + 1 < count; i += 2) {
    bits2 u;
    std::memcpy(&u, x + i, sizeof u);
    s |= u;
  }
  std::uint64_t t = s[0] | s[1];
  if (i < count) {
    std::uint64_t u;
    std::memcpy(&u, x + i, sizeof u);
    t |= u;
  }
  return (t << 1) != 0;
}

// Count of the count entries of x that are not zero (-0 is zero; a value
// that is not a number is not).
inline long count_nonzero(const double* x, long count) {
  flags2 c = {0, 0};
  long i = 0;
  for (; i + 1 < count; i += 2) c -= load2(x + i) != lanes2{0.0, 0.0};
  long t = c[0] + c[1];
  if (i < count) t += x[i] != 0.0;
  return t;
}

// Size n of the leading block when the column-major N x N matrix a is
// [[M, G^T], [G, 0]] with M diagonal, positive and finite, the trailing
// block exactly zero and the two off-diagonal blocks exact transposes of
// each other; 0 when it is not.  n is the count of leading positive
// diagonal entries: the only split at which the form can hold.
inline long saddle_split(const double* a, long N) {
  long n = 0;
  while (n < N && a[n + N * n] > 0.0 && a[n + N * n] <= DBL_MAX) ++n;
  if (n == 0) return 0;
  // The diagonal is nonzero, so M is diagonal when its n columns hold n
  // nonzero entries (!= counts a value that is not a number).
  long nonzero = 0;
  for (long j = 0; j < n; ++j) nonzero += count_nonzero(a + N * j, n);
  if (nonzero != n) return 0;
  for (long j = n; j < N; ++j)
    if (any_nonzero(a + N * j + n, N - n)) return 0;
  // Column j of G (rows n..N-1 of column j) against row j of G^T (row j,
  // columns n..N-1); != also flags a value that is not a number.
  flags2 differ = {0, 0};
  bool odd = false;
  for (long j = 0; j < n; ++j) {
    const double* g = a + N * j;
    const double* gt = a + j;
    long k = n;
    for (; k + 1 < N; k += 2) differ |= load2(g + k) != lanes2{gt[N * k], gt[N * (k + 1)]};
    if (k < N) odd |= g[k] != gt[N * k];
  }
  return differ[0] || differ[1] || odd ? 0 : n;
}

// The part of row k of G orthogonal to the rows before it is lost in the
// rounding of the projections when its length is below this fraction of
// the row's: G is then rank-deficient to working precision (the test
// compares squared lengths).
inline double range_space_pivot_tol(long m) {
  const double r = 16.0 * m * DBL_EPSILON;
  return r * r;
}

// A correction below this fraction of the solution ends the refinement: a
// step contracts the error by a factor of at most about 0.1 on the systems
// the tests build, so what is left is at the rounding of the solution.
constexpr double range_space_refined = 64 * DBL_EPSILON;

// d / s for a correction of largest entry d to a solution of largest entry
// s: zero for no correction, infinite for one to a zero solution.
inline double relative_size(double d, double s) { return d > 0.0 ? d / s : 0.0; }

// Two-lane scratch of the solve on sizes known only at run time; grows only.
inline lanes2* lanes_scratch(std::size_t count) {
  static thread_local std::vector<lanes2> buf;
  if (buf.size() < count) buf.resize(count);
  return buf.data();
}

// Scratch of a solve on h pairs of coordinates and m constraints.
constexpr long range_space_lanes(long h, long m) { return 2 * h * m + 4 * h; }
constexpr long range_space_doubles(long h, long m) { return m * m + 6 * m + 4 * h; }

// The solve for n >= m >= 1 coordinates and constraints, the sizes fixed at
// compile time (NF, MF) or known at run time (NF = MF = 0).  a has the form
// of saddle_split.  Returns false, with b untouched, when G is
// rank-deficient to working precision.  An odd n gets a padding coordinate
// of unit mass, no constraint and no force, whose solution is zero; the
// padding entry of a column of G^T is the zero of the trailing block below.
template <long NF, long MF>
bool range_space_kernel(const double* a, long n_rt, long m_rt, double* b, long nrhs) {
  constexpr bool fixed = NF > 0 && MF > 0;
  const long n = fixed ? NF : n_rt, m = fixed ? MF : m_rt, N = n + m;
  const long h = (n + 1) / 2;  // pairs per column
  constexpr long hf = (NF + 1) / 2;
  lanes2 vlocal[fixed ? range_space_lanes(hf, MF) : 1];
  double slocal[fixed ? range_space_doubles(hf, MF) : 1];
  lanes2* const v = fixed ? vlocal : lanes_scratch(range_space_lanes(h, m));
  double* const s = fixed ? slocal : dscratch(4, range_space_doubles(h, m));  // slot 4: this solve only
  lanes2* const W = v;            // G^T made M^-1-orthogonal, column k at W + h k
  lanes2* const PW = W + h * m;   // M^-1 W
  lanes2* const mass = PW + h * m;  // diagonal of M
  lanes2* const minv = mass + h;  // M^-1
  lanes2* const f = minv + h;     // the column's first n entries, then x
  lanes2* const rf = f + h;       // their residual, then its solution
  double* const T = s;            // T above its unit diagonal (m x m)
  double* const dinv = T + m * m;  // 1 / <w_k, w_k>
  double* const e = dinv + m;     // T l
  double* const g0 = e + m;       // the column's last m entries as given
  double* const rg = g0 + m;      // their residual, then its solution
  double* const norm2 = rg + m;   // <g_k, g_k>
  double* const xd = norm2 + m;   // x, entry by entry (2h)
  double* const rd = xd + 2 * h;  // the residual's first n entries (2h)
  const double* const G = a + N * n;  // column k: row k of G, 2h entries

  CPPLAPACK_UNROLL
  for (long i = 0; i < h; ++i) {
    const long j = 2 * i;
    mass[i] = lanes2{a[j + N * j], j + 1 < n ? a[(j + 1) + N * (j + 1)] : 1.0};
    minv[i] = 1.0 / mass[i];
  }
  for (long k = 0; k < m; ++k) {
    lanes2* const wk = W + h * k;
    lanes2 acc = {0.0, 0.0};
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) {
      wk[i] = load2(G + N * k + 2 * i);
      acc += minv[i] * wk[i] * wk[i];
    }
    norm2[k] = sum2(acc);
  }
  // Modified Gram-Schmidt in <u, v> = u^T M^-1 v: G^T = W T.
  const double tol = range_space_pivot_tol(m);
  for (long k = 0; k < m; ++k) {
    const lanes2* const wk = W + h * k;
    lanes2* const pk = PW + h * k;
    lanes2 acc = {0.0, 0.0};
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) {
      pk[i] = minv[i] * wk[i];
      acc += pk[i] * wk[i];
    }
    const double d = sum2(acc);
    if (!(d > tol * norm2[k])) return false;  // also for a value that is not a number
    dinv[k] = 1.0 / d;
    for (long l = k + 1; l < m; ++l) {
      lanes2* const wl = W + h * l;
      lanes2 dot = {0.0, 0.0};
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) dot += pk[i] * wl[i];
      const double t = sum2(dot) * dinv[k];
      T[k + m * l] = t;
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) wl[i] -= t * wk[i];
    }
  }

  // [x; l] for [f; g] in place.
  auto solve = [&](lanes2* x, double* g) {
    CPPLAPACK_UNROLL
    for (long k = 0; k < m; ++k) {  // c
      const lanes2* const pk = PW + h * k;
      lanes2 acc = {0.0, 0.0};
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) acc += pk[i] * x[i];
      e[k] = sum2(acc);
    }
    CPPLAPACK_UNROLL
    for (long k = 0; k < m; ++k) {  // h, kept in g
      double r = g[k];
      CPPLAPACK_UNROLL
      for (long i = 0; i < k; ++i) r -= T[i + m * k] * g[i];
      g[k] = r;
      e[k] = (e[k] - r) * dinv[k];
    }
    CPPLAPACK_UNROLL
    for (long k = m - 1; k >= 0; --k) {  // l
      double r = e[k];
      CPPLAPACK_UNROLL
      for (long i = k + 1; i < m; ++i) r -= T[k + m * i] * g[i];
      g[k] = r;
    }
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) x[i] *= minv[i];
    CPPLAPACK_UNROLL
    for (long k = 0; k < m; ++k) {
      const lanes2* const pk = PW + h * k;
      const double ek = e[k];
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) x[i] -= pk[i] * ek;
    }
  };

  // The residual [f0 - M x - G^T l; g0 - G x] of x (in f) and l into rf and
  // rg, each entry summed in long double (64-bit significand on x86-64):
  // refinement ends at the accuracy of the residual, and light coordinates
  // make f0 - G^T l cancel, so in double it would end above LU's error.
  auto residual = [&](const double* f0, const double* l) {
    std::memcpy(xd, static_cast<const void*>(f), sizeof(double) * n);
    for (long j = 0; j < n; ++j) {
      long double r = static_cast<long double>(f0[j]) -
                      static_cast<long double>(a[j + N * j]) * xd[j];
      for (long k = 0; k < m; ++k) r -= static_cast<long double>(G[j + N * k]) * l[k];
      rd[j] = static_cast<double>(r);
    }
    if (n & 1) rd[n] = 0.0;
    std::memcpy(static_cast<void*>(rf), rd, sizeof(double) * 2 * h);
    for (long k = 0; k < m; ++k) {
      const double* const gk = G + N * k;
      long double r = g0[k];
      for (long j = 0; j < n; ++j) r -= static_cast<long double>(gk[j]) * xd[j];
      rg[k] = static_cast<double>(r);
    }
  };

  for (long c = 0; c < nrhs; ++c) {
    double* const col = b + N * c;
    double* const l = col + n;
    std::memcpy(static_cast<void*>(f), col, sizeof(double) * n);
    if (n & 1) f[h - 1][1] = 0.0;
    std::memcpy(g0, l, sizeof(double) * m);
    solve(f, l);
    // Refinement: corrections while they exceed range_space_refined of the
    // solution in either block (norm-wise); a correction that is not at most
    // half the last one is noise and dropped; at most five corrections.
    double last = HUGE_VAL;
    for (int step = 0; step < 5; ++step) {
      residual(col, l);
      solve(rf, rg);
      lanes2 dx = {0.0, 0.0}, sx = {0.0, 0.0};
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) {
        const lanes2 a1 = abs2(rf[i]), a2 = abs2(f[i]);
        dx = dx > a1 ? dx : a1;
        sx = sx > a2 ? sx : a2;
      }
      double dl = 0.0, sl = 0.0;
      for (long k = 0; k < m; ++k) {
        dl = std::max(dl, std::fabs(rg[k]));
        sl = std::max(sl, std::fabs(l[k]));
      }
      const double rel = std::max(relative_size(std::max(dx[0], dx[1]), std::max(sx[0], sx[1])),
                                  relative_size(dl, sl));
      if (step > 0 && !(2.0 * rel <= last)) break;
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) f[i] += rf[i];
      for (long k = 0; k < m; ++k) l[k] += rg[k];
      if (!(rel > range_space_refined)) break;
      last = rel;
    }
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) std::memcpy(col + 2 * i, &f[i], 2 * i + 1 < n ? sizeof f[i] : sizeof(double));
  }
  return true;
}

// Solves a X = B in place for the nrhs columns of b (leading dimension N)
// when a has the form of saddle_split.  Returns false, with a and b
// untouched, when it has not, or when G is rank-deficient to working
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
  if (m > n) return false;  // G cannot have full row rank
  // The planar model's 6 coordinates with up to 3 constraints, quastel's 12
  // with up to 8.
  if (n == 6) {
    switch (m) {
      case 1: return range_space_kernel<6, 1>(a, n, m, b, nrhs);
      case 2: return range_space_kernel<6, 2>(a, n, m, b, nrhs);
      case 3: return range_space_kernel<6, 3>(a, n, m, b, nrhs);
    }
  } else if (n == 12) {
    switch (m) {
      case 1: return range_space_kernel<12, 1>(a, n, m, b, nrhs);
      case 2: return range_space_kernel<12, 2>(a, n, m, b, nrhs);
      case 3: return range_space_kernel<12, 3>(a, n, m, b, nrhs);
      case 4: return range_space_kernel<12, 4>(a, n, m, b, nrhs);
      case 5: return range_space_kernel<12, 5>(a, n, m, b, nrhs);
      case 6: return range_space_kernel<12, 6>(a, n, m, b, nrhs);
      case 7: return range_space_kernel<12, 7>(a, n, m, b, nrhs);
      case 8: return range_space_kernel<12, 8>(a, n, m, b, nrhs);
    }
  }
  return range_space_kernel<0, 0>(a, n, m, b, nrhs);
}

}  // namespace cpplapack_detail

#undef CPPLAPACK_UNROLL

#endif  // TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H
