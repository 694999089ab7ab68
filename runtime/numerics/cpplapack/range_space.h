// Range-space solve of the constrained systems of the equations of motion,
//   [[M, G^T], [G, 0]] [x; l] = [f; g],  M diagonal and positive (n x n),
// G (m x n) of full row rank.
//
// Two kernels, both followed by iterative refinement with the residual of
// the system as given, summed in long double: refinement ends at the
// accuracy of that residual (LU's or better) whatever the first solve lost,
// as long as each correction contracts the error.
//
// The fast kernel goes through the Schur complement S = G M^-1 G^T = L D L^T:
//   S l = G M^-1 f - g,  x = M^-1 (f - G^T l).
// Its error grows with the condition of S, the square of that of
// M^-1/2 G^T, but a correction contracts it by about that condition times
// the rounding unit; the kernel declines when the pivots of S say that
// condition is too large for one correction to finish (nearly parallel
// rows of G).
//
// The other kernel, for those systems, makes the rows of G orthogonal in the
// inner product <u, v> = u^T M^-1 v by modified Gram-Schmidt, G^T = W T with
// T unit upper triangular and W^T M^-1 W = D diagonal.  This is a QR
// factorisation of M^-1/2 G^T without its square roots: the spread of the
// masses does not enter it, and nearly parallel rows of G keep the digits
// they allow.  Then
//   c = W^T M^-1 f,  T^T h = g,  e = D^-1 (c - h),  T l = e,
//   x = M^-1 (f - W e).
// When the masses spread over orders of magnitude, M^-1 f of a light
// coordinate is large and mostly cancelled by M^-1 W e, which costs digits;
// the refinement restores them.
//
// The kernels work on pairs of entries (two-lane vectors, one SSE2 register
// on x86-64); columns of odd length n are padded with a zero.  The sizes of
// the models' systems are compiled as fixed sizes.  dgematrix::dgesv takes
// this path when the matrix has that form exactly and falls back to LU
// otherwise, and when G is rank-deficient to working precision.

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
// The same for the loops of the test of the form, over up to 12 columns.
#define CPPLAPACK_UNROLL_ALL _Pragma("GCC unroll 12")

