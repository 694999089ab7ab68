// quastel: walk the return map of the rolling-contact model (a wheel with a
// seat, see Hybrid_quastel.h) a given number of revolutions from the saved
// state, and report in files_out/mon.log whether the map state has stopped
// changing. The command line and its banner are pontrel's.
//
//   quastel <number of iterations>
//
// A count of 0 walks no step; the simulator still saves its state at exit.
#include "Hybrid_quastel.h"
#include "drivers/map_walk_main.h"

int main(int argc, char** argv) { return map_walk_main<Hybrid>(argc, argv); }
