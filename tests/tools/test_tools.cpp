// velkor and pontrel end to end on the shipped planar data, each run in a
// scratch working directory; the fixed point, one map iteration and its event
// times are checked against an independent SciPy integration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "run_program.h"
#include "records.h"

namespace {

const std::string velkor = VELKOR_PATH;
const std::string pontrel = PONTREL_PATH;
const std::string init_dir = PLANAR_INIT_DIR;
const std::string oracle_python = ORACLE_PYTHON_PATH;
const std::string oracle_script = ORACLE_SCRIPT;

struct Result {
    int status = -1;
    std::string out, err;
};

using support::lines_of;
using support::read_file;
using support::read_lines;

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs program in dir with the given argument vector, argv[0] included.
// (Linux gives a program started with an empty vector argc 1 and an empty
// argv[0], so velkor's banner for argc 0 cannot be reached from a test.)
Result run(const std::string& dir, const std::string& program, const std::vector<std::string>& argv)
{
    const std::string out = dir + "/.stdout", err = dir + "/.stderr";
    Result r;
    r.status = support::run_program(program, argv, dir, out, err);
    r.out = read_file(out);
    r.err = read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

// A scratch working directory with the shipped files_init/ and an empty
// files_out/.
std::string make_workdir()
{
    char tmpl[] = "/tmp/tools_test_XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    const std::string dir = tmpl;
    const std::string cmd = "mkdir -p '" + dir + "/files_init' '" + dir + "/files_out' && cp '" +
                            init_dir + "/vars.init' '" + init_dir + "/pars.init' '" + init_dir +
                            "/mapindex.init' '" + dir + "/files_init/'";
    if (std::system(cmd.c_str()) != 0) return "";
    return dir;
}

// A working directory that starts from the saved state of another run.
std::string copy_workdir(const std::string& from)
{
    const std::string dir = make_workdir();
    const std::string cmd = "cp '" + from + "'/files_init/Hyb_*.init '" + dir + "/files_init/'";
    if (dir.empty() || std::system(cmd.c_str()) != 0) return "";
    return dir;
}

void remove_dir(const std::string& dir)
{
    if (!dir.empty()) {
        const std::string cmd = "rm -rf '" + dir + "'";
        (void)!std::system(cmd.c_str());
    }
}

std::vector<double> numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    return v;
}

// Entries " (re,im)" of one report line.
std::vector<std::complex<double>> complexes(const std::string& line)
{
    std::vector<std::complex<double>> v;
    std::istringstream in(line);
    for (std::complex<double> z; in >> z;) v.push_back(z);
    return v;
}

// Values of a name=value file, in order.
std::vector<double> init_values(const std::string& path)
{
    std::vector<double> v;
    for (const std::string& l : read_lines(path)) {
        const auto eq = l.find('=');
        if (eq == std::string::npos) continue;
        v.push_back(std::strtod(l.c_str() + eq + 1, nullptr));
    }
    return v;
}

using toolstest::record;

// Significant digits of a printed number (mantissa digits without leading
// zeros).
int significant_digits(const std::string& tok)
{
    std::string m = tok.substr(0, tok.find_first_of("eE"));
    std::string digits;
    for (char c : m)
        if (c >= '0' && c <= '9') digits += c;
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 1 : static_cast<int>(digits.size() - first);
}

const char* const stars =
    "**************************************************************************\n";

std::string velkor_banner()
{
    return std::string(stars) + "velkor <perturbation size> <final pert size> <steps>\n\n" +
           "Compute eigen and singular values\n" + stars;
}

std::string pontrel_banner()
{
    return std::string(stars) + "pontrel <# of iterations>\n\n" +
           "Iterate map until convergence to a stable fixed point or \n" +
           "maximum iterations reached.\n" + stars;
}

// ---------------------------------------------------------------------------
// One velkor run without arguments, shared by the report tests.

struct Report {
    std::vector<std::vector<std::complex<double>>> E;
    std::vector<std::vector<double>> VT;
    std::vector<std::complex<double>> lambda;
    std::vector<double> mag, phase, s;
};

class VelkorRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = make_workdir();
        result_ = run(dir_, velkor, {"velkor"});
    }
    static void TearDownTestSuite() { remove_dir(dir_); }

    // The report's sections by heading; a heading's rows follow it up to the
    // next heading or empty line.
    static std::map<std::string, std::vector<std::string>> sections()
    {
        std::map<std::string, std::vector<std::string>> sec;
        std::string current;
        for (const std::string& l : lines_of(result_.out)) {
            if (!l.empty() && l.back() == ':') {
                current = l;
                sec[current];
            } else if (l.empty()) {
                current.clear();
            } else if (!current.empty()) {
                sec[current].push_back(l);
            }
        }
        return sec;
    }

    static Report report()
    {
        auto sec = sections();
        Report r;
        for (const auto& l : sec["eigenvectors    :"]) r.E.push_back(complexes(l));
        for (const auto& l : sec["singularvectors :"]) r.VT.push_back(numbers(l));
        if (!sec["eigenvalues       :"].empty()) r.lambda = complexes(sec["eigenvalues       :"][0]);
        if (!sec["eigenvalues mag   :"].empty()) r.mag = numbers(sec["eigenvalues mag   :"][0]);
        if (!sec["eigenvalues phase :"].empty()) r.phase = numbers(sec["eigenvalues phase :"][0]);
        if (!sec["singularvalues    :"].empty()) r.s = numbers(sec["singularvalues    :"][0]);
        return r;
    }

    static std::string dir_;
    static Result result_;
};
std::string VelkorRun::dir_;
Result VelkorRun::result_;

