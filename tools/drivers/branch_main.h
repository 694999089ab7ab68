// The whole of a branch tool's main (branch, branch_tolbinN, branch_quastel):
// follow the fixed point of the compiled-in model's Poincare map while one
// parameter steps from FROM to TO, and report the multipliers and the
// crossings of the unit circle.
//
//   branch NAME FROM TO STEPS [TOL]
//
// NAME is a parameter as files_init/pars.init names it; TOL is the width in
// the parameter to which a crossing is located (default a thousandth of the
// step). Outputs in files_out/: branch.tsv (one row per search),
// branch_events.tsv (one row per crossing), branch.png (gnuplot), branch.log
// (the searches' lines). files_init/ is read as the other tools read it
// (the saved state first) and left as it was: the simulator's final state
// goes to files_out/branch_Hyb_Variables.init and branch_Hyb_Parameters.init.
//
// Exit status (run_status.h): 0 when the branch reached TO, 1 for a bad
// command line or refused input, 2 when it ended early, 3 when an output was
// lost (an output file not opened or not fully written, or the final state
// not saved), each lost output named on standard error at the end.
#ifndef BRANCH_MAIN_H
#define BRANCH_MAIN_H

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/branch.h"
#include "core/init_files.h"
#include "map_walk_args.h"
#include "core/run_status.h"
#include "run_summary.h"

