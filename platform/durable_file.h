// Files that survive a crash: copies forced to the disk, a second name kept for a file about
// to be replaced, renames whose directory entry is forced to the disk too. The installer of
// the model programs and the simulators' saved state both build on these; nothing here
// knows either of them.
#ifndef PLATFORM_DURABLE_FILE_H
#define PLATFORM_DURABLE_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

inline std::string error_text(int e) { return e != 0 ? std::strerror(e) : "unknown error"; }

// A failed step: what was done to which path, and the errno it failed with.
struct fault {
    std::string action; // "read", "create", "write", "set the mode of", "sync", "keep", "rename", ...
    std::string path;
    int err = 0;

    bool set(const std::string& what, const std::string& where, int e)
    {
        action = what;
        path = where;
        err = e;
        return false;
    }
    // "cannot <action> <path>: <reason>"
    std::string text() const { return "cannot " + action + " " + path + ": " + error_text(err); }
};

// The directory that holds path ("." for a bare name).
inline std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Forces the data of an open descriptor to the disk.
inline bool sync_descriptor(int fd) { return ::fsync(fd) == 0; }

// Forces the data of path to the disk.
inline bool sync_file(const std::string& path, fault& f)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return f.set("sync", path, errno);
    const bool done = sync_descriptor(fd);
    const int e = errno;
    ::close(fd);
    return done || f.set("sync", path, e);
}

// Forces the entries of directory dir (new names, renames, removals) to the disk; file
// systems that cannot sync a directory are let be.
inline void sync_directory(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

inline void sync_directory_of(const std::string& path) { sync_directory(directory_of(path)); }

// Copies the bytes of from into the new file to (which must not exist) with mode, and the
// access and modification times of times when given; forced to the disk when sync. A copy
// that fails part way is removed.
inline bool copy_file(const std::string& from, const std::string& to, mode_t mode, const struct stat* times,
                      bool sync, fault& f)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return f.set("read", from, errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        f.set("create", to, errno);
        ::close(in);
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = f.set("read", from, errno);
        if (n <= 0) break;
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                ok = f.set("write", to, errno);
            else
                done += w;
        }
        if (!ok) break;
    }
    if (ok && ::fchmod(out, mode) != 0) ok = f.set("set the mode of", to, errno);
    if (ok && times) {
        const struct timespec t[2] = {times->st_atim, times->st_mtim};
        ::futimens(out, t);
    }
    if (ok && sync && !sync_descriptor(out)) ok = f.set("sync", to, errno);
    if (::close(out) != 0 && ok) ok = f.set("write", to, errno);
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// Keeps the current content of file under backup (which must not exist): a second name for
// it, or a copy (mode and times kept) where no hard link can be made (a file system without
// them, the kernel's protection of links to other users' files). kept is false when file
// does not exist. False when it exists and cannot be kept.
inline bool keep_copy(const std::string& file, const std::string& backup, bool& kept, fault& f)
{
    kept = false;
    if (::link(file.c_str(), backup.c_str()) == 0) {
        kept = true;
        return true;
    }
    if (errno == ENOENT) return true;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return f.set("keep", file, errno);
    if (!S_ISREG(st.st_mode)) return f.set("keep", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (!copy_file(file, backup, st.st_mode & 07777, &st, false, f)) return false;
    kept = true;
    return true;
}

// Renames from to to, then forces the directory entry to the disk.
inline bool replace_file(const std::string& from, const std::string& to, fault& f)
{
    if (std::rename(from.c_str(), to.c_str()) != 0) return f.set("rename", from, errno);
    sync_directory_of(to);
    return true;
}

} // namespace platform

#endif // PLATFORM_DURABLE_FILE_H
