// What a long run shows while it goes on: a progress line on standard error
// when that is a terminal, and the walk's trace in files_out/mon_walk.txt.
//
// The progress line is one line, rewritten in place with '\r':
//   walk: iteration 37/1000  distance 1.2345e-06  elapsed 12.4 s
// and ended with a line end when the run is over. Nothing is shown when
// standard error is a file or a pipe, so logs and test output stay clean.
//
// mon_walk.txt: a header line "# iteration time distance", then one row per
// map iteration: the iteration count (from 1), the simulation clock at its
// end and the largest absolute change of the section state over it, the same
// quantity the walk's verdict rests on. Numbers are written with 17
// significant digits, so that they read back exactly.
#ifndef PROGRESS_H
#define PROGRESS_H

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "core/run_status.h"

// One line on a terminal's standard error, rewritten per update.
class ProgressLine {
public:
    // label starts the line ("walk", "velkor sweep"), what names the unit
    // counted ("iteration", "pass"), total says how many there are.
    ProgressLine(const char* label, const char* what, unsigned long total)
        : label_(label), what_(what), total_(total), active_(isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()), last_shown_(start_)
    {
    }
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;


    // Unit k of total done; detail follows the count ("distance 1e-3").
    // A terminal is redrawn at most ten times a second; the last state is
    // always drawn by finish().
    void update(unsigned long k, const std::string& detail)
    {
        if (!active_) return;
        const auto now = std::chrono::steady_clock::now();
        pending_ = text(k, detail, now);
        if (shown_ == 0 || k == total_ || now - last_shown_ >= std::chrono::milliseconds(100)) {
            draw(pending_);
            last_shown_ = now;
            pending_.clear();
        }
    }

    // Draws what is pending and ends the line (once).
    void finish()
    {
        if (!active_ || finished_) return;
        finished_ = true;
        if (!pending_.empty()) draw(pending_);
        if (shown_ != 0) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    }

private:
    std::string text(unsigned long k, const std::string& detail,
                     std::chrono::steady_clock::time_point now) const
    {
        const double secs = std::chrono::duration<double>(now - start_).count();
        std::ostringstream s;
        s.setf(std::ios::fixed);
        s.precision(1);
        s << label_ << ": " << what_ << " " << k;
        if (total_ != 0) s << "/" << total_;
        if (!detail.empty()) s << "  " << detail;
        s << "  elapsed " << secs << " s";
        return s.str();
    }

    void draw(const std::string& line)
    {
        std::string padded = line;
        if (padded.size() < shown_) padded.append(shown_ - padded.size(), ' ');
        std::fprintf(stderr, "\r%s", padded.c_str());
        std::fflush(stderr);
        shown_ = line.size();
    }

    const char* label_;
    const char* what_;
    unsigned long total_;
    bool active_;
    bool finished_ = false;
    std::size_t shown_ = 0; // length of the line on the terminal, 0 before the first draw
    std::string pending_;
    std::chrono::steady_clock::time_point start_, last_shown_;
};

namespace progress_detail {

// The simulation clock of a system that has one (GetTime()), else not a number.
template <class System>
auto clock_of(System& sys, int) -> decltype(static_cast<double>(sys.GetTime()))
{
    return sys.GetTime();
}
template <class System>
double clock_of(System&, long)
{
    return std::numeric_limits<double>::quiet_NaN();
}

inline std::string distance_text(double d)
{
    std::ostringstream s;
    s.precision(4);
    s << std::scientific << "distance " << d;
    return s.str();
}

} // namespace progress_detail

// What the last walk of this process did, for the run's summary.
struct WalkRecord {
    unsigned requested = 0;  // iterations asked for
    unsigned done = 0;       // iterations made
    double last_distance = std::numeric_limits<double>::quiet_NaN();
    std::string verdict_line; // the walk's verdict as mon.log has it; empty before one

    static WalkRecord& last()
    {
        static WalkRecord r;
        return r;
    }
};

// The trace of one walk: files_out/mon_walk.txt and the progress line. Made
// at the start of the walk (the file is truncated then, also for a walk of
// no iterations) and told about every iteration.
class WalkTrace {
public:
    explicit WalkTrace(unsigned n) : progress_("walk", "iteration", n)
    {
        WalkRecord& r = WalkRecord::last();
        r = WalkRecord();
        r.requested = n;
        if (!files_.open(out_, "files_out/mon_walk.txt", "mon_walk.txt")) return;
        out_.precision(std::numeric_limits<double>::max_digits10);
        out_ << "# iteration time distance" << std::endl;
    }

    // Iteration k ended; sys gives the clock, distance is the largest
    // absolute change of the section state over the iteration.
    template <class System>
    void iteration(unsigned k, System& sys, double distance)
    {
        const double t = progress_detail::clock_of(sys, 0);
        WalkRecord& r = WalkRecord::last();
        r.done = k;
        r.last_distance = distance;
        if (out_.is_open()) out_ << k << " " << t << " " << distance << std::endl;
        progress_.update(k, progress_detail::distance_text(distance));
    }

    ~WalkTrace() { files_.close_all(); }

private:
    ProgressLine progress_;
    std::ofstream out_;
    run_status::output_files files_; // out_, checked at close
};

#endif // PROGRESS_H
