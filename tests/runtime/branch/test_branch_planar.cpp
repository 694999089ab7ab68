// branch on the planar model: its command line and refusals, lost outputs,
// and the period doubling below the shipped EI, checked against velkor runs
// on either side.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tool_run.h"
#include "branch_runs.h"

namespace {

namespace fs = std::filesystem;
using branch_test::read_table;
using branch_test::velkor_eigenvalues;

const std::string branch_tool = BRANCH_PATH;
const std::string velkor = VELKOR_PATH;
const fs::path init_dir = PLANAR_INIT_DIR;

using BranchPlanar = branch_test::TempDirTest;

// The real multiplier nearest -1.
double nearest_minus_one(const std::vector<std::complex<double>>& m)
{
    double best = 0, d = 1e9;
    for (const auto& z : m)
        if (z.imag() == 0.0 && std::fabs(z.real() + 1) < d) {
            d = std::fabs(z.real() + 1);
            best = z.real();
        }
    return best;
}

struct BadLine {
    const char* what;
    std::vector<std::string> args;
    std::string refusal; // the one line on standard error, after "branch: "
    // a bad command line gets the usage on standard output as well; refused
    // input does not, and a map coordinate is known only once the simulator
    // has opened its files
    enum { grammar, input, late_input } kind = grammar;
};

TEST_F(BranchPlanar, BadCommandLinesAreRefusedWithOneLineAndStatus1)
{
    const std::string steps = " refused: a whole number from 1 to 1000000 is needed";
    const std::string tol = " refused: a positive finite number is needed";
    const std::string finite = " refused: a finite number is needed";
    const std::vector<BadLine> cases = {
        {"no arguments", {}, "too few arguments (0): NAME FROM TO STEPS are needed, TOL may follow"},
        {"three arguments", {"EI", "0.3", "0.4"}, "too few arguments (3): NAME FROM TO STEPS are needed, TOL may follow"},
        {"six arguments", {"EI", "0.3", "0.4", "2", "1e-5", "x"},
         "too many arguments: \"x\" follows TOL; NAME FROM TO STEPS [TOL] are taken"},
        {"no steps", {"EI", "0.3", "0.4", "0"}, "STEPS \"0\"" + steps},
        {"negative steps", {"EI", "0.3", "0.4", "-1"}, "STEPS \"-1\"" + steps},
        {"steps 1e9", {"EI", "0.3", "0.4", "1e9"}, "STEPS \"1e9\"" + steps},
        {"steps 12abc", {"EI", "0.3", "0.4", "12abc"}, "STEPS \"12abc\"" + steps},
        {"fractional steps", {"EI", "0.3", "0.4", "2.5"}, "STEPS \"2.5\"" + steps},
        {"steps beyond int", {"EI", "0.4491", "0.46", "2147483648"}, "STEPS \"2147483648\"" + steps},
        {"FROM not a number", {"EI", "x", "0.4", "2"}, "FROM \"x\"" + finite},
        {"FROM nan", {"EI", "nan", "0.4", "2"}, "FROM \"nan\"" + finite},
        {"FROM with text after it", {"EI", "0.4391x", "0.4", "2"}, "FROM \"0.4391x\"" + finite},
        {"TO not finite", {"EI", "0.3", "inf", "2"}, "TO \"inf\"" + finite},
        {"FROM equal to TO", {"EI", "0.3", "0.30", "2"},
         "FROM \"0.3\" and TO \"0.30\" are the same value: they must differ"},
        {"negative TOL", {"EI", "0.3", "0.4", "2", "-1"}, "TOL \"-1\"" + tol},
        {"TOL nan", {"EI", "0.3", "0.4", "2", "nan"}, "TOL \"nan\"" + tol},
        {"zero TOL", {"EI", "0.3", "0.4", "2", "0"}, "TOL \"0\"" + tol},
        {"unknown option", {"--fast", "EI", "0.3", "0.4", "2"},
         "unknown option \"--fast\"; the options are --natural, --max-points, --step-min, --step-max, "
         "--label-every, --from-label, --from-run, --period-doubling, --curve, --diagram, -h, --help"},
        {"option without its value", {"EI", "0.3", "0.4", "2", "--max-points"}, "--max-points needs a value"},
        {"bad count of points", {"--max-points", "0", "EI", "0.3", "0.4", "2"},
         "--max-points \"0\" refused: a whole number from 1 to 1000000000 is needed"},
        {"bad step bound", {"--step-max", "-1", "EI", "0.3", "0.4", "2"},
         "--step-max \"-1\" refused: a positive number is needed"},
        {"switch without a label", {"--period-doubling", "EI", "0.3", "0.4", "2"},
         "--period-doubling starts at a label: --from-label is needed"},
        {"curve in its own parameter", {"--from-label", "1", "--curve", "EI", "EI", "0.3", "0.4", "2"},
         "--curve names NAME itself; it names the crossing's own parameter"},
        {"no such label", {"--from-label", "7", "EI", "0.3", "0.4", "2"},
         "--from-label: no label 7 in files_out/branch.tsv or files_out/branch_curve.tsv", BadLine::input},
        {"no such diagram coordinate", {"--diagram", "q9", "EI", "0.4491", "0.4291", "2"},
         "--diagram \"q9\": no map coordinate of that name; the map coordinates are: q0 q0_t q2 q2_t q3 q3_t",
         BadLine::late_input},
    };
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.what);
        support::tool_run r(branch_tool, init_dir, root / "bad", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors(), "branch: " + c.refusal + "\n");
        EXPECT_EQ(r.console().find("usage: branch [options] NAME FROM TO STEPS [TOL]") != std::string::npos,
                  c.kind == BadLine::grammar);
        if (c.kind != BadLine::late_input) {
            EXPECT_TRUE(fs::is_empty(r.dir / "files_out")); // nothing simulated
        } else {
            EXPECT_FALSE(fs::exists(r.out("branch.tsv"))); // nothing followed
        }
    }
}

