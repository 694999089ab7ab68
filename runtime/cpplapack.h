// Small header-only matrix and vector classes over LAPACK and BLAS.
//
// Classes (global namespace, column-major storage, 0-based indices):
//   dcovector  real column vector        (size l)
//   drovector  real row vector, t(dcovector) gives one (size l)
//   dgematrix  real general matrix       (m rows, n columns)
//   zcovector  complex column vector     (size l)
//   zgematrix  complex general matrix    (m rows, n columns)
//
// Value semantics: copies are deep.  Copy assignment between objects holding
// the same number of entries reuses the storage, and the LAPACK members keep
// their pivot and work arrays in reused scratch buffers, so a call on
// unchanged sizes makes no heap allocation.  Sized construction and resize()
// give entries set to zero; resize() discards the old contents.
//
// LAPACK members work in place on the matrix they are called on (it is
// overwritten by LAPACK's factors or work) and return LAPACK's info.  A
// nonzero info is reported on standard error as
//   "[WARNING] dgematrix::dgesv(dcovector&) Serious trouble happend. INFO = 3."
// and the computation goes on with what LAPACK returned.  Mismatched sizes
// are programming errors: they are reported on standard error and abort.
// Element access is checked by assert (builds without NDEBUG).
//
// Output: one line per row, each entry preceded by a blank; complex entries
// as "(re,im)".  A column vector prints one entry per line.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_H
#define TREVOLT_RUNTIME_CPPLAPACK_H

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

// ---------------------------------------------------------------------------
// Fortran LAPACK and BLAS symbols (gfortran calling convention: every
// argument by address, the hidden lengths of character arguments last).
extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
            double* b, const int* ldb, int* info);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs,
            double* a, const int* lda, double* b, const int* ldb, double* work,
            const int* lwork, int* info, std::size_t trans_len);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             double* a, const int* lda, double* s, double* u, const int* ldu,
             double* vt, const int* ldvt, double* work, const int* lwork,
             int* info, std::size_t jobu_len, std::size_t jobvt_len);
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a,
            const int* lda, double* wr, double* wi, double* vl, const int* ldvl,
            double* vr, const int* ldvr, double* work, const int* lwork,
            int* info, std::size_t jobvl_len, std::size_t jobvr_len);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a,
            const int* lda, double* w, double* work, const int* lwork, int* info,
            std::size_t jobz_len, std::size_t uplo_len);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
            const int* k, const double* alpha, const double* a, const int* lda,
            const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy,
            std::size_t trans_len);
void zgemm_(const char* transa, const char* transb, const int* m, const int* n,
            const int* k, const std::complex<double>* alpha,
            const std::complex<double>* a, const int* lda,
            const std::complex<double>* b, const int* ldb,
            const std::complex<double>* beta, std::complex<double>* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
void zgemv_(const char* trans, const int* m, const int* n,
            const std::complex<double>* alpha, const std::complex<double>* a,
            const int* lda, const std::complex<double>* x, const int* incx,
            const std::complex<double>* beta, std::complex<double>* y,
            const int* incy, std::size_t trans_len);
double dnrm2_(const int* n, const double* x, const int* incx);
int idamax_(const int* n, const double* x, const int* incx);
double ddot_(const int* n, const double* x, const int* incx, const double* y,
             const int* incy);
}

class dcovector;
class drovector;
class dgematrix;
class zcovector;
class zgematrix;