namespace cpplapack_detail {

typedef double lanes2 __attribute__((vector_size(16)));        // two doubles
typedef std::uint64_t bits2 __attribute__((vector_size(16)));  // their bits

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

// leading_masses(a, N) == NF for NF < N, with no chain of dependent steps.
template <long NF>
bool leading_masses_are(const double* a, long N) {
  auto mass = [](double d) { return (d > 0.0) & (d <= DBL_MAX); };
  bool all = true;
  CPPLAPACK_UNROLL_ALL
  for (long j = 0; j < NF; ++j) all &= mass(a[j + N * j]);
  return all & !mass(a[NF + N * NF]);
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
  const bits2 ones = {~std::uint64_t{0}, ~std::uint64_t{0}};
  // The bits of M's entries off its diagonal and of the trailing block,
  // or-ed: zero but for sign bits when all of them are +0 or -0.  The pair
  // that holds a diagonal entry keeps only its other lane.
  bits2 bits = {0, 0};
  std::uint64_t tail = 0;
  CPPLAPACK_UNROLL_ALL
  for (long j = 0; j < n; ++j) {
    const double* const col = a + N * j;
    const bits2 keep = (j & 1) ? bits2{~std::uint64_t{0}, 0} : bits2{0, ~std::uint64_t{0}};
    CPPLAPACK_UNROLL_ALL
    for (long i = 0; i < n2; i += 2)
      bits |= reinterpret_cast<bits2>(load2(col + i)) & (i == (j & ~1L) ? keep : ones);
    if (n2 < n && j < n2) tail |= bits_of(col[n2]);  // an odd n: its last row
  }
  CPPLAPACK_UNROLL_ALL
  for (long j = n; j < N; ++j) {
    const double* const col = a + N * j + n;
    CPPLAPACK_UNROLL_ALL
    for (long i = 0; i < m2; i += 2) bits |= reinterpret_cast<bits2>(load2(col + i));
    if (m2 < m) tail |= bits_of(col[m2]);
  }
  if (((bits[0] | bits[1] | tail) << 1) != 0) return false;
  // G (rows n.. of the leading columns) against G^T (the leading rows of
  // the trailing columns), 2 x 2 blocks at a time: two pairs of a column of
  // G^T against two pairs of G's columns, interleaved.
  bits2 differ = {0, 0};
  bool odd = false;
  const double* const G = a + n;       // G(k, j) at G[k + N j]
  const double* const GT = a + N * n;  // G^T(j, k) at GT[j + N k]
  CPPLAPACK_UNROLL_ALL
  for (long j = 0; j < n2; j += 2) {
    CPPLAPACK_UNROLL_ALL
    for (long k = 0; k < m2; k += 2) {
      const lanes2 u = load2(G + k + N * j), v = load2(G + k + N * (j + 1));
      differ |= reinterpret_cast<bits2>(load2(GT + j + N * k) != lanes2{u[0], v[0]}) |
                reinterpret_cast<bits2>(load2(GT + j + N * (k + 1)) != lanes2{u[1], v[1]});
    }
    if (m2 < m)
      differ |= reinterpret_cast<bits2>(load2(GT + j + N * m2) !=
                                        lanes2{G[m2 + N * j], G[m2 + N * (j + 1)]});
  }
  if (n2 < n)
    for (long k = 0; k < m; ++k) odd |= G[k + N * n2] != GT[n2 + N * k];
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

// Scratch of a kernel on h pairs of coordinates and m constraints, sized by
// lanes(h, m) and doubles(h, m): on the stack for the fixed sizes, in
// buffers that only grow otherwise (double slot 4: one kernel at a time).
template <long NF, long MF, long (*lanes)(long, long), long (*doubles)(long, long)>
struct kernel_scratch {
  static constexpr bool fixed = NF > 0 && MF > 0;
  lanes2 vlocal[fixed ? lanes((NF + 1) / 2, MF) : 1];
  double slocal[fixed ? doubles((NF + 1) / 2, MF) : 1];
  lanes2* const v;
  double* const s;
  kernel_scratch(long h, long m)
      : v(fixed ? vlocal : lanes_scratch(lanes(h, m))), s(fixed ? slocal : dscratch(4, doubles(h, m))) {}
};

// M^-1 of the column-major matrix a (size N) in h pairs, the padding
// coordinate of an odd n with unit mass.
inline void inverse_masses(const double* a, long N, long n, long h, lanes2* minv) {
  CPPLAPACK_UNROLL
  for (long i = 0; i < h; ++i) {
    const long j = 2 * i;
    minv[i] = 1.0 / lanes2{a[j + N * j], j + 1 < n ? a[(j + 1) + N * (j + 1)] : 1.0};
  }
}

// Scratch of the refinement of one column on h pairs of coordinates and m
// constraints: x and its correction (pairs); the given last m entries, their
// correction, x and the first n entries of the residual (doubles).
constexpr long refine_lanes(long h) { return 2 * h; }
constexpr long refine_doubles(long h, long m) { return 2 * m + 4 * h; }

// Refines the nrhs columns of b (leading dimension n + m), each solved in
// place by solve(x, g) with x its first n entries in h pairs (zero-padded)
// and g its last m, x and l on return.  Each correction solves for the
// residual of the system as given, summed in long double (64-bit
// significand on x86-64): refinement ends at the accuracy of the residual,
// and light coordinates make f0 - G^T l cancel, so in double it would end
// above LU's error.  Corrections go on while they exceed range_space_refined
// of the solution in either block (norm-wise); after the first one the
// bound is first_stop, which a kernel whose corrections contract the error
// by far more than first_stop sets above range_space_refined.  A correction
// that is not at most half the last one is noise and dropped; at most five
// corrections.
template <long NF, long MF, class Solve>
void refine_columns(const double* a, long n_rt, long m_rt, double* b, long nrhs,
                    const Solve& solve, double first_stop, lanes2* lv, double* dv) {
  constexpr bool fixed = NF > 0 && MF > 0;
  const long n = fixed ? NF : n_rt, m = fixed ? MF : m_rt, N = n + m;
  const long h = (n + 1) / 2;
  lanes2* const f = lv;        // the column's first n entries, then x
  lanes2* const rf = f + h;    // their residual, then its solution
  double* const g0 = dv;       // the column's last m entries as given
  double* const rg = g0 + m;   // their residual, then its solution
  double* const xd = rg + m;   // x, entry by entry (2h)
  double* const rd = xd + 2 * h;  // the residual's first n entries (2h)
  const double* const G = a + N * n;  // column k: row k of G

  // The residual [f0 - M x - G^T l; g0 - G x] of x (in f) and l into rf and rg.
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
      if (!(rel > (step == 0 ? first_stop : range_space_refined))) break;
      last = rel;
    }
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) std::memcpy(col + 2 * i, &f[i], 2 * i + 1 < n ? sizeof f[i] : sizeof(double));
  }
}

