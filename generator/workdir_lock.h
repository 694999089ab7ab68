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

// An exclusive flock on directory dir, held while the returned descriptor is open; -1 (errno
// set) when it cannot be had. When another process holds it, wait_message (if any) goes to
// standard error before the wait.
inline int lock_directory(const char* dir, const char* wait_message)
{
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    if (errno == EWOULDBLOCK) {
        if (wait_message)
            std::cerr << wait_message << std::endl;
        int r;
        while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r == 0)
            return fd;
    }
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
}

// Takes the working directory's lock once per process, held until it exits; later calls
// return at once. A file system without locks gets a warning and the run goes on unlocked.
inline void lock_working_directory()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (lock_directory(".", "another model program is running in this working directory; "
                            "waiting for it to finish") < 0)
        std::cerr << "warning: cannot lock the working directory: " << std::strerror(errno)
                  << std::endl;
}

} // namespace generator_detail
