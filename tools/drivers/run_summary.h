// The short summary a tool writes to standard error when it ends: the
// verdict and why, the map state by coordinate name, velkor's multipliers
// sorted by modulus, and the files written. Standard output is left to the
// tool's own report.
//
// Coordinate names are the entry names of the simulator's VariablesKeyFile
// (files_init/vars.init), picked by its MapIndex; an entry without a name is
// shown as "Variables(i)".
#ifndef RUN_SUMMARY_H
#define RUN_SUMMARY_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"
#include "core/init_entries.h"
#include "analysis/progress.h"

namespace run_summary_detail {

inline bool file_size(const std::string& path, long long& size)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    size = static_cast<long long>(st.st_size);
    return true;
}

inline std::string number(double v, int digits = 10)
{
    std::ostringstream s;
    s.precision(digits);
    s << v;
    return s.str();
}

} // namespace run_summary_detail

// Name of every map-state entry of sys, in map order.
template <class System>
std::vector<std::string> map_coordinate_names(System& sys)
{
    std::vector<std::string> names;
    read_init_names(sys.VariablesKeyFile, names);
    std::vector<std::string> out;
    for (long j = 0; j < sys.MapIndex.l; ++j) {
        const double x = sys.MapIndex(j);
        const long i = std::isfinite(x) ? static_cast<long>(x) : -1;
        if (i >= 0 && i < static_cast<long>(names.size()) && !names[i].empty())
            out.push_back(names[i]);
        else
            out.push_back("Variables(" + std::to_string(i) + ")");
    }
    return out;
}

// "  <label>:" and one line "    name = value" per map-state entry.
template <class System>
void print_map_state(std::ostream& out, System& sys, const std::string& label)
{
    const std::vector<std::string> names = map_coordinate_names(sys);
    const dcovector x = sys.GetMapState();
    size_t width = 0;
    for (const std::string& n : names) width = std::max(width, n.size());
    out << "  " << label << ":\n";
    for (long j = 0; j < x.l && j < static_cast<long>(names.size()); ++j)
        out << "    " << names[j] << std::string(width - names[j].size(), ' ') << " = "
            << run_summary_detail::number(x(j), 16) << "\n";
}

// "  files written: files_out/a, b, ...; files_init/c" for the files of the
// list that exist and are not empty, "  left empty: ..." for those that are,
// then the saved state that the simulator is to write at exit (the summary
// comes first; a failed save says "state not saved" after it).
inline void print_files_written(std::ostream& out, const std::vector<std::string>& files)
{
    std::string written, empty, written_dir, empty_dir;
    for (const std::string& f : files) {
        long long size = 0;
        if (!run_summary_detail::file_size(f, size)) continue;
        const size_t slash = f.find('/');
        const std::string dir = f.substr(0, slash + 1), name = f.substr(slash + 1);
        std::string& list = size == 0 ? empty : written;
        std::string& last_dir = size == 0 ? empty_dir : written_dir;
        if (dir != last_dir) {
            list += (list.empty() ? " " : "; ") + dir + name;
            last_dir = dir;
        } else {
            list += ", " + name;
        }
    }
    out << "  files written:" << (written.empty() ? " none" : written) << "\n";
    if (!empty.empty()) out << "  left empty:" << empty << "\n";
    out << "  to be saved at exit: files_init/Hyb_Variables.init, Hyb_Parameters.init\n";
}

inline std::vector<std::string> simulator_and_monitor_files()
{
    return {"files_out/hyb.log",          "files_out/hyb_states.txt",
            "files_out/hyb_preimpacts.txt", "files_out/hyb_postimpacts.txt",
            "files_out/hyb_guardroots.txt", "files_out/hyb_maps.txt",
            "files_out/hyb_errors.txt",   "files_out/mon.log",
            "files_out/mon_eigvals.txt",  "files_out/mon_eigvects.txt",
            "files_out/mon_singvals.txt", "files_out/mon_eigvals_mag.txt",
            "files_out/mon_roots.txt"};
}

// Summary of the last map walk, run with tolerance tol. The verdict is the
// walk's own mon.log line, kept in its record with the counts.
template <class System>
void walk_summary(std::ostream& out, const std::string& tool, System& sys, double tol)
{
    const WalkRecord& r = WalkRecord::last();
    const std::string& line = r.verdict_line;
    const std::string dist = run_summary_detail::number(r.last_distance, 6);
    const std::string tol_text = run_summary_detail::number(tol, 6);
    std::string verdict, reason;
    bool fixed = false;
    if (r.requested == 0) {
        verdict = "no iterations";
        reason = "the count is 0: nothing was walked";
    } else if (line.compare(0, 29, "WalkToFixedPoint: converged w") == 0) {
        verdict = "converged";
        reason = "the last of " + std::to_string(r.done) +
                 " iterations changed the map state by " + dist +
                 " (largest entry), at most the tolerance " + tol_text;
        fixed = true;
    } else if (line.compare(0, 38, "WalkToFixedPoint: reached max steps be") == 0) {
        verdict = "not converged";
        reason = "after " + std::to_string(r.done) +
                 " iterations the last one still changed the map state by " + dist +
                 " (largest entry), more than the tolerance " + tol_text;
    } else if (line.compare(0, 38, "WalkToFixedPoint: map iteration failed") == 0) {
        verdict = "failed";
        reason = "iteration " + std::to_string(r.done) + " of " + std::to_string(r.requested) +
                 " did not end at the section (see files_out/hyb.log); the walk stopped there";
    } else {
        verdict = "unknown";
        reason = "the walk gave no verdict";
    }
    out << tool << " summary:\n"
        << "  verdict: " << verdict << "\n"
        << "  reason:  " << reason << "\n";
    if (!line.empty()) out << "  mon.log: " << line << "\n";
    print_map_state(out, sys, fixed ? "fixed point (map state)" : "map state reached");
    std::vector<std::string> files = simulator_and_monitor_files();
    files.push_back("files_out/mon_walk.txt");
    files.push_back("files_init/Hyb_Variables.last");
    files.push_back("files_init/Hyb_Parameters.last");
    print_files_written(out, files);
    out.flush();
}

