// What the branch tools write: the rows of branch.tsv, branch_curve.tsv and
// branch_events.tsv, the label files, and the pictures (gnuplot scripts that
// carry their data, so that a script redraws its picture on its own).
#ifndef BRANCH_OUTPUT_H
#define BRANCH_OUTPUT_H

#include <dirent.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/branch.h"
#include "core/run_status.h"

namespace branch_output {

inline void number(std::ostream& out, double v)
{
    if (std::isnan(v))
        out << "nan";
    else
        out << v;
}

// The columns of the tables after the leading ones.
struct Columns {
    std::string parameter;             // NAME
    std::string first;                 // a curve's NAME1 (empty for a branch)
    std::vector<std::string> coordinates; // the map coordinates' names
    long dim = 0;
};

// One row of branch.tsv or branch_curve.tsv, as kept for the pictures.
struct Entry {
    BranchPoint point;
    double second = 0.0; // a curve point's NAME (its point.value is NAME1)
    long label = 0;      // 0: none
    std::string type;    // start, point, end, or the crossing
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
        if (p.converged && i < p.multipliers.l) {
            number(out, p.multipliers(i).real());
            out << "\t";
            number(out, p.multipliers(i).imag());
        } else {
            out << "nan\tnan";
        }
    }
}

inline void write_coordinates(std::ostream& out, const dcovector& x)
{
    for (long i = 0; i < x.l; ++i) {
        out << "\t";
        number(out, x(i));
    }
}

inline const char* stability(const BranchPoint& p)
{
    if (!p.converged) return "unknown";
    return p.stable() ? "stable" : "unstable";
}

// branch.tsv (c.first empty) or branch_curve.tsv
inline void point_header(std::ostream& out, const Columns& c)
{
    if (!c.first.empty()) out << c.first << "\t";
    out << c.parameter << "\tstatus";
    coordinate_header(out, c);
    multiplier_header(out, c.dim);
    out << "\tmax_modulus\tstability\tlabel\ttype\tperiod\torbit_point\n";
}

// The rows of e: one per point of its orbit (one for a failed search).
inline void point_rows(std::ostream& out, const Columns& c, const Entry& e)
{
    const BranchPoint& p = e.point;
    const size_t rows = p.converged && p.orbit.size() > 1 ? p.orbit.size() : 1;
    for (size_t j = 0; j < rows; ++j) {
        if (!c.first.empty()) out << p.value << "\t" << e.second;
        else out << p.value;
        out << "\t" << status_name(p.status);
        write_coordinates(out, rows > 1 ? p.orbit[j] : p.x);
        write_multipliers(out, p, c.dim);
        out << "\t";
        number(out, p.max_modulus);
        out << "\t" << stability(p) << "\t" << e.label << "\t" << e.type << "\t" << p.period << "\t" << j + 1
            << "\n";
    }
    out.flush();
}

inline void event_header(std::ostream& out, const Columns& c)
{
    out << "type\t" << c.parameter << "\tbracket\taccuracy\tlabel\tperiod";
    multiplier_header(out, c.dim);
    coordinate_header(out, c);
    out << "\n";
}

inline void event_row(std::ostream& out, const Columns& c, const BranchEvent& e, long label)
{
    out << crossing_name(e.type) << "\t" << e.at.value << "\t" << e.width << "\t";
    number(out, e.accuracy);
    out << "\t" << label << "\t" << e.at.period;
    write_multipliers(out, e.at, c.dim);
    write_coordinates(out, e.at.x);
    out << "\n";
    out.flush();
}

inline std::string label_file(long label, const char* which)
{
    return "files_out/branch_L" + std::to_string(label) + "_Hyb_" + which + ".init";
}

// Removes files_out/branch_L<N>_Hyb_Variables.init and _Hyb_Parameters.init
// of an earlier run, so that every label file there belongs to this one.
inline void remove_old_labels()
{
    DIR* d = opendir("files_out");
    if (!d) return;
    std::vector<std::string> old;
    for (dirent* f = readdir(d); f; f = readdir(d)) {
        const std::string n = f->d_name;
        if (n.compare(0, 8, "branch_L") != 0) continue;
        size_t k = 8;
        while (k < n.size() && n[k] >= '0' && n[k] <= '9') ++k;
        if (k == 8) continue;
        const std::string rest = n.substr(k);
        if (rest == "_Hyb_Variables.init" || rest == "_Hyb_Parameters.init") old.push_back(n);
    }
    closedir(d);
    for (const std::string& n : old) std::remove(("files_out/" + n).c_str());
}

