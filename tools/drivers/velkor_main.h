// The whole of a velkor tool's main (velkor, velkor_tolbinN, velkor_quastel):
// fixed point of the Poincare map of the simulator Sim, and the eigenvalues,
// eigenvectors, singular values and right singular vectors of the map's
// finite-difference Jacobian there.
//
//   velkor [perturbation size [final size step count]]
//
// With three arguments the perturbation size is swept geometrically from the
// first to the final size in the given number of steps, one line per size.
//
// Beside the finite-difference analysis, the first pass computes the exact
// multipliers at the same point (analysis/map_jacobian.h: replays of one
// recorded map iteration; they do not depend on the perturbation size),
// written to files_out/velkor_exact_multipliers.txt and added to the summary;
// the finite-difference outputs are as before.
//
// When the fixed-point search fails the analysis still runs, at the state the
// search started from, and standard error says so; likewise when a map
// iteration of the analysis Jacobian did not end at its section. Exit status
// (run_status.h): 0 after the analysis at a fixed point, 1 after the usage
// banner and a line on standard error that names the refused argument, or
// refused input, 2 when no fixed point was found or the Jacobian failed, 3
// when an output was lost.
#ifndef VELKOR_MAIN_H
#define VELKOR_MAIN_H

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Monitor.h"
#include "analysis/map_jacobian.h"
#include "core/run_status.h"
#include "core/shown_text.h"
#include "map_walk_args.h"
#include "run_summary.h"
#include "tool_help.h"

// The name the help text gives the tool: velkor, velkor_<program>, velkor_quastel.
#ifndef VELKOR_TOOL
#define VELKOR_TOOL "velkor"
#endif

namespace velkor_main_detail {

inline void usage()
{
    const std::string stars(74, '*');
    std::cout << stars << "\n"
              << "velkor <perturbation size> <final pert size> <steps>\n"
              << "\n"
              << "Compute eigen and singular values\n"
              << stars << std::endl;
}

// The refusal of a size argument (named what) that is no positive finite
// decimal number; empty, with the size in value, when it is one.
inline std::string velkor_size_refusal(const char* what, const char* text, double& value)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    bool whole = end != text;
    for (const char* c = end; whole && *c; ++c) whole = std::isspace(static_cast<unsigned char>(*c)) != 0;
    const bool decimal = std::strpbrk(text, "xXnN") == nullptr; // no hexadecimal, inf or nan
    if (whole && decimal && errno != ERANGE && std::isfinite(v) && v > 0.0) {
        value = v;
        return std::string();
    }
    return std::string("velkor: refused the ") + what + " \"" + shown_text(text) +
           "\": it must be a positive finite decimal number, such as 1e-6";
}

inline std::string velkor_argument_count_refusal(int argc)
{
    return "velkor: refused " + std::to_string(argc - 1) +
           " arguments: it takes none, a perturbation size, or a perturbation size, a final size "
           "and a step count";
}

// Everything one analysis pass computes at the current map state.
struct Pass {
    double size;    // perturbation size of the Jacobian
    dgematrix J;    // finite-difference Jacobian of the map
    zcovector lambda;
    zgematrix E;    // right eigenvectors, column j for lambda(j)
    dcovector mag, phase;
    dcovector s;    // singular values, descending
    dgematrix VT;   // row i: i-th right singular vector
};

// Rows of a real or complex matrix, one line each, every entry after a space.
template <class M>
void print_matrix(std::ostream& out, const M& A)
{
    for (long i = 0; i < A.m; ++i) {
        for (long j = 0; j < A.n; ++j) out << " " << A(i, j);
        out << "\n";
    }
}

// Entries of a real or complex vector on one line, each after a space.
template <class V>
void print_vector(std::ostream& out, const V& v)
{
    for (long j = 0; j < v.l; ++j) out << " " << v(j);
    out << "\n";
}