TEST_F(VelkorRun, NewtonConvergesAndSavesTheFixedPoint)
{
    ASSERT_EQ(result_.status, 0) << result_.err;
    const auto log = read_lines(dir_ + "/files_out/mon.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "FindRoot: status 0");
    const auto roots = read_lines(dir_ + "/files_out/mon_roots.txt");
    ASSERT_EQ(roots.size(), 1u);
    const auto root = record(roots[0]);
    EXPECT_EQ(root.size(), 117u);
    // the record of the fixed point at the monitor's 10 significant digits
    for (size_t pos = 0, sep; (sep = roots[0].find(", ", pos)) != std::string::npos; pos = sep + 2)
        EXPECT_LE(significant_digits(roots[0].substr(pos, sep - pos)), 10) << roots[0].substr(pos, sep - pos);
    const auto saved = init_values(dir_ + "/files_init/Hyb_Variables.init");
    ASSERT_EQ(saved.size(), 12u);
    ASSERT_GE(root.size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(root[i], saved[i], 1e-9 * (1 + std::fabs(saved[i]))) << i;
    EXPECT_EQ(init_values(dir_ + "/files_init/Hyb_Parameters.init").size(), 38u);
    // Frame output is off in velkor.
    EXPECT_EQ(read_file(dir_ + "/files_out/hyb_states.txt"), "");
    EXPECT_EQ(read_file(dir_ + "/files_out/hyb.log").find(":DoImpact: called with type"),
              std::string::npos);
}

TEST_F(VelkorRun, ConsoleReportHasItsSectionsInOrder)
{
    const auto lines = lines_of(result_.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "perturbation size:1e-06");
    EXPECT_EQ(lines[1], "");
    // heading, number of rows, entries per row (0: complex entries checked apart)
    struct Sec {
        const char* heading;
        size_t rows;
        bool complex_entries;
        bool blank_after;
    };
    const Sec expected[] = {
        {"eigenvectors    :", 6, true, false},
        {"eigenvectors self projected    :", 6, true, false},
        {"singularvectors :", 6, false, false},
        {"singularvectors self projected    :", 6, false, false},
        {"singularvectors projected on eigenvectors :", 6, true, false},
        {"eigenvectors component magnitudes squared :", 6, false, true},
        {"eigenvalues       :", 1, true, false},
        {"eigenvalues mag   :", 1, false, false},
        {"eigenvalues phase :", 1, false, false},
        {"singularvalues    :", 1, false, true},
    };
    size_t k = 2;
    for (const Sec& s : expected) {
        SCOPED_TRACE(s.heading);
        ASSERT_LT(k, lines.size());
        EXPECT_EQ(lines[k++], s.heading);
        for (size_t r = 0; r < s.rows; ++r, ++k) {
            ASSERT_LT(k, lines.size());
            const std::string& l = lines[k];
            EXPECT_EQ(l[0], ' ') << l; // each entry preceded by one blank
            if (s.complex_entries) {
                EXPECT_EQ(complexes(l).size(), 6u) << l;
                EXPECT_EQ(l.find("  "), std::string::npos) << l;
            } else {
                EXPECT_EQ(numbers(l).size(), 6u) << l;
                std::istringstream in(l);
                for (std::string tok; in >> tok;) EXPECT_LE(significant_digits(tok), 8) << tok;
            }
        }
        if (s.blank_after) {
            ASSERT_LT(k, lines.size());
            EXPECT_EQ(lines[k++], "");
        }
    }
    EXPECT_EQ(k, lines.size()); // nothing after the report
}

TEST_F(VelkorRun, ReportNumbersAreConsistent)
{
    const Report r = report();
    ASSERT_EQ(r.E.size(), 6u);
    ASSERT_EQ(r.VT.size(), 6u);
    ASSERT_EQ(r.lambda.size(), 6u);
    ASSERT_EQ(r.mag.size(), 6u);
    ASSERT_EQ(r.phase.size(), 6u);
    ASSERT_EQ(r.s.size(), 6u);
    const double tol = 1e-6; // the console has 8 significant digits
    for (size_t j = 0; j < 6; ++j) {
        EXPECT_NEAR(r.mag[j], std::abs(r.lambda[j]), tol);
        EXPECT_NEAR(r.phase[j], std::atan2(r.lambda[j].imag(), r.lambda[j].real()), tol);
        // eigenvectors have unit length, right singular vectors are orthonormal
        double n2 = 0.0;
        for (size_t i = 0; i < 6; ++i) n2 += std::norm(r.E[i][j]);
        EXPECT_NEAR(n2, 1.0, tol);
        for (size_t k = 0; k < 6; ++k) {
            double dot = 0.0;
            for (size_t c = 0; c < 6; ++c) dot += r.VT[j][c] * r.VT[k][c];
            EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, tol);
        }
        if (j > 0) {
            EXPECT_GE(r.s[j - 1], r.s[j]);
        }
    }
    // The same values in the monitor's files (10 significant digits).
    const auto eig = read_lines(dir_ + "/files_out/mon_eigvals.txt");
    ASSERT_EQ(eig.size(), 12u); // two blocks per pass
    for (size_t k = 0; k < 12; ++k) {
        const auto f = numbers(eig[k]);
        ASSERT_EQ(f.size(), 6u);
        EXPECT_NEAR(f[0], r.lambda[k % 6].real(), tol);
        EXPECT_NEAR(f[1], r.lambda[k % 6].imag(), tol);
        EXPECT_EQ(f[2], static_cast<double>(k / 6));
        EXPECT_EQ(f[5], static_cast<double>(k % 6));
    }
    const auto mags = read_lines(dir_ + "/files_out/mon_eigvals_mag.txt");
    ASSERT_EQ(mags.size(), 1u);
    EXPECT_EQ(mags[0][0], ' ');
    const auto mv = numbers(mags[0]);
    ASSERT_EQ(mv.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(mv[j], r.mag[j], tol);
    const auto sv = read_lines(dir_ + "/files_out/mon_singvals.txt");
    ASSERT_EQ(sv.size(), 1u);
    const auto svv = numbers(sv[0]);
    ASSERT_EQ(svv.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(svv[j], r.s[j], tol * std::max(1.0, r.s[j]));
    EXPECT_EQ(read_file(dir_ + "/files_out/mon_eigvects.txt"), "");
}

// Lines "column row value value^2 1-value^2", column index first, row by row.
TEST_F(VelkorRun, VectorFilesHaveOneLinePerComponent)
{
    const Report r = report();
    ASSERT_EQ(r.E.size(), 6u);
    ASSERT_EQ(r.VT.size(), 6u);
    const auto sv = read_lines(dir_ + "/files_out/velkor_singvect.txt");
    const auto ev = read_lines(dir_ + "/files_out/velkor_eigvect.txt");
    ASSERT_EQ(sv.size(), 36u);
    ASSERT_EQ(ev.size(), 36u);
    const double tol = 2e-5; // 6 significant digits
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = 0; j < 6; ++j) {
            const size_t k = 6 * i + j;
            std::istringstream in(sv[k]);
            std::string col, row;
            in >> col >> row;
            EXPECT_EQ(col, std::to_string(j));
            EXPECT_EQ(row, std::to_string(i));
            const auto f = numbers(sv[k]);
            ASSERT_EQ(f.size(), 5u) << sv[k];
            const double v = r.VT[i][j];
            EXPECT_NEAR(f[2], v, tol);
            EXPECT_NEAR(f[3], v * v, tol);
            EXPECT_NEAR(f[4], 1 - v * v, tol);

            const auto g = numbers(ev[k]);
            ASSERT_EQ(g.size(), 5u) << ev[k];
            EXPECT_EQ(g[0], static_cast<double>(j));
            EXPECT_EQ(g[1], static_cast<double>(i));
            const std::complex<double> e = r.E[i][j];
            EXPECT_NEAR(g[2], e.real(), tol);
            EXPECT_NEAR(g[3], std::norm(e), tol);
            EXPECT_NEAR(g[4], 1 - std::norm(e), tol);
        }
}

TEST_F(VelkorRun, EigenvectorPictureLines)
{
    const Report r = report();
    ASSERT_EQ(r.E.size(), 6u);
    const auto tex = read_lines(dir_ + "/files_out/velkor_eigvectgraphs.tex");
    const size_t per = 20;
    ASSERT_EQ(tex.size(), 7 * per);
    EXPECT_EQ(tex[0], "\\begin{picture}(1, 3.2)");
    // Label heights y - 0.075 with y = 2.4 - 0.4 i - 0.2 in doubles; the first
    // is exactly 2.125, which rounds to even at 3 digits.
    EXPECT_EQ(tex[6], " \\put(0.0, 2.12){\\footnotesize{\\vcompa}}");
    EXPECT_EQ(tex[9], " \\put(0.0, 0.925){\\footnotesize{\\vcompd}}");
    EXPECT_EQ(tex[11], " \\put(0.0, 0.125){\\footnotesize{\\vcompf}}");
    EXPECT_EQ(tex[12], " \\put(0.0, 3.2){\\tiny{magnitude}}");
    EXPECT_EQ(tex[13], " \\put(0.0, 2.8){\\tiny{phase}}");
    const char* frame_end[] = {" \\linethickness{0.05cm}", " \\put(1.2, 0){\\line(0, 1){2.4}}",
                               " \\put(1.2, 0){\\line(-1, 0){0.2}}",
                               " \\put(1.2, 2.4){\\line(-1, 0){0.2}}", "\\end{picture}",
                               "\\hspace{0.4cm}"};
    const char* frame_begin[] = {"\\begin{picture}(1, 3.2)", " \\linethickness{0.05cm}",
                                 " \\put(-0.2, 0){\\line(0, 1){2.4}}",
                                 " \\put(-0.2, 0){\\line(1, 0){0.2}}",
                                 " \\put(-0.2, 2.4){\\line(1, 0){0.2}}",
                                 " \\linethickness{0.15cm}"};
    const double ys[6] = {2.2, 1.8, 1.4, 1.0, 0.6, 0.2};
    for (size_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const size_t b = k * per;
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(tex[b + i], frame_begin[i]);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(tex[b + 14 + i], frame_end[i]);
        if (k == 0) continue;
        const size_t e = k - 1;
        for (size_t i = 0; i < 6; ++i) {
            // " \put(0.0, y){\line(1, 0){b}}" with b = |E(i,e)|^2, 0 below 0.01
            const std::string& l = tex[b + 6 + i];
            double y = 0, len = -1;
            ASSERT_EQ(std::sscanf(l.c_str(), " \\put(0.0, %lf){\\line(1, 0){%lf}}", &y, &len), 2)
                << l;
            EXPECT_NEAR(y, ys[i], 1e-12);
            double bar = std::norm(r.E[i][e]);
            if (bar < 0.01) bar = 0;
            EXPECT_NEAR(len, bar, 0.005 * std::max(bar, 1e-3)) << l; // 3 digits
        }
        double mag = 0, phase = 0;
        ASSERT_EQ(std::sscanf(tex[b + 12].c_str(), " \\put(0.0, 3.2){\\tiny{%lf}}", &mag), 1);
        ASSERT_EQ(std::sscanf(tex[b + 13].c_str(), " \\put(0.0, 2.8){\\tiny{%lf}}", &phase), 1);
        EXPECT_NEAR(mag, r.mag[e], 0.005 * std::max(r.mag[e], 1e-3));
        EXPECT_NEAR(phase, r.phase[e], 0.005 * std::max(std::fabs(r.phase[e]), 1e-3));
    }
}

// ---------------------------------------------------------------------------
// Independent checks: SciPy's solve_ivp on equations derived from the
// geometry, with its own event detection.

std::map<std::string, std::vector<double>> oracle(const std::string& mode, const std::string& dir,
                                                  const std::string& state_file)
{
    const std::string cmd = "'" + oracle_python + "' '" + oracle_script + "' " + mode + " '" + dir +
                            "/files_init/" + state_file + "' '" + dir + "/files_init/pars.init' '" +
                            dir + "/files_init/mapindex.init'";
    std::map<std::string, std::vector<double>> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::istringstream in(buf);
        std::string key;
        in >> key;
        for (double d; in >> d;) out[key].push_back(d);
    }
    pclose(p);
    return out;
}

std::vector<int> map_index(const std::string& dir)
{
    std::vector<int> idx;
    for (double v : init_values(dir + "/files_init/mapindex.init")) idx.push_back(static_cast<int>(v));
    return idx;
}

TEST_F(VelkorRun, FixedPointAgreesWithIndependentIntegration)
{
    ASSERT_EQ(result_.status, 0);
    // One Newton step of the oracle's own map from velkor's fixed point.
    auto o = oracle("newton", dir_, "Hyb_Variables.init");
    ASSERT_EQ(o["fixedpoint"].size(), 6u);
    const auto v = init_values(dir_ + "/files_init/Hyb_Variables.init");
    const auto idx = map_index(dir_);
    ASSERT_EQ(idx.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(o["fixedpoint"][j], v[idx[j]], 1e-6) << j;
    ASSERT_EQ(o["residual"].size(), 1u);
    EXPECT_LT(o["residual"][0], 1e-6); // P(x*) - x* in the oracle's map
}

// The published spectrum: eigenvalues and singular values of the map's
// Jacobian at the fixed point, against the oracle's own central differences
// of its own map (entries good to about 1e-6; velkor's console has 8 digits).
TEST_F(VelkorRun, SpectrumAgreesWithIndependentIntegration)
{
    ASSERT_EQ(result_.status, 0);
    const Report r = report();
    ASSERT_EQ(r.lambda.size(), 6u);
    ASSERT_EQ(r.s.size(), 6u);
    auto o = oracle("jacobian", dir_, "Hyb_Variables.init");
    ASSERT_EQ(o["eigenvalues"].size(), 12u);
    ASSERT_EQ(o["singularvalues"].size(), 6u);
    std::vector<std::complex<double>> want;
    for (size_t j = 0; j < 6; ++j) want.emplace_back(o["eigenvalues"][2 * j], o["eigenvalues"][2 * j + 1]);
    // The orders of the two eigen solvers need not agree: each of velkor's
    // eigenvalues against the nearest of the oracle's not yet taken.
    for (const std::complex<double>& z : r.lambda) {
        size_t best = 0;
        for (size_t k = 1; k < want.size(); ++k)
            if (std::abs(want[k] - z) < std::abs(want[best] - z)) best = k;
        EXPECT_NEAR(std::abs(want[best] - z), 0.0, 1e-5) << z;
        want.erase(want.begin() + static_cast<long>(best));
    }
    for (size_t j = 0; j < 6; ++j)
        EXPECT_NEAR(r.s[j], o["singularvalues"][j], 1e-5 * std::max(1.0, r.s[j])) << j;
}

TEST_F(VelkorRun, OneMapIterationAndEventTimesAgreeWithIndependentIntegration)
{
    ASSERT_EQ(result_.status, 0);
    // pontrel 1 from the fixed point: one map iteration on the simulator's own
    // state, recorded around the impact and at its end.
    const std::string dir = copy_workdir(dir_);
    ASSERT_FALSE(dir.empty());
    const Result p = run(dir, pontrel, {"pontrel", "1"});
    ASSERT_EQ(p.status, 0) << p.err;

    auto o = oracle("map", dir, "Hyb_Variables.last"); // the state pontrel started from
    ASSERT_EQ(o["liftoff"].size(), 1u);
    ASSERT_EQ(o["touchdown"].size(), 1u);
    ASSERT_EQ(o["section"].size(), 6u);

    // Lift-off: the state change logged with its time.
    double liftoff = NAN;
    for (const std::string& l : read_lines(dir + "/files_out/hyb.log"))
        if (l.find(":ChangeState: from 'stance' to 'freefall'") != std::string::npos) {
            const auto c = l.find(':');
            liftoff = std::strtod(l.c_str() + c + 1, nullptr);
            break;
        }
    EXPECT_NEAR(liftoff, o["liftoff"][0], 1e-6);

    const auto pre = read_lines(dir + "/files_out/hyb_preimpacts.txt");
    ASSERT_GE(pre.size(), 1u);
    const auto pre_rec = record(pre[0]);
    ASSERT_EQ(pre_rec.size(), 117u);
    EXPECT_NEAR(pre_rec[106], o["touchdown"][0], 1e-6); // column 106: Time

    const auto maps = read_lines(dir + "/files_out/hyb_maps.txt");
    ASSERT_EQ(maps.size(), 1u);
    const auto end = record(maps[0]);
    ASSERT_EQ(end.size(), 117u);
    const auto idx = map_index(dir);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(end[idx[j]], o["section"][j], 1e-6) << j;
    remove_dir(dir);
}

// ---------------------------------------------------------------------------
// Sweeps

TEST_F(VelkorRun, SweepPrintsOneLinePerSize)
{
    ASSERT_EQ(result_.status, 0);
    const std::string dir = copy_workdir(dir_); // start at the fixed point
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, velkor, {"velkor", "1e-4", "1e-8", "4"});
    EXPECT_EQ(r.status, 0);
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "sweeping perturbation size with 4 steps");
    // The fourth product 1e-4 * 0.1^4 is 1.0000000000000004e-08, still above
    // the final size, so a fifth pass runs at it.
    const char* sizes[] = {"0.0001", "1e-05", "1e-06", "1e-07", "1e-08"};
    for (size_t k = 0; k < 5; ++k) {
        const std::string& l = lines[k + 1];
        SCOPED_TRACE(l);
        const std::string head = std::string(sizes[k]) + "  ";
        EXPECT_EQ(l.compare(0, head.size(), head), 0);
        EXPECT_EQ(l.back(), ' ');
        const auto f = numbers(l);
        ASSERT_EQ(f.size(), 13u); // size, 6 magnitudes, 6 singular values
        for (size_t j = 8; j < 13; ++j) EXPECT_GE(f[j - 1], f[j]); // descending
    }
    EXPECT_FALSE(exists(dir + "/files_out/velkor_singvect.txt"));
    EXPECT_FALSE(exists(dir + "/files_out/velkor_eigvect.txt"));
    EXPECT_FALSE(exists(dir + "/files_out/velkor_eigvectgraphs.tex"));
    const auto eig = read_lines(dir + "/files_out/mon_eigvals.txt");
    ASSERT_EQ(eig.size(), 60u); // two blocks per pass
    EXPECT_EQ(numbers(eig.back())[2], 9.0);
    remove_dir(dir);
}