namespace cpplapack_detail {

// Size mismatch or bad index: a programming error, not a numerical one.
[[noreturn]] inline void fail(const char* where, const char* what) {
  std::cerr << "[ERROR] " << where << " " << what << std::endl;
  std::abort();
}

inline void warn_info(const char* where, int info) {
  std::cerr << "[WARNING] " << where << " Serious trouble happend. INFO = "
            << info << "." << std::endl;
}

inline int ld(long rows) { return rows > 0 ? static_cast<int>(rows) : 1; }

// Scratch arrays that only grow: repeated calls on one size allocate once.
inline std::vector<double>& dwork(int slot) {
  static thread_local std::vector<double> buf[4];
  return buf[slot];
}
inline double* dscratch(int slot, std::size_t count) {
  std::vector<double>& v = dwork(slot);
  if (v.size() < count) v.resize(count);
  return v.data();
}
inline int* iscratch(std::size_t count) {
  static thread_local std::vector<int> buf;
  if (buf.size() < count) buf.resize(count);
  return buf.data();
}

// Owning array of T with a separate count; storage kept when the count stays.
template <class T>
struct store {
  T* p = nullptr;
  long cnt = 0;

  store() = default;
  explicit store(long c) { alloc(c); }
  store(const store& o) {
    alloc(o.cnt);
    if (cnt) std::memcpy(static_cast<void*>(p), o.p, sizeof(T) * cnt);
  }
  store(store&& o) noexcept : p(o.p), cnt(o.cnt) {
    o.p = nullptr;
    o.cnt = 0;
  }
  ~store() { delete[] p; }
  store& operator=(const store&) = delete;
  store& operator=(store&&) = delete;

  void alloc(long c) {
    if (c < 0) fail("cpplapack", "negative size");
    p = c ? new T[c]() : nullptr;
    cnt = c;
  }
  // Makes room for c entries; contents undefined unless c is unchanged.
  void reshape(long c) {
    if (c == cnt) return;
    delete[] p;
    p = nullptr;
    cnt = 0;
    alloc(c);
  }
  void copy_from(const store& o) {
    reshape(o.cnt);
    if (cnt && p != o.p) std::memcpy(static_cast<void*>(p), o.p, sizeof(T) * cnt);
  }
  void take(store& o) {
    if (this == &o) return;
    delete[] p;
    p = o.p;
    cnt = o.cnt;
    o.p = nullptr;
    o.cnt = 0;
  }
  void fill(T v) { std::fill(p, p + cnt, v); }
};

}  // namespace cpplapack_detail

// ===========================================================================
// dcovector: real column vector
class dcovector {
 public:
  const long& l;  // number of entries (read only; use resize)

  dcovector() : l(L_) {}
  explicit dcovector(long size) : l(L_), s_(size), L_(size) {}
  dcovector(const dcovector& o) : l(L_), s_(o.s_), L_(o.L_) {}
  dcovector(dcovector&& o) noexcept : l(L_), s_(std::move(o.s_)), L_(o.L_) {
    o.L_ = 0;
  }
  dcovector& operator=(const dcovector& o) {
    s_.copy_from(o.s_);
    L_ = o.L_;
    return *this;
  }
  dcovector& operator=(dcovector&& o) noexcept {
    if (this != &o) {
      s_.take(o.s_);
      L_ = o.L_;
      o.L_ = 0;
    }
    return *this;
  }