// -h and --help, anywhere on the line: the help on standard output, status 0, nothing run.
TEST_F(BranchPlanar, HelpSaysWhatItReadsWritesAndNeeds)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"EI", "0.3", "0.4", "2", "--help"}, {"--bogus", "-h"}}) {
        support::tool_run r(branch_tool, init_dir, root / "help", args);
        EXPECT_EQ(r.status, 0);
        const std::string out = r.console();
        for (const char* part : {"Usage: branch [options] NAME FROM TO STEPS [TOL]", "Reads:", "Writes",
                                 "branch_events.tsv", "branch_L<N>_Hyb_Variables.init", "Needs: gnuplot",
                                 "Exit status:", "--from-label", "--period-doubling", "--curve"})
            EXPECT_NE(out.find(part), std::string::npos) << part;
        EXPECT_EQ(r.errors(), "");
        EXPECT_TRUE(fs::is_empty(r.dir / "files_out"));
    }
}

TEST_F(BranchPlanar, UnknownNameIsRefusedWithTheNames)
{
    support::tool_run r(branch_tool, init_dir, root / "unknown", {"Ei", "0.3", "0.4", "2"});
    EXPECT_EQ(r.status, 1);
    const std::string err = r.errors();
    EXPECT_NE(err.find("no parameter named \"Ei\""), std::string::npos) << err;
    const support::init_file pars = support::read_init(init_dir / "pars.init");
    ASSERT_EQ(pars.names.size(), 38u);
    std::string listed;
    for (const std::string& n : pars.names) listed += " " + n;
    EXPECT_NE(err.find("the parameters are:" + listed + "\n"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(r.dir / "files_out"));
}

// files_out/ unusable after velkor saved its fixed point: branch still runs
// from it, names every output it lost and exits with 3, and files_init/ is
// left as it was. Read-only is tested as the unprivileged user 65534 when the
// test runs as root (root ignores permissions).
struct LostOutputs {
    const char* what;
    std::function<void(const fs::path& files_out)> fault;
    bool unprivileged;
    const char* why; // strerror of the failed opens
};

TEST_F(BranchPlanar, LostOutputsAreNamedAndGiveStatus3)
{
    const std::vector<LostOutputs> cases = {
        {"files_out a plain file",
         [](const fs::path& d) {
             fs::remove_all(d);
             support::write_file(d, "not a directory\n");
         },
         false, "Not a directory"},
        {"files_out read-only",
         [](const fs::path& d) {
             for (const auto& e : fs::directory_iterator(d)) fs::permissions(e.path(), fs::perms::owner_read);
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
         },
         true, "Permission denied"},
    };
    const bool root_user = geteuid() == 0;
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const LostOutputs& c : cases) {
        SCOPED_TRACE(c.what);
        support::tool_run first(velkor, init_dir, root / c.what, {});
        ASSERT_EQ(first.status, 0);
        ASSERT_TRUE(fs::exists(first.init("Hyb_Variables.init")));
        const bool as_nobody = c.unprivileged && root_user;
        if (as_nobody) {
            // files_init/ readable, not writable: branch writes nothing there
            fs::permissions(first.dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
            fs::permissions(first.dir / "files_init", fs::perms::owner_all | fs::perms::others_read |
                                                          fs::perms::others_exec);
            for (const auto& e : fs::directory_iterator(first.dir / "files_init"))
                fs::permissions(e.path(), fs::perms::others_read, fs::perm_options::add);
        }
        const auto before = support::file_tree(first.dir / "files_init");
        c.fault(first.dir / "files_out");

        std::vector<std::string> argv{branch_tool, "EI", "0.4491", "0.4291", "2"};
        if (as_nobody)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const fs::path out = first.dir / "branch.out", err = first.dir / "branch.err";
        const int status = support::run_program(argv[0], argv, first.dir, out, err);
        if (fs::is_directory(first.dir / "files_out")) fs::permissions(first.dir / "files_out", fs::perms::owner_all);

        const std::string e = support::read_file(err);
        EXPECT_EQ(status, 3) << e;
        for (const std::string f : {"branch.tsv", "branch_curve.tsv", "branch_events.tsv", "branch.log"})
            EXPECT_NE(e.find("not written: files_out/" + f + ": couldn't open it: " + c.why + "\n"),
                      std::string::npos)
                << f << "\n" << e;
        EXPECT_NE(e.find("not written: files_out/branch_Hyb_Variables.init and "
                         "files_out/branch_Hyb_Parameters.init: state not saved: "),
                  std::string::npos)
            << e;
        EXPECT_NE(support::read_file(out).find("branch completed: EI from 0.4491 to 0.4291\n"), std::string::npos);
        EXPECT_EQ(support::file_tree(first.dir / "files_init"), before);
    }
}

// From velkor's saved fixed point at EI = 0.3195 down to 0.3185 (found by a
// first coarse branch from the shipped EI, 0.4491): one real multiplier
// passes -1. The located value lies between two velkor runs (the
// shipped start, pars.init edited, no saved state) whose multipliers lie on
// either side of -1. In both stepping modes.
class FlipBelowTheShippedEI : public branch_test::TempDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FlipBelowTheShippedEI, LocatedAndConfirmedOnEitherSide)
{
    const bool natural = GetParam();
    support::tool_run first(velkor, init_dir, root / "run", {}, {{"EI", 0.3195}});
    ASSERT_EQ(first.status, 0);
    ASSERT_TRUE(fs::exists(first.init("Hyb_Variables.init")));
    const auto before = support::file_tree(first.dir / "files_init");

