// branch_quastel: branch on quastel's rolling-contact model.
//
//   branch_quastel NAME FROM TO STEPS [TOL]
#include "drivers/branch_main.h"
#include "quastel_map.h"

int main(int argc, char** argv) { return branch_main<QuastelMapSystem>(argc, argv); }
