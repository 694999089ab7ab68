// dgematrix: real general matrix, column-major; its arithmetic, products
// with vectors, transpose, inverse, LAPACK members and output.  The
// eigenvector member dgeev(zcovector&, zgematrix&) is in zgematrix.h.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_DGEMATRIX_H
#define TREVOLT_RUNTIME_CPPLAPACK_DGEMATRIX_H

#include "dcovector.h"
#include "drovector.h"
#include "range_space.h"
#include "zcovector.h"

// ===========================================================================
// dgematrix: real general matrix, column-major
class dgematrix {
 public:
  const long& m;  // rows (read only; use resize)
  const long& n;  // columns (read only; use resize)

  dgematrix() : m(M_), n(N_) {}
  dgematrix(long rows, long cols)
      : m(M_), n(N_), s_(checked_count(rows, cols)), M_(rows), N_(cols) {}
  dgematrix(const dgematrix& o) : m(M_), n(N_), s_(o.s_), M_(o.M_), N_(o.N_) {}
  dgematrix(dgematrix&& o) noexcept
      : m(M_), n(N_), s_(std::move(o.s_)), M_(o.M_), N_(o.N_) {
    o.M_ = o.N_ = 0;
  }
  dgematrix& operator=(const dgematrix& o) {
    s_.copy_from(o.s_);
    M_ = o.M_;
    N_ = o.N_;
    return *this;
  }
  dgematrix& operator=(dgematrix&& o) noexcept {
    if (this != &o) {
      s_.take(o.s_);
      M_ = o.M_;
      N_ = o.N_;
      o.M_ = o.N_ = 0;
    }
    return *this;
  }

  double& operator()(long i, long j) {
    assert(i >= 0 && i < M_ && j >= 0 && j < N_);
    return s_.p[i + M_ * j];
  }
  double operator()(long i, long j) const {
    assert(i >= 0 && i < M_ && j >= 0 && j < N_);
    return s_.p[i + M_ * j];
  }
  double* data() { return s_.p; }
  const double* data() const { return s_.p; }

  // New shape; contents are discarded (entries are zero afterwards).
  dgematrix& resize(long rows, long cols) {
    s_.reshape(checked_count(rows, cols));
    M_ = rows;
    N_ = cols;
    s_.fill(0.0);
    return *this;
  }
  dgematrix& clear() { return resize(0, 0); }
  dgematrix& zero() {
    s_.fill(0.0);
    return *this;
  }
  // Ones on the diagonal, zeros elsewhere (also for a non-square matrix).
  dgematrix& identity() {
    s_.fill(0.0);
    for (long k = 0; k < std::min(M_, N_); ++k) s_.p[k + M_ * k] = 1.0;
    return *this;
  }

  // Matrix of shape rows x cols holding this one in its upper-left corner
  // and zeros elsewhere (entries outside the new shape are dropped).
  dgematrix supermatrix(long rows, long cols) const {
    dgematrix r(rows, cols);
    const long mm = std::min(rows, M_), nn = std::min(cols, N_);
    for (long j = 0; j < nn; ++j)
      for (long i = 0; i < mm; ++i) r(i, j) = (*this)(i, j);
    return r;
  }

  // Symmetric square root V diag(sqrt(w)) V^T from the lower triangle
  // (for a symmetric positive semi-definite matrix).  This is unchanged.
  dgematrix sqrt() const;

