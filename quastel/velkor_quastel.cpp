// velkor_quastel: velkor's fixed-point analysis (Newton search, finite-
// difference Jacobian, eigenvalues and singular values) on quastel's
// rolling-contact model. velkor's driver is compiled here with quastel's
// simulator, through the map iteration with restore of quastel_map.h, in
// place of the planar one; the planar header is then skipped.
//
//   velkor_quastel [perturbation size [final size step count]]
#include "quastel_map.h"
#define HYBRID_H
#define Hybrid QuastelMapSystem
#include "velkor.cpp"