  double& operator()(long i) {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  double operator()(long i) const {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  double* data() { return s_.p; }
  const double* data() const { return s_.p; }

  // New size; contents are discarded (entries are zero afterwards).
  dcovector& resize(long size) {
    s_.reshape(size);
    L_ = size;
    s_.fill(0.0);
    return *this;
  }
  dcovector& clear() { return resize(0); }
  dcovector& zero() {
    s_.fill(0.0);
    return *this;
  }

  dcovector& operator+=(const dcovector& o);
  dcovector& operator-=(const dcovector& o);
  dcovector& operator*=(double d) {
    for (long i = 0; i < L_; ++i) s_.p[i] *= d;
    return *this;
  }
  dcovector& operator/=(double d) {
    for (long i = 0; i < L_; ++i) s_.p[i] /= d;
    return *this;
  }

 private:
  cpplapack_detail::store<double> s_;
  long L_ = 0;
};

// ===========================================================================
// drovector: real row vector
class drovector {
 public:
  const long& l;  // number of entries (read only; use resize)

  drovector() : l(L_) {}
  explicit drovector(long size) : l(L_), s_(size), L_(size) {}
  drovector(const drovector& o) : l(L_), s_(o.s_), L_(o.L_) {}
  drovector(drovector&& o) noexcept : l(L_), s_(std::move(o.s_)), L_(o.L_) {
    o.L_ = 0;
  }
  drovector& operator=(const drovector& o) {
    s_.copy_from(o.s_);
    L_ = o.L_;
    return *this;
  }
  drovector& operator=(drovector&& o) noexcept {
    if (this != &o) {
      s_.take(o.s_);
      L_ = o.L_;
      o.L_ = 0;
    }
    return *this;
  }

  double& operator()(long i) {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  double operator()(long i) const {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  double* data() { return s_.p; }
  const double* data() const { return s_.p; }

  drovector& resize(long size) {
    s_.reshape(size);
    L_ = size;
    s_.fill(0.0);
    return *this;
  }
  drovector& clear() { return resize(0); }
  drovector& zero() {
    s_.fill(0.0);
    return *this;
  }

  drovector& operator+=(const drovector& o) {
    if (o.L_ != L_) cpplapack_detail::fail("drovector::operator+=", "size mismatch");
    for (long i = 0; i < L_; ++i) s_.p[i] += o.s_.p[i];
    return *this;
  }
  drovector& operator-=(const drovector& o) {
    if (o.L_ != L_) cpplapack_detail::fail("drovector::operator-=", "size mismatch");
    for (long i = 0; i < L_; ++i) s_.p[i] -= o.s_.p[i];
    return *this;
  }
  drovector& operator*=(double d) {
    for (long i = 0; i < L_; ++i) s_.p[i] *= d;
    return *this;
  }
  drovector& operator/=(double d) {
    for (long i = 0; i < L_; ++i) s_.p[i] /= d;
    return *this;
  }

 private:
  cpplapack_detail::store<double> s_;
  long L_ = 0;
};

// ===========================================================================
// zcovector: complex column vector
class zcovector {
 public:
  const long& l;  // number of entries (read only; use resize)

  zcovector() : l(L_) {}
  explicit zcovector(long size) : l(L_), s_(size), L_(size) {}
  zcovector(const zcovector& o) : l(L_), s_(o.s_), L_(o.L_) {}
  zcovector(zcovector&& o) noexcept : l(L_), s_(std::move(o.s_)), L_(o.L_) {
    o.L_ = 0;
  }
  explicit zcovector(const dcovector& o) : l(L_), s_(o.l), L_(o.l) {
    for (long i = 0; i < L_; ++i) s_.p[i] = o(i);
  }
  zcovector& operator=(const zcovector& o) {
    s_.copy_from(o.s_);
    L_ = o.L_;
    return *this;
  }
  zcovector& operator=(zcovector&& o) noexcept {
    if (this != &o) {
      s_.take(o.s_);
      L_ = o.L_;
      o.L_ = 0;
    }
    return *this;
  }

  std::complex<double>& operator()(long i) {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  std::complex<double> operator()(long i) const {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  std::complex<double>* data() { return s_.p; }
  const std::complex<double>* data() const { return s_.p; }

  zcovector& resize(long size) {
    s_.reshape(size);
    L_ = size;
    s_.fill(0.0);
    return *this;
  }
  zcovector& clear() { return resize(0); }
  zcovector& zero() {
    s_.fill(0.0);
    return *this;
  }

  zcovector& operator+=(const zcovector& o) {
    if (o.L_ != L_) cpplapack_detail::fail("zcovector::operator+=", "size mismatch");
    for (long i = 0; i < L_; ++i) s_.p[i] += o.s_.p[i];
    return *this;
  }
  zcovector& operator-=(const zcovector& o) {
    if (o.L_ != L_) cpplapack_detail::fail("zcovector::operator-=", "size mismatch");
    for (long i = 0; i < L_; ++i) s_.p[i] -= o.s_.p[i];
    return *this;
  }
  zcovector& operator*=(std::complex<double> d) {
    for (long i = 0; i < L_; ++i) s_.p[i] *= d;
    return *this;
  }
  zcovector& operator/=(std::complex<double> d) {
    for (long i = 0; i < L_; ++i) s_.p[i] /= d;
    return *this;
  }

 private:
  cpplapack_detail::store<std::complex<double>> s_;
  long L_ = 0;
};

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
  // Solves A x = b by LU with partial pivoting; b becomes x, A its factors.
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

// ===========================================================================
// zgematrix: complex general matrix, column-major
class zgematrix {
 public:
  const long& m;  // rows (read only; use resize)
  const long& n;  // columns (read only; use resize)

  zgematrix() : m(M_), n(N_) {}
  zgematrix(long rows, long cols)
      : m(M_), n(N_), s_(checked_count(rows, cols)), M_(rows), N_(cols) {}
  zgematrix(const zgematrix& o) : m(M_), n(N_), s_(o.s_), M_(o.M_), N_(o.N_) {}
  zgematrix(zgematrix&& o) noexcept
      : m(M_), n(N_), s_(std::move(o.s_)), M_(o.M_), N_(o.N_) {
    o.M_ = o.N_ = 0;
  }
  // Real matrix as a complex one (imaginary parts zero).
  explicit zgematrix(const dgematrix& o)
      : m(M_), n(N_), s_(o.m * o.n), M_(o.m), N_(o.n) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] = o.data()[k];
  }
  zgematrix& operator=(const zgematrix& o) {
    s_.copy_from(o.s_);
    M_ = o.M_;
    N_ = o.N_;
    return *this;
  }
  zgematrix& operator=(zgematrix&& o) noexcept {
    if (this != &o) {
      s_.take(o.s_);
      M_ = o.M_;
      N_ = o.N_;
      o.M_ = o.N_ = 0;
    }
    return *this;
  }

  std::complex<double>& operator()(long i, long j) {
    assert(i >= 0 && i < M_ && j >= 0 && j < N_);
    return s_.p[i + M_ * j];
  }
  std::complex<double> operator()(long i, long j) const {
    assert(i >= 0 && i < M_ && j >= 0 && j < N_);
    return s_.p[i + M_ * j];
  }
  std::complex<double>* data() { return s_.p; }
  const std::complex<double>* data() const { return s_.p; }

  zgematrix& resize(long rows, long cols) {
    s_.reshape(checked_count(rows, cols));
    M_ = rows;
    N_ = cols;
    s_.fill(0.0);
    return *this;
  }
  zgematrix& clear() { return resize(0, 0); }
  zgematrix& zero() {
    s_.fill(0.0);
    return *this;
  }
  zgematrix& identity() {
    s_.fill(0.0);
    for (long k = 0; k < std::min(M_, N_); ++k) s_.p[k + M_ * k] = 1.0;
    return *this;
  }

  zgematrix& operator+=(const zgematrix& o) {
    same_shape(o, "zgematrix::operator+=");
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] += o.s_.p[k];
    return *this;
  }
  zgematrix& operator-=(const zgematrix& o) {
    same_shape(o, "zgematrix::operator-=");
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] -= o.s_.p[k];
    return *this;
  }
  zgematrix& operator*=(const zgematrix& o);
  zgematrix& operator*=(std::complex<double> d) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] *= d;
    return *this;
  }
  zgematrix& operator/=(std::complex<double> d) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] /= d;
    return *this;
  }

 private:
  static long checked_count(long rows, long cols) {
    if (rows < 0 || cols < 0) cpplapack_detail::fail("zgematrix", "negative size");
    return rows * cols;
  }
  void same_shape(const zgematrix& o, const char* where) const {
    if (o.M_ != M_ || o.N_ != N_) cpplapack_detail::fail(where, "size mismatch");
  }

  cpplapack_detail::store<std::complex<double>> s_;
  long M_ = 0;
  long N_ = 0;
};