// Sweeps whose size would grow without end, or whose step count is no whole
// number from 1, are refused: the banner, the argument named, nothing run.
struct EndlessCase {
    std::vector<std::string> args;
    const char* refused; // the start of the line on standard error
    const char* name;
};
// Test names and parameter listings show the command line, so that they are
// readable and the same from run to run (the default printer dumps bytes,
// pointers included).
std::string command_line(const std::vector<std::string>& argv)
{
    std::string s;
    for (const std::string& a : argv) s += (s.empty() ? "" : " ") + ("\"" + a + "\"");
    return s;
}
void PrintTo(const EndlessCase& c, std::ostream* os) { *os << command_line(c.args); }

class VelkorEndlessSweep : public VelkorRun, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(VelkorEndlessSweep, IsRefused)
{
    ASSERT_EQ(result_.status, 0);
    const std::string dir = copy_workdir(dir_);
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, velkor, GetParam().args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, velkor_banner());
    EXPECT_EQ(r.err.rfind(GetParam().refused, 0), 0u) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(read_lines(dir + "/files_out/mon_eigvals_mag.txt").empty());
    remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VelkorEndlessSweep,
    ::testing::Values(EndlessCase{{"velkor", "1e-6", "1e-3", "0"}, "velkor: refused the final size \"1e-3\"",
                                  "ZeroSteps"}, // factor inf
                      EndlessCase{{"velkor", "1e-6", "1e-8", "-2"}, "velkor: refused the step count \"-2\"",
                                  "NegativeSteps"}, // 10
                      EndlessCase{{"velkor", "1e-6", "1e-3", "0.5"}, "velkor: refused the final size \"1e-3\"",
                                  "HalfStepUp"}), // 1e6
    [](const ::testing::TestParamInfo<EndlessCase>& i) { return std::string(i.param.name); });

