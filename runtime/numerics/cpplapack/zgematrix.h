// zgematrix: complex general matrix, column-major; its arithmetic,
// products, transposes and output, and dgematrix's eigenvector solve,
// which fills one.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_ZGEMATRIX_H
#define TREVOLT_RUNTIME_CPPLAPACK_ZGEMATRIX_H

#include "dgematrix.h"
#include "zcovector.h"

// ===========================================================================
// zgematrix: complex general matrix, column-major
class zgematrix {
 public:
  // m and n are references to this object's M_ and N_, which is why every constructor binds them
  // itself and both assignments are written by hand.
  const long& m;  // rows (read only; use resize)
  const long& n;  // columns (read only; use resize)

  zgematrix() : m(M_), n(N_) {}
  zgematrix(long rows, long cols)
      : m(M_), n(N_), s_(checked_count(rows, cols)), M_(rows), N_(cols) {}
  zgematrix(const zgematrix& o) : m(M_), n(N_), s_(o.s_), M_(o.M_), N_(o.N_) {}
  zgematrix(zgematrix&& o) noexcept
      : m(M_), n(N_), s_(std::move(o.s_)), M_(o.M_), N_(o.N_) {
    // Leaves the source as a 0 by 0 matrix, in step with the storage it handed over.
    o.M_ = o.N_ = 0;
  }
  // Real matrix as a complex one (imaginary parts zero).
  explicit zgematrix(const dgematrix& o)
      : m(M_), n(N_), s_(o.m * o.n), M_(o.m), N_(o.n) {
    // Copies by flat index, which relies on dgematrix storing its entries in the same column-major
    // order.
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
    // Columns lie one after another, so with 3 rows entry (1, 2) is at 1 + 3 * 2 = 7. BLAS expects
    // this layout too.
    return s_.p[i + M_ * j];
  }
  std::complex<double> operator()(long i, long j) const {
    assert(i >= 0 && i < M_ && j >= 0 && j < N_);
    return s_.p[i + M_ * j];
  }
  std::complex<double>* data() { return s_.p; }
  const std::complex<double>* data() const { return s_.p; }

  zgematrix& resize(long rows, long cols) {
    // The sizes are checked before the store is reshaped. Old entries are not carried over, since
    // the fill below zeroes everything.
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
    // Stops at the shorter side, so a matrix that is not square gets ones on its main diagonal
    // only: 2 by 3 sets flat indices 0 and 3.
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
  // Passed by value so that an entry of this matrix can serve as the factor while the loop
  // overwrites it.
  zgematrix& operator*=(std::complex<double> d) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] *= d;
    return *this;
  }
  zgematrix& operator/=(std::complex<double> d) {
    for (long k = 0; k < s_.cnt; ++k) s_.p[k] /= d;
    return *this;
  }

 private:
  // Static because the constructor calls it in its initializer list, before M_ and N_ are set.
  static long checked_count(long rows, long cols) {
    // Each side is tested by itself, as the product would hide two negatives: -2 by -3 would give
    // a count of 6.
    if (rows < 0 || cols < 0) cpplapack_detail::fail("zgematrix", "negative size");
    return rows * cols;
  }
  void same_shape(const zgematrix& o, const char* where) const {
    // Compares both sides rather than the entry count: 2 by 3 and 3 by 2 both hold 6 entries but
    // must not be combined.
    if (o.M_ != M_ || o.N_ != N_) cpplapack_detail::fail(where, "size mismatch");
  }

  cpplapack_detail::store<std::complex<double>> s_;
  long M_ = 0;
  long N_ = 0;
};

namespace cpplapack_detail {
// Computes c = a * b into a matrix the caller has already sized a.m by b.n. c must not be a or b,
// because BLAS writes the result while still reading the factors.
inline void zgemm(const zgematrix& a, const zgematrix& b, zgematrix& c) {
  if (a.n != b.m) fail("zgematrix*zgematrix", "size mismatch");
  if (c.m == 0 || c.n == 0) return;
  // With no inner dimension each entry is an empty sum, so 2 by 0 times 0 by 3 is a 2 by 3 matrix
  // of zeros, set here without calling BLAS.
  if (a.n == 0) {
    c.zero();
    return;
  }
  // The Fortran interface takes its arguments by address and its dimensions as int, hence these
  // named locals; each dimension has to fit an int.
  const int M = static_cast<int>(a.m), N = static_cast<int>(b.n),
            K = static_cast<int>(a.n);
  const int lda = ld(a.m), ldb = ld(b.m), ldc = ld(c.m);
  // With beta zero BLAS overwrites c without using its old contents, so c needs no clearing first.
  const std::complex<double> alpha = 1.0, beta = 0.0;
  // "N" means that neither factor is transposed. The two trailing ones are the lengths of these
  // strings, which Fortran compilers expect as extra arguments.
  zgemm_("N", "N", &M, &N, &K, &alpha, a.data(), &lda, b.data(), &ldb, &beta,
         c.data(), &ldc, 1, 1);
}
}  // namespace cpplapack_detail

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
  // The product goes into a separate matrix because the factor is still being read and the column
  // count may change: 2 by 3 times 3 by 4 gives 2 by 4. This also makes a *= a work.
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
  // The address of one serves as the stride of both x and y, whose entries are contiguous; the
  // last argument is the length of "N".
  zgemv_("N", &M, &N, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(),
         &one, 1);
  return y;
}

