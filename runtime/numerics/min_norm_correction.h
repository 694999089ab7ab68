// The correction step of the constraint projections of both builds of
// Hybrid (velkor and pontrel's, quastel's).
#ifndef MIN_NORM_CORRECTION_H
#define MIN_NORM_CORRECTION_H

#include "cpplapack.h"

// J^T (J J^T)^-1 e: the smallest change of the variables that zeroes the
// linearised error e of constraints with Jacobian J. The inverse comes from
// an LU solve against the identity (dgesv); a singular J J^T gets the
// library's warning and whatever the solve left.
inline dcovector min_norm_correction(const dgematrix& J, const dcovector& e)
{
    dgematrix JJt = J * t(J);
    dgematrix inverse(JJt.m, JJt.n);
    inverse.identity();
    JJt.dgesv(inverse);
    return t(J) * (inverse * e);
}

#endif // MIN_NORM_CORRECTION_H