TEST_F(VelkorRun, NegativeSizeIsRefused)
{
    ASSERT_EQ(result_.status, 0);
    const std::string dir = copy_workdir(dir_);
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, velkor, {"velkor", "-1e-5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, velkor_banner());
    EXPECT_EQ(r.err, "velkor: refused the perturbation size \"-1e-5\": it must be a positive finite decimal "
                     "number, such as 1e-6\n");
    remove_dir(dir);
}

// Without files_out/ every output file fails to open; each is reported when
// it fails and the analysis still runs and prints its report. At the end
// the 17 files are named again with the reason, and the status is 3.
TEST(Velkor, ReportsFilesThatCannotBeOpenedAndGoesOn)
{
    const std::string dir = make_workdir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(std::system(("rmdir '" + dir + "/files_out'").c_str()), 0);
    const Result r = run(dir, velkor, {"velkor"});
    EXPECT_EQ(r.status, 3);
    auto err = lines_of(r.err);
    // the run's summary comes between the failed opens and the lost outputs
    const auto summary = std::find(err.begin(), err.end(), "velkor summary:");
    const auto lost = std::find_if(summary, err.end(), [](const std::string& l) {
        return l.rfind("not written: ", 0) == 0;
    });
    err.erase(summary, lost);
    ASSERT_EQ(err.size(), 34u) << r.err;
    const std::vector<std::string> tail(err.begin() + 7, err.begin() + 17);
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "couldn't open mon.log", "couldn't open mon_eigvals.txt",
                        "couldn't open mon_eigvects.txt", "couldn't open mon_singvals.txt",
                        "couldn't open mon_geigvals_mag.txt", "couldn't open mon_roots.txt",
                        "couldn't open files_out/velkor_singvect.txt",
                        "couldn't open files_out/velkor_eigvect.txt",
                        "couldn't open files_out/velkor_eigvectgraphs.tex",
                        "couldn't open files_out/velkor_exact_multipliers.txt"}));
    for (size_t k = 17; k < err.size(); ++k) {
        EXPECT_EQ(err[k].rfind("not written: files_out/", 0), 0u) << err[k];
        EXPECT_NE(err[k].find(": couldn't open it: No such file or directory"), std::string::npos)
            << err[k];
    }
    EXPECT_EQ(err.back(),
              "not written: files_out/velkor_exact_multipliers.txt: couldn't open it: No such file "
              "or directory");
    EXPECT_EQ(r.out.rfind("perturbation size:1e-06\n", 0), 0u);
    remove_dir(dir);
}

