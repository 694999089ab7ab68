// zcovector: complex column vector, its arithmetic, conjugate and output.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_ZCOVECTOR_H
#define TREVOLT_RUNTIME_CPPLAPACK_ZCOVECTOR_H

#include "dcovector.h"

// ===========================================================================
// zcovector: complex column vector
class zcovector {
 public:
  // A reference bound to this object's own L_, so it follows each length change without being
  // updated. The copy and move constructors are written out because a defaulted one would bind l
  // to the source's L_.
  const long& l;  // number of entries (read only; use resize)

  zcovector() : l(L_) {}
  explicit zcovector(long size) : l(L_), s_(size), L_(size) {}
  zcovector(const zcovector& o) : l(L_), s_(o.s_), L_(o.L_) {}
  zcovector(zcovector&& o) noexcept : l(L_), s_(std::move(o.s_)), L_(o.L_) {
    // The source now reports length zero, so loops bounded by its length no longer touch storage
    // it gave up.
    o.L_ = 0;
  }
  explicit zcovector(const dcovector& o) : l(L_), s_(o.l), L_(o.l) {
    // Each real entry converts to a complex one with imaginary part zero.
    for (long i = 0; i < L_; ++i) s_.p[i] = o(i);
  }
  zcovector& operator=(const zcovector& o) {
    s_.copy_from(o.s_);
    L_ = o.L_;
    return *this;
  }
  zcovector& operator=(zcovector&& o) noexcept {
    // Without this test a self-move would reach o.L_ = 0 and wipe this vector's own length.
    if (this != &o) {
      s_.take(o.s_);
      L_ = o.L_;
      o.L_ = 0;
    }
    return *this;
  }

  std::complex<double>& operator()(long i) {
    // Bounds are checked by assert only, so builds with NDEBUG index without a check.
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  std::complex<double> operator()(long i) const {
    assert(i >= 0 && i < L_);
    return s_.p[i];
  }
  std::complex<double>* data() { return s_.p; }
  const std::complex<double>* data() const { return s_.p; }

  // Does not keep old entries: all become zero, even when the size stays the same.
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
    // Must come before the loop, which reads o up to this vector's length.
    if (o.L_ != L_) cpplapack_detail::fail("zcovector::operator+=", "size mismatch");
    for (long i = 0; i < L_; ++i) s_.p[i] += o.s_.p[i];
    return *this;
  }
  zcovector& operator-=(const zcovector& o) {
    if (o.L_ != L_) cpplapack_detail::fail("zcovector::operator-=", "size mismatch");
    for (long i = 0; i < L_; ++i) s_.p[i] -= o.s_.p[i];
    return *this;
  }
  // d is taken by value, so an entry of this vector may be the factor: (2, 3) times its own first
  // entry gives (4, 6). Through a reference, d would already be 4 at the second entry.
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

inline zcovector conj(const zcovector& v) {
  zcovector r(v);
  // Flips the sign of each imaginary part, so 1+2i becomes 1-2i; v itself stays unchanged.
  for (long k = 0; k < v.l; ++k) r(k) = std::conj(v(k));
  return r;
}

inline std::ostream& operator<<(std::ostream& os, const zcovector& v) {
  // One entry per line in the standard (re,im) form, so 1+2i prints as " (1,2)"; an empty vector
  // prints nothing.
  for (long k = 0; k < v.l; ++k) os << " " << v(k) << "\n";
  return os;
}

#endif  // TREVOLT_RUNTIME_CPPLAPACK_ZCOVECTOR_H
