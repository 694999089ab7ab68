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

inline std::uint64_t bits_of(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Count of the leading diagonal entries of the N x N matrix a that are
// positive and finite: the only size the leading block M can have.
inline long leading_masses(const double* a, long N) {
  long n = 0;
  while (n < N && a[n + N * n] > 0.0 && a[n + N * n] <= DBL_MAX) ++n;
  return n;
}

// True when the column-major matrix a of size N = n + m, whose n leading
// diagonal entries are positive and finite, is [[M, G^T], [G, 0]]: M
// diagonal, the trailing block exactly zero (-0 counts as zero) and the two
// off-diagonal blocks exact transposes of each other (!= also rejects a
// value that is not a number).  Sizes fixed at compile time (NF, MF) or
// known at run time (NF = MF = 0).
template <long NF, long MF>
bool saddle_form(const double* a, long n_rt, long m_rt) {
  constexpr bool fixed = NF > 0 && MF > 0;
  const long n = fixed ? NF : n_rt, m = fixed ? MF : m_rt, N = n + m;
  const long n2 = n & ~1L, m2 = m & ~1L;  // entries taken in pairs
  // The diagonal is nonzero, so M is diagonal when its n columns hold n
  // nonzero entries.
  flags2 count = {0, 0};
  long tail = 0;
  for (long j = 0; j < n; ++j) {
    const double* const col = a + N * j;
    CPPLAPACK_UNROLL
    for (long i = 0; i < n2; i += 2) count -= load2(col + i) != lanes2{0.0, 0.0};
    if (n2 < n) tail += col[n2] != 0.0;
  }
  if (count[0] + count[1] + tail != n) return false;
  // The trailing block's bits or-ed: zero but for sign bits when all its
  // entries are +0 or -0.
  std::uint64_t bits = 0;
  for (long j = n; j < N; ++j) {
    const double* const col = a + N * j + n;
    CPPLAPACK_UNROLL
    for (long i = 0; i < m; ++i) bits |= bits_of(col[i]);
  }
  if ((bits << 1) != 0) return false;
  // Column j of G (rows n..N-1 of column j) against row j of G^T.
  flags2 differ = {0, 0};
  bool odd = false;
  for (long j = 0; j < n; ++j) {
    const double* const g = a + N * j + n;
    const double* const gt = a + j + N * n;
    CPPLAPACK_UNROLL
    for (long k = 0; k < m2; k += 2) differ |= load2(g + k) != lanes2{gt[N * k], gt[N * (k + 1)]};
    if (m2 < m) odd |= g[m2] != gt[N * m2];
  }
  return !(differ[0] || differ[1] || odd);
}

// Size n of the leading block when the column-major N x N matrix a is
// [[M, G^T], [G, 0]] with M diagonal, positive and finite, the trailing
// block exactly zero and the two off-diagonal blocks exact transposes of
// each other; 0 when it is not.
inline long saddle_split(const double* a, long N) {
  const long n = leading_masses(a, N);
  return n > 0 && saddle_form<0, 0>(a, n, N - n) ? n : 0;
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
      CPPLAPACK_UNROLL
      for (long k = 0; k < m; ++k) r -= static_cast<long double>(G[j + N * k]) * l[k];
      rd[j] = static_cast<double>(r);
    }
    if (n & 1) rd[n] = 0.0;
    std::memcpy(static_cast<void*>(rf), rd, sizeof(double) * 2 * h);
    for (long k = 0; k < m; ++k) {
      const double* const gk = G + N * k;
      long double r = g0[k];
      CPPLAPACK_UNROLL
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

// The form's test and the solve at one pair of sizes.
template <long NF, long MF>
bool range_space_sized(const double* a, long n, long m, double* b, long nrhs) {
  return saddle_form<NF, MF>(a, n, m) && range_space_kernel<NF, MF>(a, n, m, b, nrhs);
}

// Solves a X = B in place for the nrhs columns of b (leading dimension N)
// when a has the form of saddle_split.  Returns false, with a and b
// untouched, when it has not, or when G is rank-deficient to working
// precision.  a is never written.

inline bool range_space_solve(const double* a, long N, double* b, long nrhs) {
  const long n = leading_masses(a, N);
  if (n == 0) return false;
  const long m = N - n;
  if (m > n) return false;  // G cannot have full row rank
  if (m == 0) {
    if (!saddle_form<0, 0>(a, n, 0)) return false;
    for (long c = 0; c < nrhs; ++c)
      for (long j = 0; j < n; ++j) b[j + N * c] /= a[j + N * j];
    return true;
  }
  // The planar model's 6 coordinates with up to 3 constraints, quastel's 12
  // with up to 8.
  if (n == 6) {
    switch (m) {
      case 1: return range_space_sized<6, 1>(a, n, m, b, nrhs);
      case 2: return range_space_sized<6, 2>(a, n, m, b, nrhs);
      case 3: return range_space_sized<6, 3>(a, n, m, b, nrhs);
    }
  } else if (n == 12) {
    switch (m) {
      case 1: return range_space_sized<12, 1>(a, n, m, b, nrhs);
      case 2: return range_space_sized<12, 2>(a, n, m, b, nrhs);
      case 3: return range_space_sized<12, 3>(a, n, m, b, nrhs);
      case 4: return range_space_sized<12, 4>(a, n, m, b, nrhs);
      case 5: return range_space_sized<12, 5>(a, n, m, b, nrhs);
      case 6: return range_space_sized<12, 6>(a, n, m, b, nrhs);
      case 7: return range_space_sized<12, 7>(a, n, m, b, nrhs);
      case 8: return range_space_sized<12, 8>(a, n, m, b, nrhs);
    }
  }
  return range_space_sized<0, 0>(a, n, m, b, nrhs);
}

}  // namespace cpplapack_detail

#undef CPPLAPACK_UNROLL

#endif  // TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H