inline void console_report(const Pass& p)
{
    std::ostream& out = std::cout;
    const long n = p.E.n;
    out << "perturbation size:" << p.size << "\n\n";

    out << "eigenvectors    :\n";
    print_matrix(out, p.E);

    out << "eigenvectors self projected    :\n";
    print_matrix(out, conjt(p.E) * p.E);

    out << "singularvectors :\n";
    print_matrix(out, p.VT);

    out << "singularvectors self projected    :\n";
    print_matrix(out, t(p.VT) * p.VT);

    out << "singularvectors projected on eigenvectors :\n";
    print_matrix(out, zgematrix(t(p.VT)) * p.E);

    out << "eigenvectors component magnitudes squared :\n";
    dgematrix sq(n, n);
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j) sq(i, j) = std::norm(p.E(i, j));
    print_matrix(out, sq);
    out << "\n";

    out << "eigenvalues       :\n";
    print_vector(out, p.lambda);
    out << "eigenvalues mag   :\n";
    print_vector(out, p.mag);
    out << "eigenvalues phase :\n";
    print_vector(out, p.phase);
    out << "singularvalues    :\n";
    print_vector(out, p.s);
    out << "\n";
    out.flush();
}

// One line per component: column, row, value, value^2, 1 - value^2.
inline void write_singvect(std::ofstream& out, const Pass& p)
{
    out.precision(6);
    for (unsigned i = 0; i < static_cast<unsigned>(p.VT.m); ++i)
        for (unsigned j = 0; j < static_cast<unsigned>(p.VT.n); ++j) {
            const double v = p.VT(i, j);
            out << j << " " << i << " " << v << " " << v * v << " " << 1 - v * v << "\n";
        }
    out.flush();
}

inline void write_eigvect(std::ofstream& out, const Pass& p)
{
    out.precision(6);
    for (unsigned i = 0; i < static_cast<unsigned>(p.E.m); ++i)
        for (unsigned j = 0; j < static_cast<unsigned>(p.E.n); ++j) {
            const std::complex<double> e = p.E(i, j);
            const double m2 = std::norm(e);
            out << j << " " << i << " " << e.real() << " " << m2 << " " << 1 - m2 << "\n";
        }
    out.flush();
}

// One LaTeX picture per eigenvector (bars of the squared component
// magnitudes, magnitude and phase above), preceded by a legend picture.
inline void write_graphs(std::ofstream& out, const Pass& p)
{
    out.precision(3);
    const long n = p.E.m;
    const double H = 0.4 * n; // height of the bar area
    const double T = H + 0.8; // picture height
    for (long k = -1; k < p.E.n; ++k) {
        out << "\\begin{picture}(" << 1.0 << ", " << T << ")\n";
        out << " \\linethickness{0.05cm}\n";
        out << " \\put(-0.2, 0){\\line(0, 1){" << H << "}}\n";
        out << " \\put(-0.2, 0){\\line(1, 0){0.2}}\n";
        out << " \\put(-0.2, " << H << "){\\line(1, 0){0.2}}\n";
        out << " \\linethickness{" << 0.15 << "cm}\n";
        for (long i = 0; i < n; ++i) {
            const double y = H - 0.4 * i - 0.2;
            if (k < 0) {
                out << " \\put(0.0, " << (y - 0.075) << "){\\footnotesize{\\vcomp"
                    << static_cast<char>('a' + i) << "}}\n";
            } else {
                double b = std::norm(p.E(i, k));
                if (b < 0.01) b = 0; // too short to draw
                out << " \\put(0.0, " << y << "){\\line(1, 0){" << b << "}}\n";
            }
        }
        if (k < 0) {
            out << " \\put(0.0, " << T << "){\\tiny{" << "magnitude" << "}}\n";
            out << " \\put(0.0, " << (H + 0.4) << "){\\tiny{" << "phase" << "}}\n";
        } else {
            out << " \\put(0.0, " << T << "){\\tiny{" << p.mag(k) << "}}\n";
            out << " \\put(0.0, " << (H + 0.4) << "){\\tiny{" << p.phase(k) << "}}\n";
        }
        out << " \\linethickness{0.05cm}\n";
        out << " \\put(1.2, 0){\\line(0, 1){" << H << "}}\n";
        out << " \\put(1.2, 0){\\line(-1, 0){0.2}}\n";
        out << " \\put(1.2, " << H << "){\\line(-1, 0){0.2}}\n";
        out << "\\end{picture}\n";
        out << "\\hspace{0.4cm}\n";
    }
    out.flush();
}