// Transpose, complex conjugate and conjugate transpose.
inline zgematrix t(const zgematrix& a) {
  zgematrix r(a.n, a.m);
  // Walks a in storage order, column by column, and writes each column as a row of r.
  for (long j = 0; j < a.n; ++j)
    for (long i = 0; i < a.m; ++i) r(j, i) = a(i, j);
  return r;
}
inline zgematrix conj(const zgematrix& a) {
  zgematrix r(a);
  // A flat index is enough here because r has the same shape and layout as a.
  for (long k = 0; k < a.m * a.n; ++k) r.data()[k] = std::conj(a.data()[k]);
  return r;
}
inline zgematrix conjt(const zgematrix& a) {
  zgematrix r(a.n, a.m);
  // Gives the same result as t(conj(a)) in one pass, without an intermediate matrix.
  for (long j = 0; j < a.n; ++j)
    for (long i = 0; i < a.m; ++i) r(j, i) = std::conj(a(i, j));
  return r;
}

// Fills w with the eigenvalues and the columns of VR with the matching right eigenvectors. The
// matrix's own storage goes to geev as writable, so don't count on its values surviving the call.
inline long dgematrix::dgeev(zcovector& w, zgematrix& VR) {
  const char* where = "dgematrix::dgeev(zcovector&, zgematrix&)";
  need_square(where);
  // Resizing happens only on a mismatch, which spares a needless clearing; every entry is
  // overwritten further down.
  if (w.l != N_) w.resize(N_);
  if (VR.m != N_ || VR.n != N_) VR.resize(N_, N_);
  // Placed after the resizes so that an empty matrix still leaves w and VR empty.
  if (N_ == 0) return 0;
  // The three buffers use different slot numbers because they are all in use at the same time.
  double* wr = cpplapack_detail::dscratch(1, N_);
  double* wi = cpplapack_detail::dscratch(2, N_);
  double* vr = cpplapack_detail::dscratch(3, N_ * N_);
  const int info = cpplapack_detail::geev(N_, s_.p, wr, wi, vr);
  for (long k = 0; k < N_; ++k) w(k) = std::complex<double>(wr[k], wi[k]);
  // A complex pair k, k+1 (wi[k] > 0) shares the columns k and k+1 of vr:
  // v_k = vr_k + i vr_{k+1}, v_{k+1} its conjugate.
  for (long j = 0; j < N_; ++j) {
    // A nonzero imaginary part here marks the first of a pair. With wi = 0, 2, -2, column 0 is
    // real and j = 1 fills columns 1 and 2. The bound on j + 1 keeps the pair inside the matrix.
    if (wi[j] != 0.0 && j + 1 < N_) {
      for (long r = 0; r < N_; ++r) {
        const double re = vr[r + N_ * j], im = vr[r + N_ * (j + 1)];
        VR(r, j) = std::complex<double>(re, im);
        VR(r, j + 1) = std::complex<double>(re, -im);
      }
      // Skips the second column of the pair, which would otherwise be taken as the start of
      // another one.
      ++j;
    } else {
      // A real eigenvalue has a real eigenvector, stored with imaginary part zero.
      for (long r = 0; r < N_; ++r) VR(r, j) = vr[r + N_ * j];
    }
  }
  // w and VR have been written by now even when info is nonzero, so callers must look at the
  // returned value before using them.
  if (info != 0) cpplapack_detail::warn_info(where, info);
  return info;
}


inline std::ostream& operator<<(std::ostream& os, const zgematrix& a) {
  for (long r = 0; r < a.m; ++r) {
    // Prints row by row, across the column-major storage, so the text reads like the matrix.
    for (long c = 0; c < a.n; ++c) os << " " << a(r, c);
    os << "\n";
  }
  return os;
}

#endif  // TREVOLT_RUNTIME_CPPLAPACK_ZGEMATRIX_H