// velkor 1 differentiates the map with perturbations of size 1; one of them
// chatters at a grazing foot contact, where a touch-down is located before
// the lift-off that led to it. That iteration fails (the clock went back),
// the analysis goes on, and the run ends with status 2: its Jacobian is not
// the map's. Run under a file-size and a processor-time limit, so that a
// failure gone unnoticed ends the run instead of filling the disk.
TEST(Velkor, SizeOneEndsDespiteAFailedMapIteration)
{
    const std::string dir = make_workdir();
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, "/usr/bin/prlimit", {"prlimit", "--fsize=33554432", "--cpu=300", velkor, "1"});
    ASSERT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out.rfind("perturbation size:1\n", 0), 0u);
    EXPECT_NE(r.err.find("velkor: a map iteration of the Jacobian failed (the clock went back)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_lines(dir + "/files_out/mon.log"), std::vector<std::string>{"FindRoot: status 0"});
    const std::string back = ":IterateMap: ******Error******: the clock went back by ";
    int backs = 0, exits = 0;
    for (const std::string& l : read_lines(dir + "/files_out/hyb.log")) {
        if (l.find(back) != std::string::npos) ++backs;
        if (l.find(":IterateMap: ******Error****** detected: exited") != std::string::npos) ++exits;
    }
    EXPECT_GE(backs, 1);
    EXPECT_EQ(exits, backs);
    // Newton's evaluations, then the 13 of the Jacobian: one record each
    EXPECT_GE(read_lines(dir + "/files_out/hyb_maps.txt").size(), 13u);
    // a few MB of records and logs, not the gigabytes of an endless iteration
    std::uintmax_t bytes = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir + "/files_out")) bytes += f.file_size();
    EXPECT_LT(bytes, 8u << 20);
    // the report describes a Jacobian of finite numbers
    const auto mags = numbers(read_file(dir + "/files_out/mon_eigvals_mag.txt"));
    ASSERT_EQ(mags.size(), 6u);
    for (double m : mags) EXPECT_TRUE(std::isfinite(m)) << m;
    remove_dir(dir);
}