// ===========================================================================
// Vector operations

inline dcovector& dcovector::operator+=(const dcovector& o) {
  if (o.L_ != L_) cpplapack_detail::fail("dcovector::operator+=", "size mismatch");
  for (long i = 0; i < L_; ++i) s_.p[i] += o.s_.p[i];
  return *this;
}
inline dcovector& dcovector::operator-=(const dcovector& o) {
  if (o.L_ != L_) cpplapack_detail::fail("dcovector::operator-=", "size mismatch");
  for (long i = 0; i < L_; ++i) s_.p[i] -= o.s_.p[i];
  return *this;
}

inline dcovector operator+(const dcovector& a, const dcovector& b) {
  dcovector r(a);
  r += b;
  return r;
}
inline dcovector operator-(const dcovector& a, const dcovector& b) {
  dcovector r(a);
  r -= b;
  return r;
}
inline dcovector operator-(const dcovector& a) {
  dcovector r(a);
  r *= -1.0;
  return r;
}
inline dcovector operator*(const dcovector& a, double d) {
  dcovector r(a);
  r *= d;
  return r;
}
inline dcovector operator*(double d, const dcovector& a) { return a * d; }
inline dcovector operator/(const dcovector& a, double d) {
  dcovector r(a);
  r /= d;
  return r;
}

