// A group of file changes that a kill at any system call leaves all done or all undone, as
// databases do it. The caller writes the new files beside their targets and forces them to
// the disk; commit() then keeps a second name for every file it will replace or remove,
// writes a record of the changes (to record + ".tmp", forced to the disk, renamed to record:
// from here the commit is decided), renames the new files into place and removes the files
// to remove, forces the directories to the disk, and removes the kept names and the record.
// A process killed on the way leaves the record; the next one to touch the files calls
// recover_commit() first, which finishes the changes (or, when the record says the commit
// was being undone, puts every old file back) and removes the record. Without a record
// nothing was changed and the caller's new files are only left-overs.
#ifndef PLATFORM_COMMIT_H
#define PLATFORM_COMMIT_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/durable_file.h"

namespace platform {

// One change: staged renamed onto target, or (staged empty) target removed; backup is where
// the old target is kept while the commit runs (empty once it is known that there is none).
struct file_change {
    std::string staged, target, backup;
};

namespace commit_detail {

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline void unlink_if_there(const std::string& path)
{
    if (!path.empty()) ::unlink(path.c_str());
}

// The record: the direction ("forward" or "back"), then staged, target and backup of every
// change, then "end"; each field ends with a NUL, which no path holds.
inline std::string record_text(bool forward, const std::vector<file_change>& changes)
{
    std::string text = std::string(forward ? "forward" : "back") + '\0';
    for (const file_change& c : changes) text += c.staged + '\0' + c.target + '\0' + c.backup + '\0';
    return text + "end" + '\0';
}

inline bool parse_record(const std::string& text, bool& forward, std::vector<file_change>& changes)
{
    std::vector<std::string> fields;
    std::string::size_type at = 0;
    for (std::string::size_type nul; (nul = text.find('\0', at)) != std::string::npos; at = nul + 1)
        fields.push_back(text.substr(at, nul - at));
    if (at != text.size() || fields.size() < 2 || fields.back() != "end" || (fields.size() - 2) % 3 != 0)
        return false;
    if (fields[0] != "forward" && fields[0] != "back") return false;
    forward = fields[0] == "forward";
    for (std::size_t k = 1; k + 1 < fields.size(); k += 3)
        changes.push_back({fields[k], fields[k + 1], fields[k + 2]});
    return true;
}

// Writes text to path + ".tmp", forces it to the disk and renames it to path.
inline bool write_durably(const std::string& path, const std::string& text, fault& f)
{
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return f.set("create", tmp, errno);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
            ok = f.set("write", tmp, errno);
        else
            done += std::size_t(w);
    }
    if (ok && !sync_descriptor(fd)) ok = f.set("sync", tmp, errno);
    if (::close(fd) != 0 && ok) ok = f.set("write", tmp, errno);
    if (ok) ok = replace_file(tmp, path, f);
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

inline void sync_directories(const std::vector<file_change>& changes)
{
    std::set<std::string> dirs;
    for (const file_change& c : changes) dirs.insert(directory_of(c.target));
    for (const std::string& d : dirs) sync_directory(d);
}

// The changes done: every staged file still there renamed onto its target, every file to
// remove removed; false with f at the first that fails.
inline bool roll_forward(const std::vector<file_change>& changes, fault& f)
{
    for (const file_change& c : changes) {
        if (c.staged.empty()) {
            if (::unlink(c.target.c_str()) != 0 && errno != ENOENT) return f.set("remove", c.target, errno);
        } else if (exists(c.staged) && std::rename(c.staged.c_str(), c.target.c_str()) != 0) {
            f.set("rename", c.staged, errno);
            f.to = c.target;
            return false;
        }
    }
    sync_directories(changes);
    return true;
}

// The changes undone, newest first: every kept old file back at its target, every new file
// whose target had none removed, the staged files that were not moved removed.
inline bool roll_back(const std::vector<file_change>& changes, fault& f)
{
    bool ok = true;
    for (auto c = changes.rbegin(); c != changes.rend(); ++c) {
        // a change not made yet: its staged file is still there, or its target to remove
        const bool made = c->staged.empty() ? !exists(c->target) : !exists(c->staged);
        if (made && !c->backup.empty()) {
            if (exists(c->backup) && std::rename(c->backup.c_str(), c->target.c_str()) != 0)
                ok = f.set("restore", c->target, errno);
        } else if (made && !c->staged.empty()) {
            if (::unlink(c->target.c_str()) != 0 && errno != ENOENT) ok = f.set("restore", c->target, errno);
        }
        unlink_if_there(c->staged);
    }
    sync_directories(changes);
    return ok;
}

// After either direction: the kept names go, then the record.
inline void finish(const std::string& record, const std::vector<file_change>& changes)
{
    for (const file_change& c : changes) unlink_if_there(c.backup);
    ::unlink(record.c_str());
    sync_directory_of(record);
}

} // namespace commit_detail

class file_commit {
public:
    explicit file_commit(std::string record) : record_(std::move(record)) {}

