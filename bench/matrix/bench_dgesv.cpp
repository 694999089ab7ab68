// 9 x 9 dgesv, the solve in every stage of the planar model's equations of
// motion, as the simulator makes it (MATTemp = MAT; LHS_EOM = RHS;
// MATTemp.dgesv(LHS_EOM)) and as a raw LAPACK call on the same data.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpplapack.h"

namespace {

constexpr int kDim = 9;

// A bordered system like the stance state's: a diagonal mass matrix with
// three constraint rows and columns.
void fill(dgematrix& MAT, dcovector& RHS) {
  MAT.zero();
  const double mass[6] = {0.4, 3.0, 3.0, 0.05, 0.6, 0.6};
  for (int k = 0; k < 6; ++k) MAT(k, k) = mass[k];
  for (int r = 6; r < kDim; ++r)
    for (int c = 0; c < 6; ++c) MAT(r, c) = MAT(c, r) = std::sin(1.0 + 0.37 * r * r + 1.3 * c * (r - 5));
  for (int k = 0; k < kDim; ++k) RHS(k) = std::cos(0.5 * k);
}

// Checks the solution once before timing.
bool solves(const dgematrix& MAT, const dcovector& RHS, const double* x) {
  for (int r = 0; r < kDim; ++r) {
    double s = 0;
    for (int c = 0; c < kDim; ++c) s += MAT(r, c) * x[c];
    if (std::fabs(s - RHS(r)) > 1e-10) return false;
  }
  return true;
}

void BM_LayerDgesv9(benchmark::State& state) {
  dgematrix MAT(kDim, kDim), MATTemp(kDim, kDim);
  dcovector RHS(kDim), LHS_EOM(kDim);
  fill(MAT, RHS);
  MATTemp = MAT;
  LHS_EOM = RHS;
  MATTemp.dgesv(LHS_EOM);
  if (!solves(MAT, RHS, LHS_EOM.data())) {
    state.SkipWithError("layer solve is wrong");
    return;
  }
  for (auto _ : state) {
    MATTemp = MAT;
    LHS_EOM = RHS;
    MATTemp.dgesv(LHS_EOM);
    benchmark::DoNotOptimize(LHS_EOM.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LayerDgesv9);

void BM_RawDgesv9(benchmark::State& state) {
  dgematrix MAT(kDim, kDim);
  dcovector RHS(kDim);
  fill(MAT, RHS);
  double a[kDim * kDim], b[kDim];
  int ipiv[kDim];
  const int n = kDim, nrhs = 1, lda = kDim;
  int info = 0;
  std::memcpy(a, MAT.data(), sizeof a);
  std::memcpy(b, RHS.data(), sizeof b);
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &lda, &info);
  if (info != 0 || !solves(MAT, RHS, b)) {
    state.SkipWithError("raw solve is wrong");
    return;
  }
  for (auto _ : state) {
    std::memcpy(a, MAT.data(), sizeof a);
    std::memcpy(b, RHS.data(), sizeof b);
    dgesv_(&n, &nrhs, a, &lda, ipiv, b, &lda, &info);
    benchmark::DoNotOptimize(b);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RawDgesv9);

}  // namespace