    const fs::path out = first.dir / "branch.out", err = first.dir / "branch.err";
    std::vector<std::string> argv = {branch_tool, "EI", "0.3195", "0.3185", "1", "5e-5"};
    if (natural) argv.insert(argv.begin() + 1, "--natural");
    const int status = support::run_program(branch_tool, argv, first.dir, out, err);
    ASSERT_EQ(status, 0) << support::read_file(err);
    EXPECT_EQ(support::file_tree(first.dir / "files_init"), before);

    // the table: coordinates by name, the multipliers followed, the flip's row between the ends
    const branch_test::Table t = read_table(first.out("branch.tsv"));
    const std::vector<std::string> head = {"EI", "status", "q0", "q0_t", "q2", "q2_t", "q3", "q3_t"};
    ASSERT_GE(t.header.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(t.header.begin(), t.header.begin() + head.size()), head);
    const std::vector<std::string> tail = {"max_modulus", "stability", "label", "type", "period", "orbit_point"};
    ASSERT_EQ(t.header.size(), head.size() + 12 + tail.size());
    EXPECT_EQ(std::vector<std::string>(t.header.end() - tail.size(), t.header.end()), tail);
    ASSERT_GE(t.rows.size(), 3u);
    if (natural) {
        EXPECT_EQ(t.rows.size(), 3u);
    }
    EXPECT_DOUBLE_EQ(t.number(0, "EI"), 0.3195);
    EXPECT_DOUBLE_EQ(t.number(t.rows.size() - 1, "EI"), 0.3185);
    EXPECT_EQ(t.rows.front()[t.column("type")], "start");
    EXPECT_EQ(t.rows.back()[t.column("type")], "end");
    int flips = 0;
    long flip_label = 0;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        EXPECT_EQ(t.rows[i][1], "converged");
        const auto m = t.multipliers(i);
        ASSERT_EQ(m.size(), 6u);
        double largest = 0;
        for (const auto& z : m) largest = std::max(largest, std::abs(z));
        EXPECT_NEAR(t.number(i, "max_modulus"), largest, 1e-9);
        // the multiplier near 1.06 keeps the gait unstable
        EXPECT_GT(largest, 1.0);
        EXPECT_EQ(t.rows[i][t.column("stability")], "unstable");
        EXPECT_EQ(t.rows[i][t.column("period")], "1");
        if (i == 0) {
            for (size_t k = 1; k < m.size(); ++k) EXPECT_GE(std::abs(m[k - 1]), std::abs(m[k]));
        } else {
            // each column one multiplier: it moves little between neighbours
            const auto p = t.multipliers(i - 1);
            for (size_t k = 0; k < m.size(); ++k) EXPECT_LT(std::abs(m[k] - p[k]), 0.05) << i << " m" << k + 1;
        }
        if (t.rows[i][t.column("type")] == "flip") {
            ++flips;
            flip_label = std::atol(t.rows[i][t.column("label")].c_str());
        }
        if (i + 1 == t.rows.size() || i == 0 || t.rows[i][t.column("type")] == "flip") {
            EXPECT_GT(std::atol(t.rows[i][t.column("label")].c_str()), 0) << "labelled";
        }
    }
    EXPECT_EQ(flips, 1);

    const branch_test::Table e = read_table(first.out("branch_events.tsv"));
    ASSERT_EQ(e.rows.size(), 1u);
    EXPECT_EQ(e.rows[0][0], "flip");
    EXPECT_EQ(std::atol(e.rows[0][e.column("label")].c_str()), flip_label);
    EXPECT_TRUE(fs::exists(first.out(("branch_L" + std::to_string(flip_label) + "_Hyb_Variables.init").c_str())));
    const double located = e.number(0, "EI");
    EXPECT_GT(located, 0.3185);
    EXPECT_LT(located, 0.3195);
    EXPECT_LE(e.number(0, "bracket"), 5e-5);
    EXPECT_LT(e.number(0, "accuracy"), 5e-5); // no warning: TOL is above what the Jacobian supports
    EXPECT_NEAR(nearest_minus_one(e.multipliers(0)), -1.0, 1e-3);
    const std::string console = support::read_file(out);
    EXPECT_NE(console.find("crossings: 1\n  flip at EI = "), std::string::npos) << console;
    EXPECT_NE(console.find("branch completed"), std::string::npos);
    EXPECT_EQ(support::read_file(err), "");

    // velkor on either side: the multiplier changes by about 9 per unit of
    // EI here, so 3e-4 away it is some 3e-3 from -1, far above the
    // finite-difference error
    const double d = 3e-4;
    support::tool_run above(velkor, init_dir, root / "above", {}, {{"EI", located + d}});
    support::tool_run below(velkor, init_dir, root / "below", {}, {{"EI", located - d}});
    ASSERT_EQ(above.status, 0);
    ASSERT_EQ(below.status, 0);
    ASSERT_NE(support::read_file(above.out("mon.log")).find("FindRoot: status 0"), std::string::npos);
    ASSERT_NE(support::read_file(below.out("mon.log")).find("FindRoot: status 0"), std::string::npos);
    const double m_above = nearest_minus_one(velkor_eigenvalues(above.console()));
    const double m_below = nearest_minus_one(velkor_eigenvalues(below.console()));
    EXPECT_GT(m_above, -1.0);
    EXPECT_LT(m_above, -1.0 + 0.01);
    EXPECT_LT(m_below, -1.0);
    EXPECT_GT(m_below, -1.0 - 0.01);

