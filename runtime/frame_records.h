// Switch for the periodic frame records of a simulator (files_out/hyb_states.txt).
// A simulator built with frame output writes them unless the run asked for
// none (the map-walk tools' --no-frames); every other record, log line and
// file is written as usual.
#ifndef FRAME_RECORDS_H
#define FRAME_RECORDS_H

// True when this process writes no frame records.
inline bool& frame_records_off()
{
    static bool off = false;
    return off;
}

#endif // FRAME_RECORDS_H