inline drovector operator+(const drovector& a, const drovector& b) {
  drovector r(a);
  r += b;
  return r;
}
inline drovector operator-(const drovector& a, const drovector& b) {
  drovector r(a);
  r -= b;
  return r;
}
inline drovector operator-(const drovector& a) {
  drovector r(a);
  r *= -1.0;
  return r;
}
inline drovector operator*(const drovector& a, double d) {
  drovector r(a);
  r *= d;
  return r;
}
inline drovector operator*(double d, const drovector& a) { return a * d; }
inline drovector operator/(const drovector& a, double d) {
  drovector r(a);
  r /= d;
  return r;
}

inline zcovector operator+(const zcovector& a, const zcovector& b) {
  zcovector r(a);
  r += b;
  return r;
}
inline zcovector operator-(const zcovector& a, const zcovector& b) {
  zcovector r(a);
  r -= b;
  return r;
}
inline zcovector operator-(const zcovector& a) {
  zcovector r(a);
  r *= -1.0;
  return r;
}
inline zcovector operator*(const zcovector& a, std::complex<double> d) {
  zcovector r(a);
  r *= d;
  return r;
}
inline zcovector operator*(std::complex<double> d, const zcovector& a) { return a * d; }
inline zcovector operator/(const zcovector& a, std::complex<double> d) {
  zcovector r(a);
  r /= d;
  return r;
}

// Transposes between column and row vectors.
inline drovector t(const dcovector& v) {
  drovector r(v.l);
  if (v.l) std::memcpy(r.data(), v.data(), sizeof(double) * v.l);
  return r;
}
inline dcovector t(const drovector& v) {
  dcovector r(v.l);
  if (v.l) std::memcpy(r.data(), v.data(), sizeof(double) * v.l);
  return r;
}

// Inner product (row times column) and outer product (column times row).
inline double operator*(const drovector& a, const dcovector& b) {
  if (a.l != b.l) cpplapack_detail::fail("drovector*dcovector", "size mismatch");
  const int nn = static_cast<int>(a.l), one = 1;
  return nn ? ddot_(&nn, a.data(), &one, b.data(), &one) : 0.0;
}
inline dgematrix operator*(const dcovector& a, const drovector& b) {
  dgematrix r(a.l, b.l);
  for (long j = 0; j < b.l; ++j)
    for (long i = 0; i < a.l; ++i) r(i, j) = a(i) * b(j);
  return r;
}

