// Switch for the periodic frame records of a simulator (files_out/hyb_states.txt).
// A simulator built with frame output writes them unless the run asked for
// none (the map-walk tools' --no-frames). A frame not wanted is still formed,
// into a stream that keeps nothing: model values of a record may depend on
// the records formed before it (an energy change since the last record), so
// every other record, log line and file stays as it would be with frames.
#ifndef FRAME_RECORDS_H
#define FRAME_RECORDS_H

#include <ostream>

// True when this process writes no frame records.
inline bool& frame_records_off()
{
    static bool off = false;
    return off;
}

// True when this process writes no copies of its start state (the .last
// pair in files_init/): branch, which leaves files_init/ as it was.
inline bool& start_copies_off()
{
    static bool off = false;
    return off;
}

// A stream without a buffer: insertions are evaluated and dropped.
inline std::ostream& frame_sink()
{
    static std::ostream sink(nullptr);
    return sink;
}

#endif // FRAME_RECORDS_H
