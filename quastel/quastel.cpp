// quastel: walk the return map of the rolling-contact model (a wheel with a
// seat, see Hybrid_quastel.h) a given number of revolutions from the saved
// state, and report in files_out/mon.log whether the map state has stopped
// changing. The command line and its banner are pontrel's.
//
//   quastel <number of iterations>
//
// A count of 0 walks no step; the simulator still saves its state at exit.
#include "Hybrid_quastel.h"
#include "Monitor.h"
#include "map_walk_args.h"

int main(int argc, char** argv) {
  unsigned n = 0;
  if (argc < 2 || !parse_count(argv[1], n)) {
    map_walk_usage();
    return 1;
  }
  Hybrid sys;
  PSMonitor<Hybrid> mon(sys);
  mon.WalkToFixedPoint(n, 1e-12);
  return 0;  // monitor, then simulator (final state saved)
}