  dgematrix& operator+=(const dgematrix& o) {
    same_shape(o, "dgematrix::operator+=");
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] += o.s_.p[k];
    return *this;
  }
  dgematrix& operator-=(const dgematrix& o) {
    same_shape(o, "dgematrix::operator-=");
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] -= o.s_.p[k];
    return *this;
  }
  dgematrix& operator*=(const dgematrix& o);
  dgematrix& operator*=(double d) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] *= d;
    return *this;
  }
  dgematrix& operator/=(double d) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] /= d;
    return *this;
  }

  // --- LAPACK members (this matrix is overwritten) -------------------------
  // Solves A x = b; b becomes x.  A system [[M, G^T], [G, 0]] with M
  // diagonal and positive and G of full rank is solved by the range-space
  // method and A is left unchanged; any other by LU with partial pivoting,
  // and A holds its factors.
  long dgesv(dcovector& b);
  // Same with the columns of B as right-hand sides.
  long dgesv(dgematrix& B);
  // Least squares min |A x - b| (m >= n) or minimum-norm solution (m < n);
  // b (length m) becomes x (length n).
  long dgels(dcovector& b);
  long dgels(dgematrix& B);
  // Singular values in descending order (length min(m, n)).
  long dgesvd(dcovector& S);
  // Full decomposition A = U diag(S) VT, U m x m and VT n x n (job 'A').
  long dgesvd(dcovector& S, dgematrix& U, dgematrix& VT);
  // Eigenvalues of a square matrix, in LAPACK's order.
  long dgeev(zcovector& w);
  // Eigenvalues and right eigenvectors (column j of VR belongs to w(j),
  // unit Euclidean norm, largest component real).
  long dgeev(zcovector& w, zgematrix& VR);
  // Symmetric eigenproblem from the lower triangle: ascending eigenvalues.
  long dsyev(dcovector& w);
  // ... with orthonormal eigenvectors as the columns of Z.
  long dsyev(dcovector& w, dgematrix& Z);

 private:
  static long checked_count(long rows, long cols) {
    if (rows < 0 || cols < 0) cpplapack_detail::fail("dgematrix", "negative size");
    return rows * cols;
  }
  void same_shape(const dgematrix& o, const char* where) const {
    if (o.M_ != M_ || o.N_ != N_) cpplapack_detail::fail(where, "size mismatch");
  }
  void need_square(const char* where) const {
    if (M_ != N_) cpplapack_detail::fail(where, "matrix is not square");
  }

  cpplapack_detail::store<double> s_;
  long M_ = 0;
  long N_ = 0;
};

// Outer product (column times row).
inline dgematrix operator*(const dcovector& a, const drovector& b) {
  dgematrix r(a.l, b.l);
  for (long j = 0; j < b.l; ++j)
    for (long i = 0; i < a.l; ++i) r(i, j) = a(i) * b(j);
  return r;
}

// ===========================================================================
// Matrix operations

inline dgematrix operator+(const dgematrix& a, const dgematrix& b) {
  dgematrix r(a);
  r += b;
  return r;
}
inline dgematrix operator-(const dgematrix& a, const dgematrix& b) {
  dgematrix r(a);
  r -= b;
  return r;
}
inline dgematrix operator-(const dgematrix& a) {
  dgematrix r(a);
  r *= -1.0;
  return r;
}
inline dgematrix operator*(const dgematrix& a, double d) {
  dgematrix r(a);
  r *= d;
  return r;
}
inline dgematrix operator*(double d, const dgematrix& a) { return a * d; }
inline dgematrix operator/(const dgematrix& a, double d) {
  dgematrix r(a);
  r /= d;
  return r;
}

namespace cpplapack_detail {
// C = A B (dgemm); C must already have the shape a.m x b.n.
inline void gemm(const dgematrix& a, const dgematrix& b, dgematrix& c) {
  if (a.n != b.m) fail("dgematrix*dgematrix", "size mismatch");
  if (c.m == 0 || c.n == 0) return;
  if (a.n == 0) {
    c.zero();
    return;
  }
  const int M = static_cast<int>(a.m), N = static_cast<int>(b.n),
            K = static_cast<int>(a.n);
  const int lda = ld(a.m), ldb = ld(b.m), ldc = ld(c.m);
  const double alpha = 1.0, beta = 0.0;
  dgemm_("N", "N", &M, &N, &K, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
         c.data(), &ldc, 1, 1);
}
}  // namespace cpplapack_detail

// Matrix product (BLAS dgemm).
inline dgematrix operator*(const dgematrix& a, const dgematrix& b) {
  dgematrix r(a.m, b.n);
  cpplapack_detail::gemm(a, b, r);
  return r;
}
inline dgematrix& dgematrix::operator*=(const dgematrix& o) {
  dgematrix r(M_, o.N_);
  cpplapack_detail::gemm(*this, o, r);
  return *this = std::move(r);
}

