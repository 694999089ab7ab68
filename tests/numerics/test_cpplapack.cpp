// Known-answer tests of the matrix layer over LAPACK and BLAS.
#include <gtest/gtest.h>

#include "cpplapack.h"

TEST(Dgematrix, SolveSmallSystem) {
  // [[2,1],[1,3]] x = [3,5] has x = [4/5, 7/5].
  dgematrix A(2, 2);
  A(0, 0) = 2; A(0, 1) = 1; A(1, 0) = 1; A(1, 1) = 3;
  dcovector b(2);
  b(0) = 3; b(1) = 5;
  EXPECT_EQ(A.dgesv(b), 0);
  EXPECT_NEAR(b(0), 0.8, 1e-15);
  EXPECT_NEAR(b(1), 1.4, 1e-15);
}
