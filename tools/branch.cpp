// branch: follow the fixed point of the Poincare map of the compiled-in model
// through a parameter, with its multipliers and the crossings of the unit
// circle (fold, flip, torus).
//
//   branch NAME FROM TO STEPS [TOL]
#include "core/Hybrid.h"
#include "drivers/branch_main.h"

int main(int argc, char** argv) { return branch_main<Hybrid>(argc, argv); }