// The exact multipliers of one pass, largest modulus first.
struct Exact {
    bool ok = false;
    std::string why;             // why they are missing (ok false)
    std::vector<std::complex<double>> m;
};

template <class Sim>
Exact exact_multipliers(Sim& sys, const dcovector& x)
{
    Exact e;
    const map_jacobian::Result r = map_jacobian::exact(sys, x);
    if (!r.ok) {
        e.why = r.why;
        return e;
    }
    dgematrix work(r.J);
    zcovector w;
    zgematrix vectors;
    work.dgeev(w, vectors);
    for (long j = 0; j < w.l; ++j) e.m.push_back(w(j));
    std::stable_sort(e.m.begin(), e.m.end(), [](const std::complex<double>& a, const std::complex<double>& b) {
        return std::abs(a) > std::abs(b);
    });
    e.ok = true;
    return e;
}

// files_out/velkor_exact_multipliers.txt: a comment line, then one line per
// multiplier "re im modulus" in 17 significant digits, largest modulus first;
// when they could not be computed, the comment line says why and nothing follows.
inline void write_exact(std::ofstream& out, const Exact& e)
{
    out.precision(17);
    if (!e.ok) {
        out << "# exact multipliers not computed: " << e.why << "\n";
    } else {
        out << "# exact multipliers at the fixed point: re im modulus, largest modulus first\n";
        for (const auto& m : e.m) out << m.real() << " " << m.imag() << " " << std::abs(m) << "\n";
    }
    out.flush();
}

// The summary's lines of the exact multipliers, 10 significant digits.
inline void summary_exact(std::ostream& out, const Exact& e)
{
    if (!e.ok) {
        out << "  exact multipliers: not computed: " << e.why << "\n";
        out.flush();
        return;
    }
    out << "  exact multipliers (replays of one map iteration; files_out/velkor_exact_multipliers.txt), "
           "largest modulus first:\n";
    for (const auto& m : e.m)
        out << "    " << run_summary_detail::number(m.real(), 10) << (m.imag() < 0 ? " - " : " + ")
            << run_summary_detail::number(std::fabs(m.imag()), 10) << "i, modulus "
            << run_summary_detail::number(std::abs(m), 10) << "\n";
    out.flush();
}

} // namespace velkor_main_detail

