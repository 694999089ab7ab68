// An exclusive lock on a directory, held while a descriptor of the directory itself is open:
// nothing is created in the directory, so a killed holder leaves nothing behind, and the
// kernel lets the lock go with the process.
#ifndef PLATFORM_DIRECTORY_LOCK_H
#define PLATFORM_DIRECTORY_LOCK_H

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

namespace platform {

// An exclusive flock on directory dir, held while the returned descriptor is open; -1 (errno
// set) when it cannot be had. When another process holds it, wait_message (if any) goes to
// standard error before the wait.
inline int lock_directory(const char* dir, const char* wait_message)
{
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EWOULDBLOCK) {
        if (wait_message) std::cerr << wait_message << std::endl;
        int r;
        while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r == 0) return fd;
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
}

// Holds the lock of a directory while it lives (none when it could not be had).
class directory_lock {
public:
    explicit directory_lock(const std::string& dir, const char* wait_message = nullptr)
        : fd_(lock_directory(dir.c_str(), wait_message))
    {
    }
    ~directory_lock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    directory_lock(const directory_lock&) = delete;
    directory_lock& operator=(const directory_lock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace platform

#endif // PLATFORM_DIRECTORY_LOCK_H