// Matrix times vector (BLAS dgemv).
inline dcovector operator*(const dgematrix& a, const dcovector& x) {
  if (a.n != x.l) cpplapack_detail::fail("dgematrix*dcovector", "size mismatch");
  dcovector y(a.m);
  if (a.m == 0 || a.n == 0) return y;
  const int M = static_cast<int>(a.m), N = static_cast<int>(a.n), one = 1;
  const int lda = cpplapack_detail::ld(a.m);
  const double alpha = 1.0, beta = 0.0;
  dgemv_("N", &M, &N, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(),
         &one, 1);
  return y;
}
// Row vector times matrix: (A^T x^T)^T (BLAS dgemv, transposed).
inline drovector operator*(const drovector& x, const dgematrix& a) {
  if (a.m != x.l) cpplapack_detail::fail("drovector*dgematrix", "size mismatch");
  drovector y(a.n);
  if (a.m == 0 || a.n == 0) return y;
  const int M = static_cast<int>(a.m), N = static_cast<int>(a.n), one = 1;
  const int lda = cpplapack_detail::ld(a.m);
  const double alpha = 1.0, beta = 0.0;
  dgemv_("T", &M, &N, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(),
         &one, 1);
  return y;
}

// Transpose.
inline dgematrix t(const dgematrix& a) {
  dgematrix r(a.n, a.m);
  for (long j = 0; j < a.n; ++j)
    for (long i = 0; i < a.m; ++i) r(j, i) = a(i, j);
  return r;
}

// Inverse by an LU solve against the identity (dgesv); a singular matrix
// gets the dgesv warning and whatever LAPACK left.
inline dgematrix i(const dgematrix& a) {
  if (a.m != a.n) cpplapack_detail::fail("i(dgematrix)", "matrix is not square");
  dgematrix lu(a);
  dgematrix r(a.m, a.n);
  r.identity();
  lu.dgesv(r);
  return r;
}

// ===========================================================================
// LAPACK members

namespace cpplapack_detail {
// The solve of both dgesv members: a system [[M, G^T], [G, 0]] with M
// diagonal and positive by the range-space method (a left unchanged),
// every other one, and one whose G is rank-deficient, by LU with partial
// pivoting (LAPACK dgesv, a overwritten by its factors).
inline int gesv(long n, double* a, double* b, long nrhs) {
  if (range_space_solve(a, n, b, nrhs)) return 0;
  const int nn = static_cast<int>(n), nr = static_cast<int>(nrhs), lda = nn;
  // Pivots of the small systems of the equations of motion stay on the stack.
  int small[64];
  int* ipiv = nn <= 64 ? small : iscratch(nn);
  int info = 0;
  dgesv_(&nn, &nr, a, &lda, ipiv, b, &lda, &info);
  return info;
}
}  // namespace cpplapack_detail