// How many passes velkor makes from size down to final_size by factor: its products replayed (0 when
// that takes more than a million passes).
inline unsigned long velkor_passes(double size, double final_size, double factor, bool shrinking)
{
    unsigned long passes = 1;
    for (size *= factor; shrinking && size > final_size; size *= factor)
        if (++passes > 1000000) return 0;
    return passes;
}

// velkor's passes: the progress line of a sweep and the summary of the last pass.
class VelkorRun {
public:
    // passes: how many passes the run will make (0 when not known).
    VelkorRun(unsigned long passes, bool sweep) : progress_("velkor sweep", "pass", passes), sweep_(sweep) {}

    void pass(bool root_failed, double size, const zcovector& lambda)
    {
        ++passes_;
        root_failed_ = root_failed;
        size_ = size;
        lambda_ = lambda;
        if (sweep_)
            progress_.update(passes_, "size " + run_summary_detail::number(size, 6) +
                                          (root_failed ? "  no fixed point" : "  fixed point found"));
    }

    template <class System>
    void summary(std::ostream& out, System& sys)
    {
        progress_.finish();
        std::vector<std::pair<double, std::complex<double>>> m;
        for (long j = 0; j < lambda_.l; ++j) m.push_back({std::abs(lambda_(j)), lambda_(j)});
        std::stable_sort(m.begin(), m.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        long outside = 0, inside = 0, notnum = 0;
        for (const auto& e : m) {
            if (e.first < 1.0) ++inside;
            else if (e.first > 1.0) ++outside;
            else if (std::isnan(e.first)) ++notnum;
        }
        const long n = static_cast<long>(m.size());
        std::string verdict;
        if (root_failed_)
            verdict = "no fixed point found";
        else if (notnum != 0)
            verdict = "fixed point found; stability unknown (a multiplier is not a number)";
        else if (inside == n)
            verdict = "fixed point found; stable (all " + std::to_string(n) +
                      " multipliers inside the unit circle)";
        else if (outside != 0)
            verdict = "fixed point found; unstable (" + std::to_string(outside) + " of " +
                      std::to_string(n) + " multipliers outside the unit circle)";
        else
            verdict = "fixed point found; not asymptotically stable (a multiplier on the unit circle)";
        out << "velkor summary";
        if (sweep_) out << " (last of " << passes_ << " passes)";
        out << ":\n"
            << "  verdict: " << verdict << "\n"
            << "  reason:  "
            << (root_failed_ ? "Newton's search did not converge (files_out/mon.log: FindRoot "
                               "failed); the Jacobian below is that of the start state"
                             : "Newton's search converged (files_out/mon.log: FindRoot: status 0)")
            << "\n";
        print_map_state(out, sys, root_failed_ ? "start state (map state)" : "fixed point (map state)");
        out << "  multipliers (eigenvalues of the map's Jacobian, perturbation size "
            << run_summary_detail::number(size_, 6) << "), largest modulus first:\n";
        for (const auto& e : m) {
            const char* kind = e.first < 1.0   ? "stable"
                               : e.first > 1.0 ? "unstable"
                                               : (std::isnan(e.first) ? "not a number" : "on the unit circle");
            out << "    |m| = " << run_summary_detail::number(e.first, 8) << "  m = "
                << run_summary_detail::number(e.second.real(), 8)
                << (e.second.imag() < 0 ? " - " : " + ")
                << run_summary_detail::number(std::fabs(e.second.imag()), 8) << "i  " << kind
                << "\n";
        }
        std::vector<std::string> files = simulator_and_monitor_files();
        if (!sweep_) {
            files.push_back("files_out/velkor_singvect.txt");
            files.push_back("files_out/velkor_eigvect.txt");
            files.push_back("files_out/velkor_eigvectgraphs.tex");
        }
        files.push_back("files_init/Hyb_Variables.last");
        files.push_back("files_init/Hyb_Parameters.last");
        print_files_written(out, files);
        out.flush();
    }

private:
    ProgressLine progress_;
    bool sweep_;
    unsigned long passes_ = 0;
    bool root_failed_ = true;
    double size_ = 0.0;
    zcovector lambda_;
};

#endif // RUN_SUMMARY_H
