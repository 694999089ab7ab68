// dgesv of the systems [[M, G^T], [G, 0]] of the equations of motion, as
// the simulator makes it (MATTemp = MAT; LHS_EOM = RHS;
// MATTemp.dgesv(LHS_EOM)), which takes the range-space method, against a
// raw LAPACK LU call on the same data: 9 x 9, 8 x 8 and 7 x 7 (the planar
// model's stance, sliding and flight), 20 x 20 and 17 x 17 (quastel's rolling
// and freefall).  The layer on a system of another form (a coupled mass
// matrix) takes LU; on two nearly parallel constraint rows, the range-space
// method's slower kernel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "numerics/cpplapack.h"

namespace {

// A bordered system: a diagonal mass matrix of n coordinates with m
// constraint rows and columns, and a right-hand side.
void fill(long n, long m, dgematrix& MAT, dcovector& RHS) {
  const long N = n + m;
  MAT.resize(N, N);
  RHS.resize(N);
  const double mass[6] = {0.4, 3.0, 3.0, 0.05, 0.6, 0.6};
  for (long k = 0; k < n; ++k) MAT(k, k) = mass[k % 6];
  for (long r = n; r < N; ++r)
    for (long c = 0; c < n; ++c)
      MAT(r, c) = MAT(c, r) = std::sin(1.0 + 0.37 * r * r + 1.3 * c * (r - n + 1));
  for (long k = 0; k < N; ++k) RHS(k) = std::cos(0.5 * k);
}

// Checks the solution once before timing: each row's residual within 1e-12
// of the size of its terms (a nearly singular system has large multipliers).
bool solves(const dgematrix& MAT, const dcovector& RHS, const double* x) {
  for (long r = 0; r < MAT.m; ++r) {
    double s = 0, size = std::fabs(RHS(r));
    for (long c = 0; c < MAT.n; ++c) {
      s += MAT(r, c) * x[c];
      size += std::fabs(MAT(r, c) * x[c]);
    }
    if (!(std::fabs(s - RHS(r)) <= 1e-12 * size)) return false;
  }
  return true;
}

void layer(benchmark::State& state, dgematrix& MAT, dcovector& RHS) {
  dgematrix MATTemp(MAT.m, MAT.n);
  dcovector LHS_EOM(RHS.l);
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

// Arguments: coordinates n, constraints m.
void BM_LayerDgesv(benchmark::State& state) {
  dgematrix MAT;
  dcovector RHS;
  fill(state.range(0), state.range(1), MAT, RHS);
  layer(state, MAT, RHS);
}
BENCHMARK(BM_LayerDgesv)->Args({6, 3})->Args({6, 2})->Args({6, 1})->Args({12, 8})->Args({12, 5});

// The same systems with the masses coupled: the layer's LU path.
void BM_LayerDgesvCoupled(benchmark::State& state) {
  dgematrix MAT;
  dcovector RHS;
  fill(state.range(0), state.range(1), MAT, RHS);
  MAT(0, 1) = MAT(1, 0) = 0.01;
  layer(state, MAT, RHS);
}
BENCHMARK(BM_LayerDgesvCoupled)->Args({6, 3})->Args({12, 8});

// The same systems with the second constraint row at an angle of about 1e-4
// to the first.
void BM_LayerDgesvNearlyParallel(benchmark::State& state) {
  dgematrix MAT;
  dcovector RHS;
  const long n = state.range(0);
  fill(n, state.range(1), MAT, RHS);
  for (long c = 0; c < n; ++c) MAT(n + 1, c) = MAT(c, n + 1) = MAT(n, c) + 1e-4 * MAT(n + 1, c);
  layer(state, MAT, RHS);
}
BENCHMARK(BM_LayerDgesvNearlyParallel)->Args({6, 3})->Args({12, 8});

void BM_RawDgesv(benchmark::State& state) {
  dgematrix MAT;
  dcovector RHS;
  fill(state.range(0), state.range(1), MAT, RHS);
  const int n = static_cast<int>(MAT.n), nrhs = 1, lda = n;
  std::vector<double> a(MAT.data(), MAT.data() + n * n), b(RHS.data(), RHS.data() + n);
  std::vector<int> ipiv(n);
  int info = 0;
  dgesv_(&n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &lda, &info);
  if (info != 0 || !solves(MAT, RHS, b.data())) {
    state.SkipWithError("raw solve is wrong");
    return;
  }
  for (auto _ : state) {
    std::memcpy(a.data(), MAT.data(), sizeof(double) * n * n);
    std::memcpy(b.data(), RHS.data(), sizeof(double) * n);
    dgesv_(&n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &lda, &info);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RawDgesv)->Args({6, 3})->Args({6, 2})->Args({6, 1})->Args({12, 8})->Args({12, 5});

}  // namespace