    // staged is to replace target; the old target, if any, is kept at backup meanwhile.
    void replace(const std::string& staged, const std::string& target, const std::string& backup)
    {
        changes_.push_back({staged, target, backup});
    }
    // target is to go; it is kept at backup meanwhile.
    void remove(const std::string& target, const std::string& backup) { changes_.push_back({"", target, backup}); }

    // Makes every change, or none: false with f naming the step that failed. undone then
    // tells whether every old file is back; when not, the record is left for recover_commit
    // of the next run, and the kept files are where the record says.
    bool commit(fault& f, bool& undone)
    {
        using namespace commit_detail;
        undone = true;
        for (file_change& c : changes_) {
            bool kept = false;
            if (!keep_copy(c.target, c.backup, kept, f)) {
                f.action = "keep";
                f.path = c.target;
                return drop_kept();
            }
            if (!kept) c.backup.clear();
        }
        std::set<std::string> dirs; // the new names of the staged and kept files
        for (const file_change& c : changes_)
            for (const std::string* p : {&c.staged, &c.backup})
                if (!p->empty()) dirs.insert(directory_of(*p));
        for (const std::string& d : dirs) sync_directory(d);
        if (!write_durably(record_, record_text(true, changes_), f)) return drop_kept();
        if (!roll_forward(changes_, f)) {
            fault unused;
            if (!write_durably(record_, record_text(false, changes_), unused) || !roll_back(changes_, unused)) {
                undone = false;
                return false;
            }
            finish(record_, changes_);
            return false;
        }
        finish(record_, changes_);
        return true;
    }

private:
    // Before the record: nothing changed yet but the kept names, which go again.
    bool drop_kept()
    {
        for (const file_change& c : changes_) commit_detail::unlink_if_there(c.backup);
        return false;
    }

    std::string record_;
    std::vector<file_change> changes_;
};

enum class recovery {
    none,      // no record: no commit was left unfinished
    completed, // the record's changes were finished
    undone,    // the record's changes were undone
    failed,    // a change could not be finished (f says which); the record stays
};

// Finishes the commit left unfinished at record, in the direction its record says; the
// left-over record + ".tmp" of a commit that was never decided goes too. The targets of the
// record are in recorded when it names any.
inline recovery recover_commit(const std::string& record, fault& f, std::vector<std::string>* recorded = nullptr)
{
    using namespace commit_detail;
    ::unlink((record + ".tmp").c_str());
    int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return recovery::none;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    bool forward = false;
    std::vector<file_change> changes;
    if (!parse_record(text, forward, changes)) {
        // written in full before it was renamed into place: a damaged record changed nothing
        ::unlink(record.c_str());
        return recovery::none;
    }
    if (recorded)
        for (const file_change& c : changes) recorded->push_back(c.target);
    if (!(forward ? roll_forward(changes, f) : roll_back(changes, f))) return recovery::failed;
    finish(record, changes);
    return forward ? recovery::completed : recovery::undone;
}

} // namespace platform

#endif // PLATFORM_COMMIT_H
