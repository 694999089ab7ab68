// velkor: fixed point of the Poincare map of the compiled-in model, and the
// eigenvalues, eigenvectors, singular values and right singular vectors of
// the map's finite-difference Jacobian there.
//
//   velkor [perturbation size [final size step count]]
//
// The driver is velkor_main.h; velkor_<program> is this file built on a
// generated model.
#include "core/Hybrid.h"
#include "drivers/velkor_main.h"

int main(int argc, char** argv) { return velkor_main<Hybrid>(argc, argv); }