template <class Sim>
int velkor_main(int argc, char** argv)
{
    using namespace velkor_main_detail;
    std::ofstream SingVectOut, EigVectOut, GraphsOut, ExactOut;
    run_status::output_files report_files;
    if (argc == 0) {
        usage();
        return run_status::refused;
    }
    if (help_asked(argc, argv)) {
        velkor_help(std::cout, VELKOR_TOOL);
        return 0;
    }

    // The sizes must be positive and finite (0 would make every Jacobian entry
    // 0/0), the final size below the first, the steps a whole number from 1:
    // anything else would run with another size or count than the one given.
    double size = 1e-6;
    double final_size = 0.0, steps = 0.0, factor = 0.0;
    const bool sweep_args = argc == 4;
    const std::string refusal =
        argc == 3 || argc > 4 ? velkor_argument_count_refusal(argc)
        : argc >= 2           ? velkor_size_refusal("perturbation size", argv[1], size)
                              : std::string();
    std::string sweep_refusal;
    if (refusal.empty() && sweep_args) {
        unsigned count = 0;
        sweep_refusal = velkor_size_refusal("final size", argv[2], final_size);
        if (sweep_refusal.empty() && !(final_size < size))
            sweep_refusal = "velkor: refused the final size \"" + shown_text(argv[2]) +
                            "\": it must be smaller than the perturbation size " + shown_text(argv[1]);
        // a pass per step: a million passes is days of work, more would never end
        if (sweep_refusal.empty() && (!parse_count(argv[3], count) || count == 0 || count > 1000000))
            sweep_refusal = "velkor: refused the step count \"" + shown_text(argv[3]) +
                            "\": it must be a whole number from 1 to 1000000";
        steps = count;
    }
    if (!refusal.empty() || !sweep_refusal.empty()) {
        usage();
        std::cerr << (refusal.empty() ? sweep_refusal : refusal) << std::endl;
        return run_status::refused;
    }

    {
        Sim sys;
        PSMonitor<Sim> mon(sys);
        bool search_failed = false;
        bool jacobian_failed = false;

        if (sweep_args) {
            std::cout << "sweeping perturbation size with " << steps << " steps" << std::endl;
            factor = std::pow(10.0, std::log10(final_size / size) / steps);
        }
        // Only a shrinking size can reach the final size; any other factor
        // (at least 1, not finite, not a number) allows a single pass.
        const bool shrinking = factor > 0.0 && factor < 1.0;
        VelkorRun run(velkor_passes(size, final_size, factor, shrinking), steps != 0.0);
        Exact exact;
        bool first_pass = true;

        do {
            // on failure the analysis runs at the start state
            const bool root_failed = mon.FindRoot();
            if (root_failed) {
                if (!search_failed)
                    std::cerr << "velkor: no fixed point found (see files_out/mon.log); the report "
                                 "describes the start state of the search"
                              << std::endl;
                search_failed = true;
                run_status::fail();
            }

            Pass p;
            p.size = size;
            dcovector x = sys.GetMapState();
            // the exact Jacobian's first map iteration, at x, stands for the
            // finite-difference Jacobian's own first one
            if (first_pass) exact = exact_multipliers(sys, x);
            // a Jacobian with an iteration that missed its section is not the map's
            monitor_detail::MapMiss miss;
            p.J = FDJacobian(CheckedMap<Sim>{sys, &miss, false}, x, size, first_pass);
            first_pass = false;
            if (miss.why) {
                if (!jacobian_failed)
                    std::cerr << "velkor: a map iteration of the Jacobian failed (" << miss.why
                              << "); the multipliers reported are not those of the map" << std::endl;
                jacobian_failed = true;
                run_status::fail();
            }

            p.lambda = mon.EigenValues(p.J, true);
            {
                dgematrix work(p.J);
                zcovector w;
                work.dgeev(w, p.E);
            }
            mon.EigenValues(p.J, true);

            const long n = p.lambda.l;
            p.mag.resize(n);
            p.phase.resize(n);
            for (long j = 0; j < n; ++j) {
                p.mag(j) = std::abs(p.lambda(j));
                mon.EigValsMagOut << " " << p.mag(j);
            }
            mon.EigValsMagOut << "\n";
            mon.EigValsMagOut.flush();
            for (long j = 0; j < n; ++j) p.phase(j) = std::atan2(p.lambda(j).imag(), p.lambda(j).real());

            p.s = mon.SingValues(p.J);
            p.VT = mon.SingVectors(p.J);

            if (steps == 0.0) {
                console_report(p);
                for (auto file : {std::make_pair(&SingVectOut, "files_out/velkor_singvect.txt"),
                                  std::make_pair(&EigVectOut, "files_out/velkor_eigvect.txt"),
                                  std::make_pair(&GraphsOut, "files_out/velkor_eigvectgraphs.tex")})
                    report_files.open(*file.first, file.second, file.second);
                write_singvect(SingVectOut, p);
                write_eigvect(EigVectOut, p);
                write_graphs(GraphsOut, p);
            } else {
                std::cout << p.size << "  ";
                for (long j = 0; j < n; ++j) std::cout << p.mag(j) << " ";
                for (long j = 0; j < p.s.l; ++j) std::cout << p.s(j) << " ";
                std::cout << std::endl;
            }
            run.pass(mon.Outcome, miss.why, p.size, p.lambda);
            size = size * factor;
        } while (shrinking && size > final_size);
        report_files.open(ExactOut, "files_out/velkor_exact_multipliers.txt",
                          "files_out/velkor_exact_multipliers.txt");
        write_exact(ExactOut, exact);
        run.summary(std::cerr, sys);
        summary_exact(std::cerr, exact);
    } // monitor, then simulator (final state saved)

    report_files.close_all();
    return run_status::finish();
}

#endif // VELKOR_MAIN_H