inline long dgematrix::dgesv(dcovector& b) {
  const char* where = "dgematrix::dgesv(dcovector&)";
  need_square(where);
  if (b.l != M_) cpplapack_detail::fail(where, "size mismatch");
  if (M_ == 0) return 0;
  const int info = cpplapack_detail::gesv(N_, s_.p, b.data(), 1);
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

inline long dgematrix::dgesv(dgematrix& B) {
  const char* where = "dgematrix::dgesv(dgematrix&)";
  need_square(where);
  if (B.m != M_) cpplapack_detail::fail(where, "size mismatch");
  if (M_ == 0 || B.n == 0) return 0;
  const int info = cpplapack_detail::gesv(N_, s_.p, B.data(), B.n);
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

namespace cpplapack_detail {
// Least squares on a (m x n) with the nrhs columns of b (leading dim ldb).
inline int gels(long m, long n, long nrhs, double* a, double* b, long ldb) {
  const int M = static_cast<int>(m), N = static_cast<int>(n),
            NR = static_cast<int>(nrhs);
  const int lda = ld(m), LDB = ld(ldb);
  const long mn = std::min(m, n);
  // Room for the blocked QR (LAPACK's suggestion with a block size of 32).
  const int lwork =
      static_cast<int>(std::max<long>(1, mn + std::max<long>(mn, nrhs) * 32));
  double* work = dscratch(0, lwork);
  int info = 0;
  dgels_("N", &M, &N, &NR, a, &lda, b, &LDB, work, &lwork, &info, 1);
  return info;
}
}  // namespace cpplapack_detail

inline long dgematrix::dgels(dcovector& b) {
  const char* where = "dgematrix::dgels(dcovector&)";
  if (b.l != M_) cpplapack_detail::fail(where, "size mismatch");
  if (M_ == 0 || N_ == 0) {
    b.resize(N_);
    return 0;
  }
  int info;
  if (M_ >= N_) {
    info = cpplapack_detail::gels(M_, N_, 1, s_.p, b.data(), M_);
    if (M_ != N_) {
      // Keep the solution, the first n entries.
      double* tmp = cpplapack_detail::dscratch(1, N_);
      std::memcpy(tmp, b.data(), sizeof(double) * N_);
      b.resize(N_);
      std::memcpy(b.data(), tmp, sizeof(double) * N_);
    }
  } else {
    // LAPACK needs room for n entries: widen b first.
    dcovector bb(N_);
    std::memcpy(bb.data(), b.data(), sizeof(double) * M_);
    info = cpplapack_detail::gels(M_, N_, 1, s_.p, bb.data(), N_);
    b = std::move(bb);
  }
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

inline long dgematrix::dgels(dgematrix& B) {
  const char* where = "dgematrix::dgels(dgematrix&)";
  if (B.m != M_) cpplapack_detail::fail(where, "size mismatch");
  const long rows = std::max(M_, N_);
  dgematrix BB(rows, B.n);
  for (long j = 0; j < B.n; ++j)
    for (long k = 0; k < M_; ++k) BB(k, j) = B(k, j);
  int info = 0;
  if (M_ > 0 && N_ > 0 && B.n > 0)
    info = cpplapack_detail::gels(M_, N_, B.n, s_.p, BB.data(), rows);
  if (rows == N_) {
    B = std::move(BB);
  } else {
    B.resize(N_, BB.n);
    for (long j = 0; j < BB.n; ++j)
      for (long k = 0; k < N_; ++k) B(k, j) = BB(k, j);
  }
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

namespace cpplapack_detail {
inline int gesvd(char job, long m, long n, double* a, double* s, double* u,
                 long ldu, double* vt, long ldvt) {
  const int M = static_cast<int>(m), N = static_cast<int>(n);
  const int lda = ld(m), LDU = ld(ldu), LDVT = ld(ldvt);
  const long mn = std::min(m, n), mx = std::max(m, n);
  const int lwork = static_cast<int>(
      std::max<long>(1, std::max(3 * mn + mx, 5 * mn)) * 2);
  double* work = dscratch(0, lwork);
  double dummy = 0.0;
  int info = 0;
  dgesvd_(&job, &job, &M, &N, a, &lda, s, u ? u : &dummy, &LDU,
          vt ? vt : &dummy, &LDVT, work, &lwork, &info, 1, 1);
  return info;
}
}  // namespace cpplapack_detail

inline long dgematrix::dgesvd(dcovector& S) {
  const long mn = std::min(M_, N_);
  if (S.l != mn) S.resize(mn);
  if (mn == 0) return 0;
  const int info = cpplapack_detail::gesvd('N', M_, N_, s_.p, S.data(), nullptr,
                                           1, nullptr, 1);
  if (info != 0) cpplapack_detail::warn_info("dgematrix::dgesvd(dcovector&)", info);
  return info;
}

inline long dgematrix::dgesvd(dcovector& S, dgematrix& U, dgematrix& VT) {
  const long mn = std::min(M_, N_);
  if (S.l != mn) S.resize(mn);
  if (U.m != M_ || U.n != M_) U.resize(M_, M_);
  if (VT.m != N_ || VT.n != N_) VT.resize(N_, N_);
  if (mn == 0) {
    U.identity();
    VT.identity();
    return 0;
  }
  const int info = cpplapack_detail::gesvd('A', M_, N_, s_.p, S.data(),
                                           U.data(), M_, VT.data(), N_);
  if (info != 0)
    cpplapack_detail::warn_info(
        "dgematrix::dgesvd(dcovector&, dgematrix&, dgematrix&)", info);
  return info;
}

namespace cpplapack_detail {
// Real eigenproblem; wr, wi and (when vr is set) vr filled by dgeev.
inline int geev(long n, double* a, double* wr, double* wi, double* vr) {
  const int N = static_cast<int>(n), lda = ld(n), one = 1;
  const int lwork = static_cast<int>(std::max<long>(1, 4 * n) * 8);
  double* work = dscratch(0, lwork);
  double dummy = 0.0;
  int info = 0;
  const char jobvl = 'N', jobvr = vr ? 'V' : 'N';
  const int ldvr = vr ? lda : 1;
  dgeev_(&jobvl, &jobvr, &N, a, &lda, wr, wi, &dummy, &one, vr ? vr : &dummy,
         &ldvr, work, &lwork, &info, 1, 1);
  return info;
}
}  // namespace cpplapack_detail

inline long dgematrix::dgeev(zcovector& w) {
  const char* where = "dgematrix::dgeev(zcovector&)";
  need_square(where);
  if (w.l != N_) w.resize(N_);
  if (N_ == 0) return 0;
  double* wr = cpplapack_detail::dscratch(1, N_);
  double* wi = cpplapack_detail::dscratch(2, N_);
  const int info = cpplapack_detail::geev(N_, s_.p, wr, wi, nullptr);
  for (long k = 0; k < N_; ++k) w(k) = std::complex<double>(wr[k], wi[k]);
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

inline long dgematrix::dsyev(dcovector& w) {
  const char* where = "dgematrix::dsyev(dcovector&)";
  need_square(where);
  if (w.l != N_) w.resize(N_);
  if (N_ == 0) return 0;
  const int N = static_cast<int>(N_), lda = N;
  const int lwork = std::max(1, 3 * N - 1) * 8;
  double* work = cpplapack_detail::dscratch(0, lwork);
  int info = 0;
  dsyev_("N", "L", &N, s_.p, &lda, w.data(), work, &lwork, &info, 1, 1);
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

inline long dgematrix::dsyev(dcovector& w, dgematrix& Z) {
  const char* where = "dgematrix::dsyev(dcovector&, dgematrix&)";
  need_square(where);
  if (w.l != N_) w.resize(N_);
  if (N_ == 0) {
    Z.resize(0, 0);
    return 0;
  }
  const int N = static_cast<int>(N_), lda = N;
  const int lwork = std::max(1, 3 * N - 1) * 8;
  double* work = cpplapack_detail::dscratch(0, lwork);
  int info = 0;
  dsyev_("V", "L", &N, s_.p, &lda, w.data(), work, &lwork, &info, 1, 1);
  Z = *this;  // LAPACK left the eigenvectors in this matrix
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

inline dgematrix dgematrix::sqrt() const {
  need_square("dgematrix::sqrt()");
  dgematrix a(*this), V;
  dcovector w;
  a.dsyev(w, V);
  // V diag(sqrt w) V^T
  dgematrix VS(V);
  for (long j = 0; j < N_; ++j) {
    const double s = std::sqrt(w(j));
    for (long r = 0; r < N_; ++r) VS(r, j) *= s;
  }
  return VS * t(V);
}


// ===========================================================================
// Output

inline std::ostream& operator<<(std::ostream& os, const dgematrix& a) {
  for (long r = 0; r < a.m; ++r) {
    for (long c = 0; c < a.n; ++c) os << " " << a(r, c);
    os << "\n";
  }
  return os;
}

#endif  // TREVOLT_RUNTIME_CPPLAPACK_DGEMATRIX_H
