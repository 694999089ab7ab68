// pontrel: iterate the Poincare map of the compiled-in model a given number
// of times from the saved state and report in files_out/mon.log whether the
// section state has stopped changing.
//
//   pontrel <number of iterations>
//
// A count of 0 walks no step; the simulator still saves its state at exit.
#include "core/Hybrid.h"
#include "drivers/map_walk_main.h"

int main(int argc, char** argv) { return map_walk_main<Hybrid>(argc, argv); }