// A text as a single-quoted gnuplot string: quotes doubled, control
// characters (a line end would end the command) shown as '?'.
inline std::string gp_text(const std::string& s)
{
    std::string out = "'";
    for (char ch : s) {
        if (ch == '\'')
            out += "''";
        else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
            out += '?';
        else
            out += ch;
    }
    return out + "'";
}

inline std::string label_text(const Entry& e)
{
    return "L" + std::to_string(e.label) + (e.type == "point" ? "" : " " + e.type);
}

// Writes the script and runs gnuplot on it; a picture not drawn is a lost
// output (named at the end with the reason).
inline bool draw(const std::string& script_path, const std::string& png, const std::string& script)
{
    std::ofstream gp;
    run_status::output_files files;
    if (!files.open(gp, script_path, script_path)) {
        run_status::lost(png, "its gnuplot script " + script_path + " could not be written");
        return false;
    }
    gp << script;
    gp.flush();
    const bool complete = !gp.fail();
    files.close_all();
    std::remove(png.c_str());
    if (!complete) {
        run_status::lost(png, "its gnuplot script " + script_path + " could not be written");
        return false;
    }
    const std::string command = "gnuplot " + script_path + " 2>> files_out/branch.log";
    const int rc = std::system(command.c_str());
    std::ifstream drawn(png.c_str(), std::ios::binary);
    const bool ok = rc == 0 && drawn.good() && drawn.peek() != std::char_traits<char>::eof();
    if (!ok) {
        const int status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        run_status::lost(png, status == 127 ? std::string("gnuplot was not found (scripts/install-deps.sh installs it)")
                                            : "gnuplot did not draw it (status " + std::to_string(status) +
                                                  "; see files_out/branch.log)");
    }
    return ok;
}

inline std::string head(const std::string& png)
{
    return "set terminal pngcairo noenhanced size 1000,640\n"
           "set output " + gp_text(png) + "\n"
           "set grid\n"
           "set key outside right\n"
           "set tmargin 3\n";
}

// branch.png: each followed multiplier's modulus against the parameter (one
// curve per column of branch.tsv), the unit line, a dashed line at each
// crossing with its label.
inline std::string multipliers_script(const Columns& c, const std::vector<Entry>& entries)
{
    std::ostringstream gp;
    gp.precision(12);
    gp << head("files_out/branch.png") << "set xlabel " << gp_text(c.parameter) << "\n"
       << "set ylabel 'modulus of the multipliers'\n";
    for (const Entry& e : entries) {
        if (!e.point.converged || e.type == "start" || e.type == "end" || e.type == "point") continue;
        gp << "set arrow from " << e.point.value << ", graph 0 to " << e.point.value
           << ", graph 1 nohead dt 2 lc rgb 'red'\n"
           << "set label " << gp_text(label_text(e)) << " at " << e.point.value
           << ", graph 1.03 center textcolor rgb 'red'\n";
    }
    gp << "$multipliers << EOD\n";
    bool any = false;
    for (const Entry& e : entries) {
        if (!e.point.converged) {
            gp << "\n";
            continue;
        }
        any = true;
        gp << e.point.value;
        for (long i = 0; i < e.point.multipliers.l; ++i) gp << " " << std::abs(e.point.multipliers(i));
        gp << "\n";
    }
    gp << "EOD\n";
    if (!any) return std::string();
    gp << "plot for [k=1:" << c.dim << "] $multipliers using 1:(column(k+1)) with linespoints pt 7 ps 0.5"
       << " title sprintf('|m%d|', k), \\\n"
       << "  1 with lines lc rgb 'black' dt 3 title 'unit circle'\n";
    return gp.str();
}

