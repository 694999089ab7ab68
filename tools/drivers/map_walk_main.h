// The whole of a map-walk tool's main (pontrel, quastel): the count of map
// iterations from the command line, then a walk from the simulator's saved
// state towards a fixed point, with the verdict in files_out/mon.log.
//
//   pontrel <number of iterations>
//
// A missing or bad count, or an argument after it, gives the usage banner and
// status 1 before anything is constructed, a bad count or an extra argument
// also a line on standard error that names it. Otherwise the
// status is that of run_status.h: 0 after the verdicts "converged" and
// "reached max steps", 2 after "map iteration failed", 3 when an output was
// lost (named on standard error). The monitor is destroyed before the
// simulator, whose destructor saves the final state.
#ifndef MAP_WALK_MAIN_H
#define MAP_WALK_MAIN_H

#include "analysis/Monitor.h"
#include "core/frame_records.h"
#include "map_walk_args.h"
#include "core/run_status.h"
#include "run_summary.h"
#include "tool_help.h"

// The tool's name in its help and summary; the build names quastel and the
// pontrel_<model> tools.
#ifndef MAP_WALK_TOOL
#define MAP_WALK_TOOL "pontrel"
#endif

template <class System>
int map_walk_main(int argc, char** argv)
{
    MapWalkOptions options = map_walk_options(argc, argv); // -h, --help, --no-frames
    if (options.help) {
        map_walk_help(std::cout, MAP_WALK_TOOL);
        return 0;
    }
    frame_records_off() = options.no_frames;
    argc = options.argc();
    argv = options.argv();
    unsigned n = 0;
    if (argc != 2 || !parse_count(argv[1], n)) {
        map_walk_usage();
        if (argc > 2)
            std::cerr << map_walk_extra_refusal(argv[0], argv[2]) << std::endl;
        else if (argc == 2)
            std::cerr << map_walk_refusal(argv[0], argv[1]) << std::endl;
        return run_status::refused;
    }
    {
        System sys;
        PSMonitor<System> mon(sys);
        mon.WalkToFixedPoint(n, 1e-12);
        walk_summary(std::cerr, MAP_WALK_TOOL, sys, 1e-12);
    }
    return run_status::finish();
}

#endif // MAP_WALK_MAIN_H
