// velkor_quastel: velkor's fixed-point analysis (Newton search, finite-
// difference Jacobian, eigenvalues and singular values) on quastel's
// rolling-contact model, through the map iteration with restore of
// quastel_map.h.
//
//   velkor_quastel [perturbation size [final size step count]]
#include "quastel_map.h"
#include "drivers/velkor_main.h"

int main(int argc, char** argv) { return velkor_main<QuastelMapSystem>(argc, argv); }