// Euclidean norm (BLAS dnrm2).
inline double nrm2(const dcovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  return nn ? dnrm2_(&nn, v.data(), &one) : 0.0;
}
inline double nrm2(const drovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  return nn ? dnrm2_(&nn, v.data(), &one) : 0.0;
}
// 0-based index of the first entry of largest magnitude (BLAS idamax);
// -1 for an empty vector.
inline long idamax(const dcovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  return nn ? static_cast<long>(idamax_(&nn, v.data(), &one)) - 1 : -1;
}
inline long idamax(const drovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  return nn ? static_cast<long>(idamax_(&nn, v.data(), &one)) - 1 : -1;
}
// The entry that idamax selects, with its sign; 0 for an empty vector.
inline double damax(const dcovector& v) { return v.l ? v(idamax(v)) : 0.0; }
inline double damax(const drovector& v) { return v.l ? v(idamax(v)) : 0.0; }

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
inline void zgemm(const zgematrix& a, const zgematrix& b, zgematrix& c) {
  if (a.n != b.m) fail("zgematrix*zgematrix", "size mismatch");
  if (c.m == 0 || c.n == 0) return;
  if (a.n == 0) {
    c.zero();
    return;
  }
  const int M = static_cast<int>(a.m), N = static_cast<int>(b.n),
            K = static_cast<int>(a.n);
  const int lda = ld(a.m), ldb = ld(b.m), ldc = ld(c.m);
  const std::complex<double> alpha = 1.0, beta = 0.0;
  zgemm_("N", "N", &M, &N, &K, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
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

// --- complex matrices and vectors ------------------------------------------

inline zgematrix operator+(const zgematrix& a, const zgematrix& b) {
  zgematrix r(a);
  r += b;
  return r;
}
inline zgematrix operator-(const zgematrix& a, const zgematrix& b) {
  zgematrix r(a);
  r -= b;
  return r;
}
inline zgematrix operator-(const zgematrix& a) {
  zgematrix r(a);
  r *= -1.0;
  return r;
}
inline zgematrix operator*(const zgematrix& a, std::complex<double> d) {
  zgematrix r(a);
  r *= d;
  return r;
}
inline zgematrix operator*(std::complex<double> d, const zgematrix& a) { return a * d; }
inline zgematrix operator/(const zgematrix& a, std::complex<double> d) {
  zgematrix r(a);
  r /= d;
  return r;
}

// Complex matrix product (BLAS zgemm).
inline zgematrix operator*(const zgematrix& a, const zgematrix& b) {
  zgematrix r(a.m, b.n);
  cpplapack_detail::zgemm(a, b, r);
  return r;
}
inline zgematrix& zgematrix::operator*=(const zgematrix& o) {
  zgematrix r(M_, o.N_);
  cpplapack_detail::zgemm(*this, o, r);
  return *this = std::move(r);
}
// Complex matrix times vector (BLAS zgemv).
inline zcovector operator*(const zgematrix& a, const zcovector& x) {
  if (a.n != x.l) cpplapack_detail::fail("zgematrix*zcovector", "size mismatch");
  zcovector y(a.m);
  if (a.m == 0 || a.n == 0) return y;
  const int M = static_cast<int>(a.m), N = static_cast<int>(a.n), one = 1;
  const int lda = cpplapack_detail::ld(a.m);
  const std::complex<double> alpha = 1.0, beta = 0.0;
  zgemv_("N", &M, &N, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(),
         &one, 1);
  return y;
}

// Transpose, complex conjugate and conjugate transpose.
inline zgematrix t(const zgematrix& a) {
  zgematrix r(a.n, a.m);
  for (long j = 0; j < a.n; ++j)
    for (long i = 0; i < a.m; ++i) r(j, i) = a(i, j);
  return r;
}
inline zgematrix conj(const zgematrix& a) {
  zgematrix r(a);
  for (long k = 0; k < a.m * a.n; ++k) r.data()[k] = std::conj(a.data()[k]);
  return r;
}
inline zgematrix conjt(const zgematrix& a) {
  zgematrix r(a.n, a.m);
  for (long j = 0; j < a.n; ++j)
    for (long i = 0; i < a.m; ++i) r(j, i) = std::conj(a(i, j));
  return r;
}
inline zcovector conj(const zcovector& v) {
  zcovector r(v);
  for (long k = 0; k < v.l; ++k) r(k) = std::conj(v(k));
  return r;
}

// ===========================================================================
// LAPACK members

inline long dgematrix::dgesv(dcovector& b) {
  const char* where = "dgematrix::dgesv(dcovector&)";
  need_square(where);
  if (b.l != M_) cpplapack_detail::fail(where, "size mismatch");
  if (M_ == 0) return 0;
  const int nn = static_cast<int>(N_), nrhs = 1, lda = nn;
  // Pivots of the small systems of the equations of motion stay on the stack.
  int small[64];
  int* ipiv = nn <= 64 ? small : cpplapack_detail::iscratch(nn);
  int info = 0;
  dgesv_(&nn, &nrhs, s_.p, &lda, ipiv, b.data(), &lda, &info);
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}

inline long dgematrix::dgesv(dgematrix& B) {
  const char* where = "dgematrix::dgesv(dgematrix&)";
  need_square(where);
  if (B.m != M_) cpplapack_detail::fail(where, "size mismatch");
  if (M_ == 0 || B.n == 0) return 0;
  const int nn = static_cast<int>(N_), nrhs = static_cast<int>(B.n), lda = nn;
  int small[64];
  int* ipiv = nn <= 64 ? small : cpplapack_detail::iscratch(nn);
  int info = 0;
  dgesv_(&nn, &nrhs, s_.p, &lda, ipiv, B.data(), &lda, &info);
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

inline long dgematrix::dgeev(zcovector& w, zgematrix& VR) {
  const char* where = "dgematrix::dgeev(zcovector&, zgematrix&)";
  need_square(where);
  if (w.l != N_) w.resize(N_);
  if (VR.m != N_ || VR.n != N_) VR.resize(N_, N_);
  if (N_ == 0) return 0;
  double* wr = cpplapack_detail::dscratch(1, N_);
  double* wi = cpplapack_detail::dscratch(2, N_);
  double* vr = cpplapack_detail::dscratch(3, N_ * N_);
  const int info = cpplapack_detail::geev(N_, s_.p, wr, wi, vr);
  for (long k = 0; k < N_; ++k) w(k) = std::complex<double>(wr[k], wi[k]);
  // A complex pair k, k+1 (wi[k] > 0) shares the columns k and k+1 of vr:
  // v_k = vr_k + i vr_{k+1}, v_{k+1} its conjugate.
  for (long j = 0; j < N_; ++j) {
    if (wi[j] != 0.0 && j + 1 < N_) {
      for (long r = 0; r < N_; ++r) {
        const double re = vr[r + N_ * j], im = vr[r + N_ * (j + 1)];
        VR(r, j) = std::complex<double>(re, im);
        VR(r, j + 1) = std::complex<double>(re, -im);
      }
      ++j;
    } else {
      for (long r = 0; r < N_; ++r) VR(r, j) = vr[r + N_ * j];
    }
  }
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

inline std::ostream& operator<<(std::ostream& os, const dcovector& v) {
  for (long k = 0; k < v.l; ++k) os << " " << v(k) << "\n";
  return os;
}
inline std::ostream& operator<<(std::ostream& os, const drovector& v) {
  for (long k = 0; k < v.l; ++k) os << " " << v(k);
  return os << "\n";
}
inline std::ostream& operator<<(std::ostream& os, const zcovector& v) {
  for (long k = 0; k < v.l; ++k) os << " " << v(k) << "\n";
  return os;
}
inline std::ostream& operator<<(std::ostream& os, const dgematrix& a) {
  for (long r = 0; r < a.m; ++r) {
    for (long c = 0; c < a.n; ++c) os << " " << a(r, c);
    os << "\n";
  }
  return os;
}
inline std::ostream& operator<<(std::ostream& os, const zgematrix& a) {
  for (long r = 0; r < a.m; ++r) {
    for (long c = 0; c < a.n; ++c) os << " " << a(r, c);
    os << "\n";
  }
  return os;
}

#endif  // TREVOLT_RUNTIME_CPPLAPACK_H