// The fast kernel: the Schur complement S = G M^-1 G^T (m x m, symmetric
// positive definite for G of full row rank), factored S = L D L^T, and
//   S l = G M^-1 f - g,  x = M^-1 (f - G^T l),
// then refined.  Each correction contracts the error by about the condition
// of S scaled to a unit diagonal times the rounding unit.  The pivots
// estimate that condition: 1 / min_k d_k / S_kk is at most it, and close to
// it for a few rows.  When every pivot d_k is above range_space_schur_pivot
// of S_kk the kernel solves and returns true; otherwise it returns false
// with b untouched (nearly parallel rows, a rank-deficient G).  At this
// bound one correction (the refinement's first bound is
// range_space_schur_stop) ends the refinement on all but 14 of the 1845
// columns of the tests' tables that take the kernel, masses spread by up to
// 1e8 included (those 14: rows at an angle of 1e-3 with masses spread by
// 1e4 or more, two or three corrections); the tables stay as accurate as LU
// with bounds down to 1e-10, where 106 of 2274 columns need more than one.
constexpr double range_space_schur_pivot = 1e-6;
// A first correction below 2^-26 of the solution ends the refinement: with a
// contraction of about 1e-9 or less at the pivot bound, the error left is
// far below the rounding.  A larger one (a first solve worse than the
// pivots said) goes on to the bound of the other kernel.
constexpr double range_space_schur_stop = 0x1p-26;

constexpr long schur_lanes(long h, long m) { return h * m + h + refine_lanes(h); }
constexpr long schur_doubles(long h, long m) { return m * m + 3 * m + refine_doubles(h, m); }