namespace branch_main_detail {

inline void usage()
{
    std::cout << "usage: branch NAME FROM TO STEPS [TOL]\n"
              << "  follow the fixed point of the map while parameter NAME (as files_init/pars.init\n"
              << "  names it) goes from FROM to TO in STEPS steps; crossings of the unit circle are\n"
              << "  located to TOL in the parameter (default: a thousandth of the step)\n";
}

// A finite number and nothing else (blanks around it allowed).
inline bool parse_number(const char* text, double& v)
{
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text, &end);
    if (end == text || errno == ERANGE || !std::isfinite(d)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    v = d;
    return true;
}

// The model's check of a parameter vector, where the simulator has one.
template <class System>
auto parameters_ok(System& sys, const dcovector& p, std::string& why, int)
    -> decltype(sys.Model_ParametersOk(p, why))
{
    return sys.Model_ParametersOk(p, why);
}
template <class System>
bool parameters_ok(System&, const dcovector&, std::string&, long)
{
    return true;
}

// A file's bytes, or its absence, to be put back as they were.
struct FileSnapshot {
    std::string path;
    bool existed = false;
    std::string bytes;
    explicit FileSnapshot(const std::string& p) : path(p)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        existed = in.good();
        if (existed) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void restore() const
    {
        if (!existed) {
            std::remove(path.c_str());
            return;
        }
        std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

inline void write_number(std::ostream& out, double v)
{
    if (std::isnan(v))
        out << "nan";
    else
        out << v;
}

// Columns of both tables after the leading ones.
struct Columns {
    std::string parameter;
    std::vector<std::string> coordinates; // map-coordinate names
    long dim = 0;
};

inline void multiplier_header(std::ostream& out, long dim)
{
    for (long i = 1; i <= dim; ++i) out << "\tm" << i << "_re\tm" << i << "_im";
}

inline void coordinate_header(std::ostream& out, const Columns& c)
{
    for (const std::string& n : c.coordinates) out << "\t" << n;
}

inline void write_multipliers(std::ostream& out, const BranchPoint& p, long dim)
{
    for (long i = 0; i < dim; ++i) {
        out << "\t";
        if (p.converged) {
            write_number(out, p.multipliers(i).real());
            out << "\t";
            write_number(out, p.multipliers(i).imag());
        } else {
            out << "nan\tnan";
        }
    }
}

inline void write_coordinates(std::ostream& out, const BranchPoint& p)
{
    for (long i = 0; i < p.x.l; ++i) {
        out << "\t";
        write_number(out, p.x(i));
    }
}

inline const char* stability(const BranchPoint& p)
{
    if (!p.converged) return "unknown";
    return p.stable() ? "stable" : "unstable";
}

inline std::string multiplier_text(const BranchPoint& p)
{
    std::ostringstream s;
    s.precision(8);
    for (long i = 0; i < p.multipliers.l; ++i) s << " " << p.multipliers(i);
    return s.str();
}

// branch.png: each multiplier's modulus against the parameter, the unit
// line, a dashed line at each crossing. False when gnuplot did not draw it.
inline bool draw(const Columns& c, const std::vector<BranchEvent>& events)
{
    const char* script = "files_out/branch.gp";
    std::ofstream gp;
    run_status::output_files files;
    if (!files.open(gp, script, script)) return false;
    gp.precision(12);
    gp << "set terminal pngcairo noenhanced size 1000,640\n"
       << "set output 'files_out/branch.png'\n"
       << "set datafile separator '\\t'\n"
       << "set datafile missing 'nan'\n"
       << "set xlabel '" << c.parameter << "'\n"
       << "set ylabel 'modulus of the multipliers'\n"
       << "set key outside right\n"
       << "set grid\n"
       << "set tmargin 3\n";
    for (const BranchEvent& e : events) {
        if (e.type == crossing_neutral_saddle) continue;
        gp << "set arrow from " << e.at.value << ", graph 0 to " << e.at.value
           << ", graph 1 nohead dt 2 lc rgb 'red'\n"
           << "set label '" << crossing_name(e.type) << "' at " << e.at.value
           << ", graph 1.03 center textcolor rgb 'red'\n";
    }
    // the multipliers' columns start after the parameter, status and coordinates
    const long first = 3 + static_cast<long>(c.coordinates.size());
    gp << "plot for [k=1:" << c.dim << "] 'files_out/branch.tsv' skip 1 using 1:"
       << "(sqrt(column(" << first << "+2*(k-1))**2 + column(" << first + 1
       << "+2*(k-1))**2)) with linespoints pt 7 ps 0.6 title sprintf('|m%d|', k), \\\n"
       << "  1 with lines lc rgb 'black' dt 3 title 'unit circle'";
    bool any = false;
    for (const BranchEvent& e : events) any = any || e.type != crossing_neutral_saddle;
    if (any)
        gp << ", \\\n  'files_out/branch_events.tsv' skip 1 using 2:(1) with points pt 6 ps 2"
           << " lc rgb 'red' title 'crossings'";
    gp << "\n";
    gp.flush();
    const bool complete = !gp.fail();
    files.close_all();
    if (!complete) return false;
    std::remove("files_out/branch.png");
    const int rc = std::system("gnuplot files_out/branch.gp 2>> files_out/branch.log");
    std::ifstream png("files_out/branch.png");
    return rc == 0 && png.good();
}

} // namespace branch_main_detail

template <class System>
int branch_main(int argc, char** argv)
{
    using namespace branch_main_detail;
    if (argc != 5 && argc != 6) {
        usage();
        return 1;
    }
    const std::string name = argv[1];
    double from = 0, to = 0, tol = 0;
    unsigned steps = 0;
    if (!parse_number(argv[2], from) || !parse_number(argv[3], to) || !parse_count(argv[4], steps) ||
        steps == 0 || (argc == 6 && (!parse_number(argv[5], tol) || !(tol > 0)))) {
        usage();
        return 1;
    }
    if (argc == 5) tol = 1e-3 * std::fabs(to - from) / steps;

    const std::string parfile = "files_init/pars.init";
    std::vector<std::string> names;
    if (!read_init_names(parfile, names)) {
        std::cerr << "branch: couldn't open " << parfile << " for reading" << std::endl;
        return 1;
    }
    long index = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) index = static_cast<long>(i);
    if (index < 0) {
        std::cerr << "branch: no parameter named \"" << name << "\" in " << parfile
                  << "; the parameters are:";
        for (const std::string& n : names) std::cerr << " " << n;
        std::cerr << std::endl;
        return 1;
    }