#ifdef GNUPLOT_FOUND
    for (const char* png : {"branch.png", "branch_diagram.png"}) {
        EXPECT_TRUE(fs::file_size(first.out(png)) > 0) << png;
        EXPECT_NE(console.find(std::string("plot: files_out/") + png), std::string::npos);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Modes, FlipBelowTheShippedEI, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "natural" : "arclength"; });

// Natural stepping: the points after the first are found by the chord
// iteration; they are the fixed points and multipliers of velkor's Newton
// search from a cold start at the same values.
TEST_F(BranchPlanar, ChordPointsAreVelkorsFixedPoints)
{
    support::tool_run b(branch_tool, init_dir, root / "branch", {"--natural", "EI", "0.4491", "0.4291", "2"});
    ASSERT_EQ(b.status, 0) << b.errors();
    const std::string log = support::read_file(b.out("branch.log"));
    size_t chords = 0;
    for (size_t at = log.find("Branch: chord converged"); at != std::string::npos;
         at = log.find("Branch: chord converged", at + 1))
        ++chords;
    EXPECT_EQ(chords, 2u) << log;
    const branch_test::Table t = read_table(b.out("branch.tsv"));
    ASSERT_EQ(t.rows.size(), 3u);
    for (size_t row : {1u, 2u}) {
        const double ei = t.number(row, "EI");
        SCOPED_TRACE(ei);
        support::tool_run v(velkor, init_dir, root / ("velkor" + std::to_string(row)), {}, {{"EI", ei}});
        ASSERT_EQ(v.status, 0);
        ASSERT_NE(support::read_file(v.out("mon.log")).find("FindRoot: status 0"), std::string::npos);
        const support::init_file fixed = support::read_init(v.init("Hyb_Variables.init"));
        for (const char* c : {"q0", "q0_t", "q2", "q2_t", "q3", "q3_t"}) {
            size_t k = 0;
            while (k < fixed.names.size() && fixed.names[k] != c) ++k;
            ASSERT_LT(k, fixed.names.size()) << c;
            EXPECT_NEAR(t.number(row, c), fixed.values[k], 1e-9) << c; // the table has 12 digits
        }
        const auto mv = velkor_eigenvalues(v.console());
        const auto mb = t.multipliers(row);
        ASSERT_EQ(mv.size(), mb.size());
        // velkor's order is dgeev's: match each of branch's to the nearest
        for (const auto& z : mb) {
            double best = 1e9;
            for (const auto& w : mv) best = std::min(best, std::abs(z - w));
            EXPECT_LT(best, 1e-6) << z;
        }
    }
}