// velkor 1.4: one map evaluation of the Jacobian touches down in more than a
// hundred steps in a row, each a short bounce that carries the clock on a
// little, while the bounces shrink towards rest; the stall guard does not cut
// them (each step makes progress), but the last touch-down is located before
// the bounce that led to it, and that iteration fails there, as do two
// evaluations whose section comes a few 1e-8 after their start with a
// lift-off and a touch-down between (chatter). The Jacobian holds failed
// iterations: status 2.
TEST(Velkor, ShortBouncesAreNotCutByTheStallGuard)
{
    const std::string dir = make_workdir();
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, "/usr/bin/prlimit", {"prlimit", "--fsize=33554432", "--cpu=300", velkor, "1.4"});
    ASSERT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(read_lines(dir + "/files_out/mon.log"), std::vector<std::string>{"FindRoot: status 0"});
    // the longest run of consecutive steps (log counters) with a touch-down
    long prev = -2, run_length = 0, longest = 0;
    int stalls = 0, backs = 0, chatters = 0;
    for (const std::string& l : read_lines(dir + "/files_out/hyb.log")) {
        if (l.find(":IterateMap: ******Error******: no progress in time") != std::string::npos) ++stalls;
        if (l.find(":IterateMap: ******Error******: the clock went back") != std::string::npos) ++backs;
        if (l.find(" the orbit chatters") != std::string::npos) ++chatters;
        if (l.find(":ChangeState: from 'freefall' to 'stance'") == std::string::npos) continue;
        const long counter = std::strtol(l.c_str(), nullptr, 10);
        run_length = counter == prev + 1 ? run_length + 1 : 1;
        prev = counter;
        longest = std::max(longest, run_length);
    }
    EXPECT_GT(longest, 100);
    EXPECT_EQ(stalls, 0);
    EXPECT_GE(backs, 1);
    EXPECT_GE(chatters, 1);
    remove_dir(dir);
}

