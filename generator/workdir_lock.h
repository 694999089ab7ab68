// One model program at a time in a working directory: the first holds an exclusive flock on
// the directory itself until it exits; a second one started there says so and waits. Two
// programs writing cfiles/ and the logs at once would otherwise splice their files. Locking
// the directory rather than a file in it leaves nothing behind.
#pragma once

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/directory_lock.h"

namespace generator_detail {

// Takes the working directory's lock once per process, held until it exits; later calls
// return at once. A file system without locks gets a warning and the run goes on unlocked.
inline void lock_working_directory()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (platform::lock_directory(".", "another model program is running in this working directory; "
                                      "waiting for it to finish") < 0)
        std::cerr << "warning: cannot lock the working directory: " << std::strerror(errno)
                  << std::endl;
}

} // namespace generator_detail