template <long NF, long MF>
bool schur_kernel(const double* a, long n_rt, long m_rt, double* b, long nrhs) {
  constexpr bool fixed = NF > 0 && MF > 0;
  const long n = fixed ? NF : n_rt, m = fixed ? MF : m_rt, N = n + m;
  const long h = (n + 1) / 2;  // pairs per column
  kernel_scratch<NF, MF, schur_lanes, schur_doubles> scratch(h, m);
  lanes2* const v = scratch.v;
  double* const s = scratch.s;
  lanes2* const W = v;            // M^-1 G^T, column k at W + h k
  lanes2* const minv = W + h * m;  // M^-1
  double* const L = s;            // S's lower triangle; then L below the diagonal, D on it
  double* const dinv = L + m * m;  // 1 / d_k
  double* const e = dinv + m;     // row k of L D
  const double* const G = a + N * n;  // column k: row k of G, 2h entries

  inverse_masses(a, N, n, h, minv);
  CPPLAPACK_UNROLL
  for (long k = 0; k < m; ++k) {
    lanes2* const wk = W + h * k;
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) wk[i] = minv[i] * load2(G + N * k + 2 * i);
    CPPLAPACK_UNROLL
    for (long l = k; l < m; ++l) {
      lanes2 acc = {0.0, 0.0};
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) acc += wk[i] * load2(G + N * l + 2 * i);
      L[l + m * k] = sum2(acc);
    }
  }
  // L D L^T by columns, each from the columns before it.
  CPPLAPACK_UNROLL
  for (long k = 0; k < m; ++k) {
    const double skk = L[k + m * k];
    double d = skk;
    CPPLAPACK_UNROLL
    for (long i = 0; i < k; ++i) {
      e[i] = L[k + m * i] * L[i + m * i];
      d -= L[k + m * i] * e[i];
    }
    if (!(d > range_space_schur_pivot * skk)) return false;  // also for a value that is not a number
    L[k + m * k] = d;
    dinv[k] = 1.0 / d;
    CPPLAPACK_UNROLL
    for (long l = k + 1; l < m; ++l) {
      double t = L[l + m * k];
      CPPLAPACK_UNROLL
      for (long i = 0; i < k; ++i) t -= L[l + m * i] * e[i];
      L[l + m * k] = t * dinv[k];
    }
  }

  // [x; l] for [f; g] in place, l worked on in y: a local array of the
  // fixed sizes stays in registers.
  auto solve = [&](lanes2* x, double* g) {
    double ylocal[fixed ? MF : 1];
    double* const y = fixed ? ylocal : e + m;
    CPPLAPACK_UNROLL
    for (long k = 0; k < m; ++k) {  // G M^-1 f - g
      const lanes2* const wk = W + h * k;
      lanes2 acc = {0.0, 0.0};
      CPPLAPACK_UNROLL
      for (long i = 0; i < h; ++i) acc += wk[i] * x[i];
      y[k] = sum2(acc) - g[k];
    }
    CPPLAPACK_UNROLL
    for (long k = 1; k < m; ++k) {  // L
      double r = y[k];
      CPPLAPACK_UNROLL
      for (long i = 0; i < k; ++i) r -= L[k + m * i] * y[i];
      y[k] = r;
    }
    CPPLAPACK_UNROLL
    for (long k = 0; k < m; ++k) y[k] *= dinv[k];  // D
    CPPLAPACK_UNROLL
    for (long k = m - 2; k >= 0; --k) {  // L^T
      double r = y[k];
      CPPLAPACK_UNROLL
      for (long i = k + 1; i < m; ++i) r -= L[i + m * k] * y[i];
      y[k] = r;
    }
    CPPLAPACK_UNROLL
    for (long i = 0; i < h; ++i) {  // M^-1 (f - G^T l)
      lanes2 r = x[i];
      CPPLAPACK_UNROLL
      for (long k = 0; k < m; ++k) r -= load2(G + N * k + 2 * i) * y[k];
      x[i] = minv[i] * r;
    }
    CPPLAPACK_UNROLL
    for (long k = 0; k < m; ++k) g[k] = y[k];
  };
  refine_columns<NF, MF>(a, n, m, b, nrhs, solve, range_space_schur_stop, minv + h,
                         e + 2 * m);
  return true;
}

// The kernel for n >= m >= 1 coordinates and constraints when the fast one
// declines, the sizes fixed at compile time (NF, MF) or known at run time
// (NF = MF = 0).  a has the form of saddle_split.  Returns false, with b
// untouched, when G is rank-deficient to working precision.  An odd n gets
// a padding coordinate of unit mass, no constraint and no force, whose
// solution is zero; the padding entry of a column of G^T is the zero of the
// trailing block below.
constexpr long range_space_lanes(long h, long m) { return 2 * h * m + h + refine_lanes(h); }
constexpr long range_space_doubles(long h, long m) { return m * m + 3 * m + refine_doubles(h, m); }