// branch_diagram.png: map coordinate k of every orbit point against the
// parameter, solid where stable and dashed where unstable (a point where the
// stability changes ends one piece and starts the next), labels marked.
inline std::string diagram_script(const Columns& c, long k, const std::vector<Entry>& entries)
{
    std::ostringstream gp, stable, unstable, labels;
    gp.precision(12);
    stable.precision(12);
    unstable.precision(12);
    labels.precision(12);
    size_t period = 1;
    for (const Entry& e : entries)
        if (e.point.converged) period = std::max(period, e.point.orbit.size());
    bool any_stable = false, any_unstable = false;
    for (size_t j = 0; j < period; ++j) {
        int kind = -1; // of the piece being drawn: 1 stable, 0 unstable, -1 none
        for (const Entry& e : entries) {
            const BranchPoint& p = e.point;
            if (!p.converged) {
                if (kind >= 0) (kind ? stable : unstable) << "\n";
                kind = -1;
                continue;
            }
            const dcovector& x = p.orbit.size() > j ? p.orbit[j] : p.x;
            std::ostringstream line;
            line.precision(12);
            line << p.value << " " << x(k) << "\n";
            const int now = p.stable() ? 1 : 0;
            // the point where the stability changes ends the old piece too
            if (kind >= 0 && now != kind) (kind ? stable : unstable) << line.str() << "\n";
            (now ? stable : unstable) << line.str();
            (now ? any_stable : any_unstable) = true;
            kind = now;
            if (j == 0 && e.label > 0) labels << p.value << " " << x(k) << " \"" << label_text(e) << "\"\n";
        }
        if (kind >= 0) (kind ? stable : unstable) << "\n";
    }
    if (!any_stable && !any_unstable) return std::string();
    gp << head("files_out/branch_diagram.png") << "set xlabel " << gp_text(c.parameter) << "\n"
       << "set ylabel " << gp_text(c.coordinates[k]) << "\n"
       << "$stable << EOD\n" << stable.str() << "EOD\n"
       << "$unstable << EOD\n" << unstable.str() << "EOD\n"
       << "$labels << EOD\n" << labels.str() << "EOD\n"
       << "plot ";
    std::string sep;
    if (any_stable) {
        gp << "$stable using 1:2 with lines lw 2 lc rgb 'blue' title 'stable'";
        sep = ", \\\n  ";
    }
    if (any_unstable) {
        gp << sep << "$unstable using 1:2 with lines lw 2 dt 2 lc rgb 'red' title 'unstable'";
        sep = ", \\\n  ";
    }
    if (!labels.str().empty()) gp << sep << "$labels using 1:2:3 with labels point pt 7 ps 0.6 offset char 0.6,0.6 notitle";
    gp << "\n";
    return gp.str();
}

// branch_curve.png: the crossing's curve, NAME against NAME1, labels marked.
inline std::string curve_script(const Columns& c, const std::string& type, const std::vector<Entry>& entries)
{
    std::ostringstream gp, curve, labels;
    gp.precision(12);
    curve.precision(12);
    labels.precision(12);
    bool any = false;
    for (const Entry& e : entries) {
        if (!e.point.converged) {
            curve << "\n";
            continue;
        }
        any = true;
        curve << e.point.value << " " << e.second << "\n";
        if (e.label > 0) labels << e.point.value << " " << e.second << " \"" << label_text(e) << "\"\n";
    }
    if (!any) return std::string();
    gp << head("files_out/branch_curve.png") << "set xlabel " << gp_text(c.first) << "\n"
       << "set ylabel " << gp_text(c.parameter) << "\n"
       << "$curve << EOD\n" << curve.str() << "EOD\n"
       << "$labels << EOD\n" << labels.str() << "EOD\n"
       << "plot $curve using 1:2 with linespoints lw 2 pt 7 ps 0.5 lc rgb 'black' title " << gp_text(type + " curve");
    if (!labels.str().empty())
        gp << ", \\\n  $labels using 1:2:3 with labels point pt 6 ps 1 offset char 0.6,0.6 notitle";
    gp << "\n";
    return gp.str();
}

} // namespace branch_output

#endif // BRANCH_OUTPUT_H
