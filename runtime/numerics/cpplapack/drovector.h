// drovector: real row vector, its arithmetic, the transposes to and from
// dcovector, the inner product, norm and output.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_DROVECTOR_H
#define TREVOLT_RUNTIME_CPPLAPACK_DROVECTOR_H

#include "dcovector.h"

// ===========================================================================
// drovector: real row vector
class drovector {
 public:
  // A reference to this object's own L_, not a copy of it. Each constructor therefore binds it to
  // its own L_; a memberwise copy would leave it tied to the source's length.
  const long& l;  // number of entries (read only; use resize)

  drovector() : l(L_) {}
  explicit drovector(long size) : l(L_), s_(size), L_(size) {}
  drovector(const drovector& o) : l(L_), s_(o.s_), L_(o.L_) {}
  drovector(drovector&& o) noexcept : l(L_), s_(std::move(o.s_)), L_(o.L_) {
    // The storage now belongs to the new vector, so the source must report length 0 to match.
    o.L_ = 0;
  }
  drovector& operator=(const drovector& o) {
    s_.copy_from(o.s_);
    L_ = o.L_;
    return *this;
  }
  drovector& operator=(drovector&& o) noexcept {
    // Without this test a self-move would reach o.L_ = 0 and wipe out the vector's own length.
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

  // Old entries are not kept, even when the size stays the same: the fill runs after the reshape,
  // so it zeroes the storage at its new size.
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
    // Lengths must match exactly; a shorter operand is not padded, since the loop reads L_ entries
    // from both.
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

inline drovector operator+(const drovector& a, const drovector& b) {
  // The work happens on a copy, so both operands stay intact, and a size mismatch is reported
  // under the name of operator+=.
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

// Transposes between column and row vectors.
inline drovector t(const dcovector& v) {
  drovector r(v.l);
  // memcpy must not be given a null pointer even for zero bytes, so an empty vector skips it.
  if (v.l) std::memcpy(r.data(), v.data(), sizeof(double) * v.l);
  return r;
}
inline dcovector t(const drovector& v) {
  dcovector r(v.l);
  if (v.l) std::memcpy(r.data(), v.data(), sizeof(double) * v.l);
  return r;
}

// Inner product (row times column).
inline double operator*(const drovector& a, const dcovector& b) {
  if (a.l != b.l) cpplapack_detail::fail("drovector*dcovector", "size mismatch");
  // BLAS takes its arguments by address and the length as an int, hence these locals; the length
  // must fit in an int.
  const int nn = static_cast<int>(a.l), one = 1;
  return nn ? ddot_(&nn, a.data(), &one, b.data(), &one) : 0.0;
}

// Euclidean norm (BLAS dnrm2).
inline double nrm2(const drovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  return nn ? dnrm2_(&nn, v.data(), &one) : 0.0;
}
// 0-based index of the first entry of largest magnitude (BLAS idamax);
// -1 for an empty vector.
inline long idamax(const drovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  // BLAS counts from 1, hence the subtraction: for (1, -3, 3) idamax_ returns 2, the first of the
  // tied entries, and the result is 1.
  return nn ? static_cast<long>(idamax_(&nn, v.data(), &one)) - 1 : -1;
}
// The entry that idamax selects, with its sign; 0 for an empty vector.
inline double damax(const drovector& v) { return v.l ? v(idamax(v)) : 0.0; }

inline std::ostream& operator<<(std::ostream& os, const drovector& v) {
  // A space precedes each entry, so (1, 2) prints as " 1 2" and an empty vector as a bare newline.
  for (long k = 0; k < v.l; ++k) os << " " << v(k);
  return os << "\n";
}

#endif  // TREVOLT_RUNTIME_CPPLAPACK_DROVECTOR_H
