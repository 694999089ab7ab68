// The matrix layer's LAPACK and BLAS symbols, error reports, scratch
// buffers and the owning array behind every vector and matrix class.

#ifndef TREVOLT_RUNTIME_CPPLAPACK_DETAIL_H
#define TREVOLT_RUNTIME_CPPLAPACK_DETAIL_H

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
// Returns a 1-based position, unlike the 0-based indices of the classes; the idamax wrapper for
// dcovector converts it.
int idamax_(const int* n, const double* x, const int* incx);
double ddot_(const int* n, const double* x, const int* incx, const double* y,
             const int* incy);
}

// Declared ahead so that the class headers can name one another in signatures before the full
// definitions are seen.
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

// Unlike fail(), this returns, so the caller carries on with the values LAPACK left behind.
inline void warn_info(const char* where, int info) {
  std::cerr << "[WARNING] " << where << " Serious trouble happend. INFO = "
            << info << "." << std::endl;
}

// LAPACK and BLAS demand a leading dimension of at least 1 even for an empty matrix: ld(0) is 1,
// ld(3) is 3.
inline int ld(long rows) { return rows > 0 ? static_cast<int>(rows) : 1; }

// Scratch arrays that only grow: repeated calls on one size allocate once.
inline std::vector<double>& dwork(int slot) {
  // One set of five buffers per thread, so integrators running in parallel threads don't overwrite
  // each other's work. Valid slots are 0 to 4, unchecked; work arrays needed at the same time must
  // use different slots.
  static thread_local std::vector<double> buf[5];
  return buf[slot];
}
inline double* dscratch(int slot, std::size_t count) {
  std::vector<double>& v = dwork(slot);
  // Growth can move the buffer, which invalidates pointers obtained earlier from the same slot. A
  // smaller request leaves it as it is: after 100 entries, asking for 40 returns the same array
  // with its old contents, so callers can't expect zeros.
  if (v.size() < count) v.resize(count);
  return v.data();
}
// There is a single integer buffer per thread, so a second request shares its memory with the
// first.
inline int* iscratch(std::size_t count) {
  static thread_local std::vector<int> buf;
  if (buf.size() < count) buf.resize(count);
  return buf.data();
}

// Owning array of T with a separate count; storage kept when the count stays.
template <class T>
struct store {
  // Null exactly when cnt is 0; the members below keep this pairing.
  T* p = nullptr;
  long cnt = 0;

  store() = default;
  explicit store(long c) { alloc(c); }
  store(const store& o) {
    alloc(o.cnt);
    // The byte-wise copy relies on T being trivially copyable in practice, as double is; 12
    // doubles take 96 bytes. An empty store is skipped because its pointers are null.
    if (cnt) std::memcpy(static_cast<void*>(p), o.p, sizeof(T) * cnt);
  }
  store(store&& o) noexcept : p(o.p), cnt(o.cnt) {
    // The source gives up the array, otherwise both destructors would delete it.
    o.p = nullptr;
    o.cnt = 0;
  }
  ~store() { delete[] p; }
  // Assignment goes through copy_from() or take() instead, so that the owning class updates its
  // own dimensions alongside.
  store& operator=(const store&) = delete;
  store& operator=(store&&) = delete;

  // Overwrites p without freeing it, so the store must hold no array at this point. The trailing
  // parentheses in the new expression set the entries to zero.
  void alloc(long c) {
    if (c < 0) fail("cpplapack", "negative size");
    p = c ? new T[c]() : nullptr;
    cnt = c;
  }
  // Makes room for c entries; contents undefined unless c is unchanged.
  void reshape(long c) {
    // Only the total counts, not the shape: going from 2 by 6 to 3 by 4 keeps the same 12 entries
    // in place.
    if (c == cnt) return;
    delete[] p;
    // Emptied before allocating, so that if new throws, the destructor doesn't delete the old
    // array a second time.
    p = nullptr;
    cnt = 0;
    alloc(c);
  }
  void copy_from(const store& o) {
    reshape(o.cnt);
    // The pointer test covers self-assignment, where memcpy would be given overlapping ranges.
    if (cnt && p != o.p) std::memcpy(static_cast<void*>(p), o.p, sizeof(T) * cnt);
  }
  void take(store& o) {
    // Taking from itself would delete the very array it is about to adopt.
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

#endif  // TREVOLT_RUNTIME_CPPLAPACK_DETAIL_H
