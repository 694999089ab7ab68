// The outcome of one tool run (velkor, pontrel, quastel): the outputs that
// could not be opened or fully written, and whether the analysis failed.
// The run goes on after a failed open; at its end finish() names every lost
// output on standard error and gives the exit status:
//
//   0  the analysis ran ("converged", "reached max steps", a fixed point)
//   1  usage banner or refused input (set by the callers, not here)
//   2  the analysis failed: a map iteration failed, no fixed point found
//   3  an output was lost (a file not opened or not fully written, or the
//      state not saved), whatever the analysis found
#ifndef RUN_STATUS_H
#define RUN_STATUS_H

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace run_status {

enum : int { ok = 0, refused = 1, analysis_failed = 2, output_lost = 3 };

namespace detail {

struct record {
    std::vector<std::pair<std::string, std::string>> lost; // output, why
    bool failed = false;
};

inline record& the_record()
{
    static record r;
    return r;
}

} // namespace detail

// output (a file name, or names joined by " and ") was not written; a later
// report of the same output replaces the reason.
inline void lost(const std::string& output, const std::string& why)
{
    for (auto& entry : detail::the_record().lost) {
        if (entry.first == output) {
            entry.second = why;
            return;
        }
    }
    detail::the_record().lost.emplace_back(output, why);
}

// output was written after all (a later save of the same files).
inline void written(const std::string& output)
{
    auto& all = detail::the_record().lost;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->first == output) {
            all.erase(it);
            return;
        }
    }
}

// The analysis failed: the exit status is 2 unless an output was lost.
inline void fail() { detail::the_record().failed = true; }

inline bool any_lost() { return !detail::the_record().lost.empty(); }

// Names each lost output on err, one line each, and returns the exit status.
// Standard output counts as an output.
inline int finish(std::ostream& err = std::cerr)
{
    std::cout.flush();
    if (std::cout.fail()) lost("standard output", "a write failed");
    for (const auto& entry : detail::the_record().lost)
        err << "not written: " << entry.first << ": " << entry.second << std::endl;
    if (any_lost()) return output_lost;
    return detail::the_record().failed ? analysis_failed : ok;
}

// The output files of one owner (the simulator, the monitor, a driver),
// opened through it and checked when closed.
class output_files {
public:
    // Opens path for writing, truncated. When that fails, writes
    // "couldn't open " and shown as a line to standard error, records the
    // loss and returns false; the owner goes on, and writes to the stream are
    // lost.
    bool open(std::ofstream& stream, const std::string& path, const std::string& shown)
    {
        files_.emplace_back(&stream, path);
        errno = 0;
        stream.open(path.c_str(), std::ios::out | std::ios::trunc);
        if (!stream.fail()) return true;
        const int e = errno;
        std::cerr << "couldn't open " << shown << std::endl;
        lost(path, std::string("couldn't open it: ") + std::strerror(e));
        return false;
    }

    // Closes every stream opened here; one whose writes or final flush
    // failed is recorded as not fully written.
    void close_all()
    {
        for (auto& f : files_) {
            std::ofstream& s = *f.first;
            if (!s.is_open()) continue; // not opened, or its failed open is on record
            const bool failed_before = s.fail();
            errno = 0;
            s.close();
            const int e = errno;
            if (failed_before)
                lost(f.second, "not fully written: a write failed");
            else if (s.fail())
                lost(f.second, std::string("not fully written: ") +
                                   (e != 0 ? std::strerror(e) : "the final write failed"));
        }
        files_.clear();
    }

private:
    std::vector<std::pair<std::ofstream*, std::string>> files_;
};

} // namespace run_status

#endif // RUN_STATUS_H
