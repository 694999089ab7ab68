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
// overwritten by LAPACK's factors or work; dgesv leaves a constrained system
// [[M, G^T], [G, 0]], M diagonal and positive, unchanged, since it solves
// that one by the range-space method) and return LAPACK's info.  A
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

#include "cpplapack/detail.h"
#include "cpplapack/dcovector.h"
#include "cpplapack/drovector.h"
#include "cpplapack/zcovector.h"
#include "cpplapack/dgematrix.h"
#include "cpplapack/zgematrix.h"

#endif  // TREVOLT_RUNTIME_CPPLAPACK_H