// files_init/ that cannot be written: branch reads it and writes nothing
// there (no copies of the start state), so nothing is lost and the run ends
// with status 0, files_init/ byte for byte as it was. Read-only is tested as
// the unprivileged user 65534 when the test runs as root.
TEST_F(BranchPlanar, ReadOnlyFilesInitIsLeftAlone)
{
    support::tool_run first(velkor, init_dir, root / "run", {}); // a saved state to read
    ASSERT_EQ(first.status, 0);
    fs::remove(first.init("Hyb_Variables.last"));
    fs::remove(first.init("Hyb_Parameters.last"));
    const auto before = support::file_tree(first.dir / "files_init");
    const bool root_user = geteuid() == 0;
    std::vector<std::string> argv{branch_tool, "--natural", "EI", "0.4491", "0.4291", "1"};
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(first.dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::remove_all(first.dir / "files_out");
    fs::create_directories(first.dir / "files_out");
    fs::permissions(first.dir / "files_out", fs::perms::all);
    for (const auto& e : fs::directory_iterator(first.dir / "files_init"))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(first.dir / "files_init", read_only);
    if (root_user)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const int status = support::run_program(argv[0], argv, first.dir, first.dir / "out", first.dir / "err");
    fs::permissions(first.dir / "files_init", fs::perms::owner_all);
    EXPECT_EQ(status, 0) << support::read_file(first.dir / "err");
    EXPECT_EQ(support::read_file(first.dir / "err"), "");
    EXPECT_EQ(support::file_tree(first.dir / "files_init"), before);
    EXPECT_TRUE(fs::exists(first.out("branch_Hyb_Variables.init")));
}

// A branch restarted from its end label goes on as the branch run in one
// go does: the restart's first point is the label's, its last is the longer
// run's, in natural stepping and in pseudo-arclength.
TEST_F(BranchPlanar, RestartFromALabelGoesOnAsOneRun)
{
    support::tool_run one(branch_tool, init_dir, root / "one", {"--natural", "EI", "0.4491", "0.4091", "2"});
    ASSERT_EQ(one.status, 0) << one.errors();
    const branch_test::Table whole = read_table(one.out("branch.tsv"));
    ASSERT_EQ(whole.rows.size(), 3u);

    support::tool_run half(branch_tool, init_dir, root / "half", {"--natural", "EI", "0.4491", "0.4291", "1"});
    ASSERT_EQ(half.status, 0) << half.errors();
    const branch_test::Table h = read_table(half.out("branch.tsv"));
    ASSERT_EQ(h.rows.size(), 2u);
    EXPECT_EQ(h.rows[1][h.column("type")], "end");
    const std::string end_label = h.rows[1][h.column("label")];
    const fs::path run1 = half.dir / "files_out";
    for (bool natural : {true, false}) {
        SCOPED_TRACE(natural ? "natural" : "arclength");
        std::vector<std::string> args = {"--from-label", end_label, "--from-run", run1.string(), "EI", "0.4491",
                                         "0.4091", "1"};
        if (natural) args.insert(args.begin(), "--natural");
        support::tool_run r(branch_tool, init_dir, root / (natural ? "natural" : "arclength"), args);
        ASSERT_EQ(r.status, 0) << r.errors();
        const branch_test::Table t = read_table(r.out("branch.tsv"));
        ASSERT_GE(t.rows.size(), 2u);
        EXPECT_DOUBLE_EQ(t.number(0, "EI"), 0.4291);
        EXPECT_DOUBLE_EQ(t.number(t.rows.size() - 1, "EI"), 0.4091);
        for (const char* c : {"q0", "q0_t", "q2", "q2_t", "q3", "q3_t"}) {
            EXPECT_NEAR(t.number(0, c), h.number(1, c), 1e-9) << c; // the label's state, 16 digits
            // Newton's and the chord's stops, 1e-8
            EXPECT_NEAR(t.number(t.rows.size() - 1, c), whole.number(2, c), 1e-7) << c;
        }
        EXPECT_NE(r.console().find("branch completed: EI from label " + end_label + " (EI = 0.4291) to 0.4091"),
                  std::string::npos)
            << r.console();
    }
}

// A picture that gnuplot does not draw is a lost output: named on standard
// error, status 3, the tables complete. gnuplot missing from PATH, and a
// gnuplot that fails.
TEST_F(BranchPlanar, PicturesNotDrawnAreLostOutputs)
{
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    support::write_file(bin / "gnuplot", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin / "gnuplot", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    struct Case {
        const char* what;
        std::string path;
        std::string why;
    };
    for (const Case& c : {Case{"no gnuplot", "/nonexistent", "gnuplot was not found (scripts/install-deps.sh installs it)"},
                          Case{"gnuplot fails", bin.string() + ":" + path,
                               "gnuplot did not draw it (status 1; see files_out/branch.log)"}}) {
        SCOPED_TRACE(c.what);
        support::tool_run r("/bin/true", init_dir, root / "run", {});
        const int status = support::run_program(branch_tool, {branch_tool, "--natural", "EI", "0.4491", "0.4291", "1"},
                                                r.dir, r.dir / "out", r.dir / "err", {{"PATH", c.path}});
        EXPECT_EQ(status, 3);
        const std::string err = support::read_file(r.dir / "err");
        for (const char* png : {"branch.png", "branch_diagram.png"}) {
            EXPECT_NE(err.find(std::string("not written: files_out/") + png + ": " + c.why + "\n"), std::string::npos)
                << err;
            EXPECT_FALSE(fs::exists(r.out(png)));
        }
        EXPECT_EQ(read_table(r.out("branch.tsv")).rows.size(), 2u);
        EXPECT_NE(support::read_file(r.dir / "out").find("branch completed"), std::string::npos);
    }
}

// A TOL below what the finite-difference Jacobian supports: the crossing is
// still reported, with a warning on standard error that gives what it
// supports; the status stays 0.
TEST_F(BranchPlanar, TolBelowTheJacobiansAccuracyIsWarnedOf)
{
    support::tool_run first(velkor, init_dir, root / "run", {}, {{"EI", 0.3195}});
    ASSERT_EQ(first.status, 0);
    const int status = support::run_program(branch_tool, {branch_tool, "--natural", "EI", "0.3195", "0.3185", "1", "1e-12"},
                                            first.dir, first.dir / "out", first.dir / "err");
    EXPECT_EQ(status, 0);
    const branch_test::Table e = read_table(first.out("branch_events.tsv"));
    ASSERT_EQ(e.rows.size(), 1u);
    const double accuracy = e.number(0, "accuracy");
    EXPECT_GT(accuracy, 1e-12);
    const std::string err = support::read_file(first.dir / "err");
    EXPECT_NE(err.find("branch: the flip at EI = "), std::string::npos) << err;
    EXPECT_NE(err.find("but the Jacobian supports only about"), std::string::npos) << err;
    EXPECT_EQ(support::lines_of(err).size(), 1u) << err;
}

} // namespace