template <long NF, long MF>
bool range_space_kernel(const double* a, long n_rt, long m_rt, double* b, long nrhs) {
  constexpr bool fixed = NF > 0 && MF > 0;
  const long n = fixed ? NF : n_rt, m = fixed ? MF : m_rt, N = n + m;
  const long h = (n + 1) / 2;  // pairs per column
  kernel_scratch<NF, MF, range_space_lanes, range_space_doubles> scratch(h, m);
  lanes2* const v = scratch.v;
  double* const s = scratch.s;
  lanes2* const W = v;            // G^T made M^-1-orthogonal, column k at W + h k
  lanes2* const PW = W + h * m;   // M^-1 W
  lanes2* const minv = PW + h * m;  // M^-1
  double* const T = s;            // T above its unit diagonal (m x m)
  double* const dinv = T + m * m;  // 1 / <w_k, w_k>
  double* const e = dinv + m;     // T l
  double* const norm2 = e + m;    // <g_k, g_k>
  const double* const G = a + N * n;  // column k: row k of G, 2h entries

  inverse_masses(a, N, n, h, minv);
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

  refine_columns<NF, MF>(a, n, m, b, nrhs, solve, range_space_refined, minv + h,
                         norm2 + m);
  return true;
}

// The solve at one pair of sizes, a of the form of saddle_split: the fast
// kernel, or the other when it declines.
template <long NF, long MF>
bool range_space_kernels(const double* a, long n, long m, double* b, long nrhs) {
  return schur_kernel<NF, MF>(a, n, m, b, nrhs) || range_space_kernel<NF, MF>(a, n, m, b, nrhs);
}

// The form's test and the solve at one pair of sizes.
template <long NF, long MF>
bool range_space_sized(const double* a, long n, long m, double* b, long nrhs) {
  return saddle_form<NF, MF>(a, n, m) && range_space_kernels<NF, MF>(a, n, m, b, nrhs);
}

// Solves a X = B in place for the nrhs columns of b (leading dimension N)
// when a has the form of saddle_split.  Returns false, with a and b
// untouched, when it has not, or when G is rank-deficient to working
// precision.  a is never written.

inline bool range_space_solve(const double* a, long N, double* b, long nrhs) {
  // The planar model's 6 coordinates with up to 3 constraints, quastel's 12
  // with up to 8.
  if (N >= 7 && N <= 9 && leading_masses_are<6>(a, N)) {
    switch (N - 6) {
      case 1: return range_space_sized<6, 1>(a, 6, 1, b, nrhs);
      case 2: return range_space_sized<6, 2>(a, 6, 2, b, nrhs);
      case 3: return range_space_sized<6, 3>(a, 6, 3, b, nrhs);
    }
  } else if (N >= 13 && N <= 20 && leading_masses_are<12>(a, N)) {
    switch (N - 12) {
      case 1: return range_space_sized<12, 1>(a, 12, 1, b, nrhs);
      case 2: return range_space_sized<12, 2>(a, 12, 2, b, nrhs);
      case 3: return range_space_sized<12, 3>(a, 12, 3, b, nrhs);
      case 4: return range_space_sized<12, 4>(a, 12, 4, b, nrhs);
      case 5: return range_space_sized<12, 5>(a, 12, 5, b, nrhs);
      case 6: return range_space_sized<12, 6>(a, 12, 6, b, nrhs);
      case 7: return range_space_sized<12, 7>(a, 12, 7, b, nrhs);
      case 8: return range_space_sized<12, 8>(a, 12, 8, b, nrhs);
    }
  }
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
  return range_space_sized<0, 0>(a, n, m, b, nrhs);
}

}  // namespace cpplapack_detail

#undef CPPLAPACK_UNROLL
#undef CPPLAPACK_UNROLL_ALL

#endif  // TREVOLT_RUNTIME_CPPLAPACK_RANGE_SPACE_H