    // Inside this block the simulator lives; its destructor saves the final
    // state, so the exit status is known only after it.
    {
        // The simulator records the state it started from in files_init/ as it
        // is constructed; those two files are put back, files_init/ is input only.
        const FileSnapshot last_vars("files_init/Hyb_Variables.last");
        const FileSnapshot last_pars("files_init/Hyb_Parameters.last");
        System sys;
        last_vars.restore();
        last_pars.restore();
        // put back as they were: a failure to write them is no lost output of branch's
        run_status::written(sys.VariablesLastFile + " and " + sys.ParametersLastFile);
        // the saved state is read as the other tools read it; the final state goes aside
        sys.VariablesInitFile = "files_out/branch_Hyb_Variables.init";
        sys.ParametersInitFile = "files_out/branch_Hyb_Parameters.init";
        if (index >= sys.Parameters.l) {
            std::cerr << "branch: " << parfile << " names more parameters than the model has ("
                      << sys.Parameters.l << ")" << std::endl;
            return 1;
        }
        for (unsigned k = 0; k <= steps; ++k) {
            dcovector p(sys.Parameters);
            p(index) = k == steps ? to : from + k * (to - from) / steps;
            std::string why;
            if (!parameters_ok(sys, p, why, 0)) {
                std::cerr << "branch: " << name << " = " << p(index) << " is refused: " << why
                          << std::endl;
                return 1;
            }
        }

        Columns cols;
        cols.parameter = name;
        cols.coordinates = map_coordinate_names(sys);
        cols.dim = static_cast<long>(cols.coordinates.size());

        // A file that does not open is named now and at the end; the run goes on.
        std::ofstream table, events, log;
        run_status::output_files tables, log_file; // the log stays open until gnuplot has run
        tables.open(table, "files_out/branch.tsv", "files_out/branch.tsv");
        tables.open(events, "files_out/branch_events.tsv", "files_out/branch_events.tsv");
        log_file.open(log, "files_out/branch.log", "files_out/branch.log");
        table.precision(12);
        events.precision(12);
        table << name << "\tstatus";
        coordinate_header(table, cols);
        multiplier_header(table, cols.dim);
        table << "\tmax_modulus\tstability\n";
        events << "type\t" << name << "\tbracket";
        multiplier_header(events, cols.dim);
        coordinate_header(events, cols);
        events << "\n";
        std::cout.precision(8);

        BranchSettings settings;
        settings.tolerance = tol;
        Branch<System> branch(sys, index, settings, log);
        auto on_point = [&](const BranchPoint& p) {
            table << p.value << "\t" << status_name(p.status);
            write_coordinates(table, p);
            write_multipliers(table, p, cols.dim);
            table << "\t";
            write_number(table, p.max_modulus);
            table << "\t" << stability(p) << "\n";
            table.flush();
            std::cout << name << " = " << p.value << "  " << status_name(p.status);
            if (p.converged)
                std::cout << "  max |m| = " << p.max_modulus << "  " << stability(p)
                          << "  multipliers:" << multiplier_text(p);
            std::cout << std::endl;
        };
        auto on_event = [&](const BranchEvent& e) {
            if (e.type == crossing_neutral_saddle) return;
            events << crossing_name(e.type) << "\t" << e.at.value << "\t" << e.width;
            write_multipliers(events, e.at, cols.dim);
            write_coordinates(events, e.at);
            events << "\n";
            events.flush();
        };
        const BranchResult r = branch.Run(from, to, static_cast<int>(steps), on_point, on_event);
        tables.close_all();

        int crossings = 0;
        for (const BranchEvent& e : r.events) crossings += e.type != crossing_neutral_saddle;
        std::cout << "crossings: " << crossings << std::endl;
        for (const BranchEvent& e : r.events) {
            if (e.type == crossing_neutral_saddle) {
                std::cout << "  (no crossing: two real multipliers with product 1 near " << name
                          << " = " << e.at.value << ")" << std::endl;
                continue;
            }
            std::cout << "  " << crossing_name(e.type) << " at " << name << " = " << e.at.value
                      << (e.located ? "  located to " : "  NOT located (a search failed), bracket ")
                      << e.width << "  multipliers:" << multiplier_text(e.at) << std::endl;
        }
        if (r.completed) {
            std::cout << "branch completed: " << name << " from " << from << " to " << to << std::endl;
        } else if (r.any_converged) {
            std::cout << "branch ended early at " << name << " = " << r.last_value
                      << ": no fixed point found at " << name << " = " << r.failed_value << " after "
                      << settings.max_halvings << " halvings of the step" << std::endl;
        } else {
            std::cout << "branch ended early: no fixed point found at " << name << " = " << from
                      << std::endl;
        }
        if (draw(cols, r.events))
            std::cout << "plot: files_out/branch.png" << std::endl;
        else
            std::cerr << "branch: gnuplot did not draw files_out/branch.png" << std::endl;
        log_file.close_all();
        if (!r.completed) run_status::fail();
    }
    return run_status::finish();
}

#endif // BRANCH_MAIN_H