// ---------------------------------------------------------------------------
// Banners and exit statuses

struct BannerCase {
    const std::string* program;
    std::vector<std::string> argv;
    int status;
    bool banner;
    const char* name;
};

std::string banner_name(const ::testing::TestParamInfo<BannerCase>& i) { return i.param.name; }
void PrintTo(const BannerCase& c, std::ostream* os)
{
    *os << command_line(c.argv) << " -> status " << c.status << (c.banner ? ", banner" : "");
}

class Banner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(Banner, StatusAndBanner)
{
    const BannerCase& c = GetParam();
    const std::string dir = make_workdir();
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, *c.program, c.argv);
    EXPECT_EQ(r.status, c.status);
    const std::string banner = c.program == &velkor ? velkor_banner() : pontrel_banner();
    if (c.banner) {
        EXPECT_EQ(r.out, banner);
        // a refused count is also named on standard error
        if (c.program == &pontrel && c.argv.size() > 1)
            EXPECT_EQ(r.err, "pontrel: refused the count \"" + c.argv[1] +
                                 "\": the number of iterations must be a whole number from 0 to 4294967295\n");
        else if (c.program == &velkor)
            EXPECT_EQ(r.err, "velkor: refused the perturbation size \"" + c.argv[1] +
                                 "\": it must be a positive finite decimal number, such as 1e-6\n");
        else
            EXPECT_EQ(r.err, "");
        // Nothing was constructed: no output file exists.
        EXPECT_FALSE(exists(dir + "/files_out/hyb.log"));
        EXPECT_FALSE(exists(dir + "/files_out/mon.log"));
        EXPECT_FALSE(exists(dir + "/files_init/Hyb_Variables.init"));
    } else {
        EXPECT_EQ(r.out.find(banner), std::string::npos);
    }
    remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Velkor, Banner,
    ::testing::Values(BannerCase{&velkor, {"velkor", "0"}, 1, true, "Zero"},
                      BannerCase{&velkor, {"velkor", "-0.0"}, 1, true, "NegativeZero"},
                      BannerCase{&velkor, {"velkor", "abc"}, 1, true, "NotANumber"},
                      BannerCase{&velkor, {"velkor", "nan"}, 1, true, "NaN"},
                      BannerCase{&velkor, {"velkor", "inf"}, 1, true, "Infinite"},
                      BannerCase{&velkor, {"velkor", "1e-400"}, 1, true, "Underflow"}, // underflows to 0
                      BannerCase{&velkor, {"velkor", "0", "1e-8", "4"}, 1, true, "ZeroSweepStart"}),
    banner_name);

INSTANTIATE_TEST_SUITE_P(
    Pontrel, Banner,
    ::testing::Values(BannerCase{&pontrel, {"pontrel"}, 1, true, "NoArgument"},
                      BannerCase{&pontrel, {"pontrel", "-3"}, 1, true, "Negative"},
                      BannerCase{&pontrel, {"pontrel", "abc"}, 1, true, "NotANumber"},
                      BannerCase{&pontrel, {"pontrel", ""}, 1, true, "Empty"},
                      BannerCase{&pontrel, {"pontrel", "4294967296"}, 1, true, "AboveUnsigned"}, // > UINT_MAX
                      BannerCase{&pontrel, {"pontrel", "99999999999999999999"}, 1, true, "OutOfRange"},
                      BannerCase{&pontrel, {"pontrel", "1e3"}, 1, true, "Exponent"},
                      BannerCase{&pontrel, {"pontrel", "2.5"}, 1, true, "Fraction"},
                      BannerCase{&pontrel, {"pontrel", "3x"}, 1, true, "TrailingText"},
                      BannerCase{&pontrel, {"pontrel", " 1 "}, 0, false, "Blanks"}),
    banner_name);

