// dcovector: real column vector, its arithmetic, norm and output.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_DCOVECTOR_H
#define TREVOLT_RUNTIME_CPPLAPACK_DCOVECTOR_H

#include "detail.h"

// ===========================================================================
// dcovector: real column vector
class dcovector {
 public:
  // Refers to this object's own L_, so every constructor has to bind it itself. A reference member
  // can't be reseated, which also rules out the default assignment operators; the two below copy
  // or move storage and length and leave l alone.
  const long& l;  // number of entries (read only; use resize)

  dcovector() : l(L_) {}
  explicit dcovector(long size) : l(L_), s_(size), L_(size) {}
  dcovector(const dcovector& o) : l(L_), s_(o.s_), L_(o.L_) {}
  // The store's move empties only its own pointer and count, so the length of the source is reset
  // here to keep the two in step.
  dcovector(dcovector&& o) noexcept : l(L_), s_(std::move(o.s_)), L_(o.L_) {
    o.L_ = 0;
  }
  dcovector& operator=(const dcovector& o) {
    s_.copy_from(o.s_);
    L_ = o.L_;
    return *this;
  }
  dcovector& operator=(dcovector&& o) noexcept {
    // Without this test a self-move would keep the storage, since take() returns early, but still
    // set the length to 0.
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
  // The pointer holds only until the entry count changes. RungeKuttaCKAdaptive::Integrate keeps
  // such pointers across its calls to the system, so these vectors must not be given another
  // length there.
  double* data() { return s_.p; }
  const double* data() const { return s_.p; }

  // New size; contents are discarded (entries are zero afterwards).
  dcovector& resize(long size) {
    s_.reshape(size);
    L_ = size;
    // Needed because reshape() keeps the old values when the count is unchanged, as in resize(12)
    // on a vector of 12.
    s_.fill(0.0);
    return *this;
  }
  // Drops the entries and frees the array, whereas zero() keeps the length.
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

inline dcovector& dcovector::operator+=(const dcovector& o) {
  // The loop reads o up to this vector's length, so unequal sizes must stop here; fail() does not
  // return.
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

// Euclidean norm (BLAS dnrm2).
inline double nrm2(const dcovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  return nn ? dnrm2_(&nn, v.data(), &one) : 0.0;
}
// 0-based index of the first entry of largest magnitude (BLAS idamax);
// -1 for an empty vector.
inline long idamax(const dcovector& v) {
  const int nn = static_cast<int>(v.l), one = 1;
  // BLAS counts from 1, hence the subtraction: for (1, -5, 5) idamax_ gives 2, this returns 1, and
  // damax yields -5.
  return nn ? static_cast<long>(idamax_(&nn, v.data(), &one)) - 1 : -1;
}
// The entry that idamax selects, with its sign; 0 for an empty vector.
inline double damax(const dcovector& v) { return v.l ? v(idamax(v)) : 0.0; }

inline std::ostream& operator<<(std::ostream& os, const dcovector& v) {
  for (long k = 0; k < v.l; ++k) os << " " << v(k) << "\n";
  return os;
}

#endif  // TREVOLT_RUNTIME_CPPLAPACK_DCOVECTOR_H
