// Compares the matrix layer's dgesv with LAPACK's on the systems a simulator
// meets: each system with its right-hand side of the equations of motion and
// the impact's [M v; 0], both against the quadruple-precision reference.
#ifndef RUNTIME_SOLVER_SYSTEMS_CHECK_H
#define RUNTIME_SOLVER_SYSTEMS_CHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "solver_compare.h"

namespace solver_test {

struct Tally {
  int range_space = 0;  // systems solved by the range-space method
  int fast = 0;         // of those, by its fast kernel
  int lu = 0;           // systems that took LU, bit for bit LAPACK's
};

// MAT with RHS, and with the impact's momenta of the velocities v (n entries).
inline void CheckSystem(const dgematrix& MAT, const dcovector& RHS, const double* v,
                        Tally& tally, const std::string& where) {
  SCOPED_TRACE(where);
  const long N = MAT.n;
  const long n = cpplapack_detail::saddle_split(MAT.data(), N);
  std::vector<double> impact(N, 0.0);
  for (long j = 0; j < n; ++j) impact[j] = MAT(j, j) * v[j];
  for (const std::vector<double>& B :
       {std::vector<double>(RHS.data(), RHS.data() + N), impact}) {
    const Solve ref = Lapack(MAT, B);
    testing::internal::CaptureStderr();
    const Solve got = Layer(MAT, B);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.info, ref.info);
    if (n > 0 && TookRangeSpace(MAT, got)) {
      ++tally.range_space;
      tally.fast += FastKernelSolves(MAT, n, B);
      const std::vector<double> quad = QuadReference(MAT, B);
      const double err = BlockError(got.x, quad, n, N), lu = BlockError(ref.x, quad, n, N);
      // No larger than LU's error in either block (4 rounding units where
      // LU is exact to rounding).  Where the state does not fit the contact
      // state, a multiplier is near zero and both relative errors are large.
      EXPECT_LE(err, std::max(lu, 4.0 * DBL_EPSILON)) << "LU " << lu;
    } else {
      ++tally.lu;
      EXPECT_TRUE(SameBits(got.x, ref.x));
      EXPECT_TRUE(SameBits(got.matrix, ref.matrix));
    }
  }
}

}  // namespace solver_test

#endif  // RUNTIME_SOLVER_SYSTEMS_CHECK_H
