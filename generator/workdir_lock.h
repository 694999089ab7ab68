// One model program at a time in a working directory: the first holds an exclusive flock on
// the directory itself until it exits; a second one started there says so and waits. Two
// programs writing cfiles/ and the logs at once would otherwise splice their files. Locking
// the directory rather than a file in it leaves nothing behind.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace generator_detail {

// Takes the lock once per process; later calls return at once. A file system without locks
// gets a warning and the run goes on unlocked.
inline void lock_working_directory()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "warning: cannot lock the working directory: " << std::strerror(errno)
                  << std::endl;
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return; // held until the process exits
    if (errno == EWOULDBLOCK) {
        std::cerr << "another model program is running in this working directory; waiting for "
                     "it to finish"
                  << std::endl;
        int r;
        while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r == 0)
            return;
    }
    std::cerr << "warning: cannot lock the working directory: " << std::strerror(errno)
              << std::endl;
    close(fd);
}

} // namespace generator_detail