// pontrel 0: no iteration and nothing in mon.log, status 0; the destructor
// still saves the start state as the next initial state.
TEST(Pontrel, ZeroIterationsWalkNothingAndSaveTheState)
{
    const std::string dir = make_workdir();
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, pontrel, {"pontrel", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(pontrel_banner()), std::string::npos);
    EXPECT_TRUE(exists(dir + "/files_out/mon.log"));
    EXPECT_EQ(read_file(dir + "/files_out/mon.log"), "");
    EXPECT_EQ(read_file(dir + "/files_out/hyb_maps.txt"), "");
    EXPECT_EQ(read_file(dir + "/files_out/hyb_states.txt"), "");
    const auto saved = init_values(dir + "/files_init/Hyb_Variables.init");
    ASSERT_EQ(saved.size(), 12u);
    EXPECT_EQ(saved, init_values(dir + "/files_init/Hyb_Variables.last"));
    EXPECT_EQ(init_values(dir + "/files_init/Hyb_Parameters.init"),
              init_values(dir + "/files_init/pars.init"));
    remove_dir(dir);
}

// pontrel with a count: the walk's verdict, frame output on, state saved,
// and the impacts of the walk.
TEST(Pontrel, WalkReportsItsVerdictWithFrameOutput)
{
    const std::string dir = make_workdir();
    ASSERT_FALSE(dir.empty());
    const Result r = run(dir, pontrel, {"pontrel", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto log = read_lines(dir + "/files_out/mon.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("WalkToFixedPoint: reached max steps before convergence: steps=2 diffmag=", 0),
              0u)
        << log[0];
    EXPECT_EQ(read_lines(dir + "/files_out/hyb_maps.txt").size(), 2u);
    EXPECT_FALSE(read_lines(dir + "/files_out/hyb_states.txt").empty());
    EXPECT_NE(read_file(dir + "/files_out/hyb.log").find(":DoImpact: called with type 'stance'"),
              std::string::npos);
    // The monitor's analysis files exist and stay empty.
    for (const char* f : {"mon_eigvals.txt", "mon_eigvects.txt", "mon_singvals.txt",
                          "mon_eigvals_mag.txt", "mon_roots.txt"}) {
        EXPECT_TRUE(exists(dir + "/files_out/" + f)) << f;
        EXPECT_EQ(read_file(dir + "/files_out/" + f), "") << f;
    }
    EXPECT_EQ(init_values(dir + "/files_init/Hyb_Variables.init").size(), 12u);

    // Impact invariants from the records around each touch-down (a plastic
    // impact onto the stance constraints footz, slot, footx):
    //  - the constraint velocities J v+ vanish;
    //  - the kinetic energy lost is 1/2 (v- - v+)^T M (v- - v+), since
    //    M (v+ - v-) = J^T impulse and J v+ = 0.
    // Rows J from the geometry in closed form (q0..q5, parameters 0..9).
    const auto pre = read_lines(dir + "/files_out/hyb_preimpacts.txt");
    const auto post = read_lines(dir + "/files_out/hyb_postimpacts.txt");
    ASSERT_EQ(pre.size(), 2u);
    ASSERT_EQ(post.size(), pre.size());
    for (size_t k = 0; k < pre.size(); ++k) {
        SCOPED_TRACE(k);
        const auto a = record(pre[k]), b = record(post[k]);
        ASSERT_EQ(a.size(), 117u);
        ASSERT_EQ(b.size(), 117u);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(a[i], b[i]); // positions unchanged
        const double* P = &b[24];
        const double m0 = P[0], i0 = P[1], m1 = P[2], i1 = P[3];
        const double r1x = P[6], r1z = P[7], l1 = P[8], rfoot = P[9];
        const double q0 = b[0], q1 = b[1], q2 = b[2], q3 = b[3], q4 = b[4], q5 = b[5];
        const double s0 = std::sin(q0), c0 = std::cos(q0), s3 = std::sin(q3), c3 = std::cos(q3);
        const double A = l1 - rfoot - r1z, d = q0 - q3;
        const double u = q4 - q1 + r1x * c3 + r1z * s3, w = q2 - q5 + r1x * s3 - r1z * c3;
        const double J[3][6] = {
            {0, 0, 0, A * s3 - r1x * c3, 0, 1},                                        // footz
            {w * c0 - u * s0, -c0, s0, r1x * std::sin(d) + r1z * std::cos(d), c0, -s0}, // slot
            {0, 0, 0, -rfoot - A * c3 - r1x * s3, 1, 0}};                             // footx
        const double* vp = &b[6];
        const double* vm = &a[6];
        for (const auto& row : J) {
            double c = 0;
            for (size_t i = 0; i < 6; ++i) c += row[i] * vp[i];
            EXPECT_NEAR(c, 0.0, 1e-12);
        }
        const double M[6] = {i0, m0, m0, i1, m1, m1};
        double ke_m = 0, ke_p = 0, loss = 0;
        for (size_t i = 0; i < 6; ++i) {
            ke_m += 0.5 * M[i] * vm[i] * vm[i];
            ke_p += 0.5 * M[i] * vp[i] * vp[i];
            loss += 0.5 * M[i] * (vm[i] - vp[i]) * (vm[i] - vp[i]);
        }
        EXPECT_GT(loss, 0.0);
        EXPECT_NEAR(ke_m - ke_p, loss, 1e-12 * ke_m);
        EXPECT_NEAR(a[95], ke_m, 1e-12); // the KE column of the records
        EXPECT_NEAR(b[95], ke_p, 1e-12);
    }
    remove_dir(dir);
}

} // namespace
