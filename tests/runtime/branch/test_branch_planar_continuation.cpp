// Continuation on the planar model, each verdict checked by runs of other
// tools from starts of their own: round the fold in gamma onto the other
// sheet (velkor), onto the period-2 gait from the flip in EI (pontrel's map
// applied twice, velkor's multipliers squared), and along the flip curve in
// (EI, gamma) through the crossings that scripts/branch-grid.sh's branches
// locate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "branch_runs.h"
#include "files.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using branch_test::read_table;
using branch_test::velkor_eigenvalues;
using Complexes = std::vector<std::complex<double>>;

const std::string branch_tool = BRANCH_PATH;
const std::string velkor = VELKOR_PATH;
const std::string pontrel = PONTREL_PATH;
const fs::path init_dir = PLANAR_INIT_DIR;
const std::vector<std::string> coordinates = {"q0", "q0_t", "q2", "q2_t", "q3", "q3_t"};

using PlanarContinuation = branch_test::TempDirTest;

// The real multiplier nearest z.
double nearest_real(const Complexes& m, double z)
{
    double best = std::nan(""), d = 1e9;
    for (const auto& w : m)
        if (w.imag() == 0.0 && std::fabs(w.real() - z) < d) {
            d = std::fabs(w.real() - z);
            best = w.real();
        }
    return best;
}

// Largest distance from each of a to the nearest of b, relative to the
// multiplier's modulus where that is above 1 (the Jacobian's noise is
// relative to its size).
double match_distance(const Complexes& a, const Complexes& b)
{
    double worst = 0.0;
    for (const auto& z : a) {
        double best = 1e9;
        for (const auto& w : b) best = std::min(best, std::abs(z - w));
        worst = std::max(worst, best / std::max(1.0, std::abs(z)));
    }
    return worst;
}

double value_of(const support::init_file& f, const std::string& name)
{
    for (size_t k = 0; k < f.names.size(); ++k)
        if (f.names[k] == name) return f.values[k];
    ADD_FAILURE() << "no entry " << name;
    return std::nan("");
}

// An init directory for a cold run (no saved state): vars.init from a
// label's state with the map coordinates shifted by shift, pars.init the
// label's parameters, the shipped mapindex.init.
fs::path start_from_label(const fs::path& dir, const fs::path& files_out, long label, double shift)
{
    fs::create_directories(dir);
    const std::string stem = "branch_L" + std::to_string(label) + "_Hyb_";
    const support::init_file vars = support::read_init(files_out / (stem + "Variables.init"));
    std::ostringstream v;
    v.precision(17);
    for (size_t k = 0; k < vars.names.size(); ++k) {
        const bool mapped = std::find(coordinates.begin(), coordinates.end(), vars.names[k]) != coordinates.end();
        v << vars.names[k] << " = " << vars.values[k] + (mapped ? shift : 0.0) << "  , \n";
    }
    support::write_file(dir / "vars.init", v.str());
    fs::copy_file(files_out / (stem + "Parameters.init"), dir / "pars.init");
    fs::copy_file(init_dir / "mapindex.init", dir / "mapindex.init");
    return dir;
}

// The map state of velkor's fixed point: its saved Hyb_Variables.init.
std::vector<double> saved_map_state(const support::tool_run& r)
{
    const support::init_file f = support::read_init(r.init("Hyb_Variables.init"));
    std::vector<double> x;
    for (const std::string& c : coordinates) x.push_back(value_of(f, c));
    return x;
}

bool found_root(const support::tool_run& r)
{
    return support::read_file(r.out("mon.log")).find("FindRoot: status 0") != std::string::npos;
}

// branch gamma 0.079 0.02 12: the flip near 0.0664, then the fold near 0.0476,
// where the multiplier that was above 1 passes +1, and back up in gamma on
// the other sheet. Two points of that sheet are velkor's fixed points from
// starts of their own (each a cold run from its label's state moved by 1e-4
// in every map coordinate: so near the fold J - I is nearly singular and
// Newton's basin small), and at the same gamma velkor from the shipped start
// finds another fixed point, whose multiplier there is above 1: two fixed
// points on either side of the multiplier +1, the fold between them.
TEST_F(PlanarContinuation, PassesTheFoldInGammaOntoTheOtherSheet)
{
    support::tool_run b(branch_tool, init_dir, root / "fold",
                        {"--label-every", "1", "--max-points", "24", "gamma", "0.079", "0.02", "12"});
    ASSERT_EQ(b.status, 0) << b.errors();
    EXPECT_NE(b.console().find("branch completed: 24 points (--max-points)"), std::string::npos) << b.console();

    const branch_test::Table e = read_table(b.out("branch_events.tsv"));
    ASSERT_EQ(e.rows.size(), 2u);
    EXPECT_EQ(e.rows[0][0], "flip");
    EXPECT_EQ(e.rows[1][0], "fold");
    const double fold = e.number(1, "gamma");
    EXPECT_GT(fold, 0.02);
    EXPECT_LT(fold, e.number(0, "gamma"));
    EXPECT_NEAR(nearest_real(e.multipliers(1), 1.0), 1.0, 1e-3);

    const branch_test::Table t = read_table(b.out("branch.tsv"));
    size_t at = t.rows.size();
    for (size_t i = 0; i < t.rows.size(); ++i)
        if (t.rows[i][t.column("type")] == "fold") at = i;
    ASSERT_LT(at + 3, t.rows.size());
    // the column of the multiplier +1 at the fold: above 1 before it, below after it
    const Complexes mf = t.multipliers(at);
    size_t k = 0;
    for (size_t j = 0; j < mf.size(); ++j)
        if (std::abs(mf[j] - 1.0) < std::abs(mf[k] - 1.0)) k = j;
    std::vector<size_t> other;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        if (t.rows[i][1] != "converged" || i == at) continue;
        const double m = t.multipliers(i)[k].real();
        if (i < at) {
            EXPECT_GT(m, 1.0) << i;
        } else {
            EXPECT_LT(m, 1.0) << i;
            EXPECT_GT(t.number(i, "gamma"), fold) << i; // back up in gamma
            other.push_back(i);
        }
    }
    ASSERT_GE(other.size(), 3u);

    for (size_t row : {other[other.size() / 2], other.back()}) {
        const double gamma = t.number(row, "gamma");
        SCOPED_TRACE(gamma);
        ASSERT_GT(gamma - fold, 3e-4);
        const long label = std::atol(t.rows[row][t.column("label")].c_str());
        ASSERT_GT(label, 0);
        const std::string tag = std::to_string(row);
        const fs::path init = start_from_label(root / ("start" + tag), b.dir / "files_out", label, 1e-4);
        support::tool_run v(velkor, init, root / ("velkor" + tag), {});
        ASSERT_EQ(v.status, 0) << v.errors();
        ASSERT_TRUE(found_root(v));
        const std::vector<double> x = saved_map_state(v);
        for (size_t c = 0; c < coordinates.size(); ++c)
            EXPECT_NEAR(x[c], t.number(row, coordinates[c]), 1e-7) << coordinates[c];
        EXPECT_GT(std::fabs(x[0] - (t.number(row, "q0") + 1e-4)), 1e-6); // Newton moved
        // the same point: the finite-difference Jacobians agree to their noise
        EXPECT_LT(match_distance(t.multipliers(row), velkor_eigenvalues(v.console())), 1e-5);

        support::tool_run a(velkor, init_dir, root / ("sheet" + tag), {}, {{"gamma", gamma}});
        ASSERT_EQ(a.status, 0) << a.errors();
        ASSERT_TRUE(found_root(a));
        const std::vector<double> y = saved_map_state(a);
        double apart = 0.0;
        for (size_t c = 0; c < coordinates.size(); ++c) apart = std::max(apart, std::fabs(y[c] - x[c]));
        EXPECT_GT(apart, 1e-2);
        EXPECT_GT(nearest_real(velkor_eigenvalues(a.console()), 1.0), 1.0);
        EXPECT_LT(nearest_real(velkor_eigenvalues(v.console()), 1.0), 1.0);
    }
}

// The map state of every record of a record file, by the key list's columns.
std::vector<std::vector<double>> map_states(const fs::path& records)
{
    const std::map<std::string, int> keys = support::read_keys(fs::path(PLANAR_KEYS));
    std::vector<std::vector<double>> out;
    for (const std::vector<double>& r : support::read_records(records)) {
        std::vector<double> x;
        for (const std::string& c : coordinates) x.push_back(r.at(keys.at(c)));
        out.push_back(x);
    }
    return out;
}

// From the flip located in EI below the shipped value, onto the period-2
// gait, followed down in EI. Its last point, run through pontrel for two
// iterations from its label's state, goes to the orbit's other point and
// back; the multipliers of its first point, next to the flip, are the squares
// of velkor's at the flip.
TEST_F(PlanarContinuation, PeriodTwoGaitFromTheFlip)
{
    support::tool_run first(velkor, init_dir, root / "run", {}, {{"EI", 0.3195}});
    ASSERT_EQ(first.status, 0);
    const fs::path out1 = first.dir / "b1.out", err1 = first.dir / "b1.err";
    ASSERT_EQ(support::run_program(branch_tool, {branch_tool, "EI", "0.3195", "0.3185", "1", "5e-5"}, first.dir, out1,
                                   err1),
              0)
        << support::read_file(err1);
    const branch_test::Table e = read_table(first.out("branch_events.tsv"));
    ASSERT_EQ(e.rows.size(), 1u);
    ASSERT_EQ(e.rows[0][0], "flip");
    const double flip = e.number(0, "EI");
    const std::string flip_label = e.rows[0][e.column("label")];
    fs::copy(first.dir / "files_out", first.dir / "run1", fs::copy_options::recursive);

    const fs::path out2 = first.dir / "b2.out", err2 = first.dir / "b2.err";
    ASSERT_EQ(support::run_program(branch_tool,
                                   {branch_tool, "--from-label", flip_label, "--from-run", "run1", "--period-doubling",
                                    "--label-every", "1", "--max-points", "4", "EI", "0.3195", "0.30", "4"},
                                   first.dir, out2, err2),
              0)
        << support::read_file(err2) << support::read_file(out2);
    const branch_test::Table t = read_table(first.out("branch.tsv"));
    ASSERT_EQ(t.rows.size(), 8u); // four points, two rows each
    for (size_t i = 0; i < t.rows.size(); ++i) {
        EXPECT_EQ(t.rows[i][1], "converged");
        EXPECT_EQ(t.rows[i][t.column("period")], "2");
        EXPECT_EQ(t.rows[i][t.column("orbit_point")], i % 2 ? "2" : "1");
        EXPECT_LT(t.number(i, "EI"), flip); // a supercritical flip: the gait doubles below it
        if (i % 2) {
            EXPECT_EQ(t.number(i, "EI"), t.number(i - 1, "EI"));
            EXPECT_EQ(t.multipliers(i), t.multipliers(i - 1));
        }
        if (i >= 2) {
            EXPECT_LT(t.number(i, "EI"), t.number(i - 2, "EI")); // followed down in EI
        }
    }
    EXPECT_NE(support::read_file(out2).find("branch completed: 4 points"), std::string::npos);

    // pontrel 2 from the last point's state
    const size_t last = t.rows.size() - 2;
    const long label = std::atol(t.rows[last][t.column("label")].c_str());
    ASSERT_GT(label, 0);
    support::tool_run p("/bin/true", init_dir, root / "pontrel", {});
    const std::string stem = "branch_L" + std::to_string(label) + "_Hyb_";
    fs::copy_file(first.out((stem + "Variables.init").c_str()), p.init("Hyb_Variables.init"));
    fs::copy_file(first.out((stem + "Parameters.init").c_str()), p.init("Hyb_Parameters.init"));
    ASSERT_EQ(support::run_program(pontrel, {pontrel, "2"}, p.dir, p.dir / "p.out", p.dir / "p.err"), 0)
        << support::read_file(p.dir / "p.err");
    const std::vector<std::vector<double>> maps = map_states(p.out("hyb_maps.txt"));
    ASSERT_EQ(maps.size(), 2u);
    double moved = 0.0;
    for (size_t c = 0; c < coordinates.size(); ++c) {
        const double x1 = t.number(last, coordinates[c]), x2 = t.number(last + 1, coordinates[c]);
        EXPECT_NEAR(maps[0][c], x2, 1e-8) << coordinates[c]; // P(x1) = x2
        EXPECT_NEAR(maps[1][c], x1, 1e-8) << coordinates[c]; // P(x2) = x1
        moved = std::max(moved, std::fabs(x2 - x1));
    }
    EXPECT_GT(moved, 1e-3); // a period-2 orbit, not the fixed point

    // velkor at the flip, cold: the squares of its multipliers. The period-2
    // point lies 1e-3 from the fixed point there (the switch's distance), so
    // its multipliers differ from the squares by about that times their
    // slopes in the state (of order 1 here)
    support::tool_run v(velkor, init_dir, root / "flip", {}, {{"EI", flip}});
    ASSERT_EQ(v.status, 0);
    ASSERT_TRUE(found_root(v));
    Complexes squares;
    for (const auto& z : velkor_eigenvalues(v.console())) squares.push_back(z * z);
    EXPECT_LT(match_distance(t.multipliers(0), squares), 5e-3);
    EXPECT_LT(match_distance(squares, t.multipliers(0)), 5e-3);
    EXPECT_NEAR(nearest_real(t.multipliers(0), 1.0), 1.0, 1e-3); // (-1)^2
}

// scripts/branch-grid.sh locates the flip in EI at three values of gamma;
// from the flip at gamma = 0.079 branch follows it in (EI, gamma), gamma
// stepped to the grid's other values: the curve passes through each
// crossing the grid located, within the grid's TOL; the grid draws it over
// its heat map.
TEST_F(PlanarContinuation, FlipCurveThroughTheGridsCrossings)
{
    if (std::string(PARALLEL_PATH).empty()) GTEST_SKIP() << "GNU parallel is not installed";
    const std::vector<std::string> gammas = {"0.070", "0.0745", "0.079"};
    const double tol = 1e-5;
    std::vector<std::string> argv = {"bash", GRID_SCRIPT, "-j", "3", "--tool", branch_tool, "--init",
                                     init_dir.string(), "--out", (root / "grid").string(), "--tol", "1e-5",
                                     "EI", "0.4491", "0.30", "6", "gamma"};
    argv.insert(argv.end(), gammas.begin(), gammas.end());
    ASSERT_EQ(support::run_program("/bin/bash", argv, root, root / "grid.out", root / "grid.err"), 0)
        << support::read_file(root / "grid.err");
    const branch_test::Table grid = read_table(root / "grid" / "branch_grid_events.tsv");
    ASSERT_EQ(grid.rows.size(), gammas.size());
    std::map<std::string, double> crossing;
    for (size_t i = 0; i < grid.rows.size(); ++i) {
        EXPECT_EQ(grid.rows[i][1], "flip");
        EXPECT_LE(grid.number(i, "bracket"), tol);
        crossing[grid.rows[i][0]] = grid.number(i, "EI");
    }
    ASSERT_EQ(crossing.size(), gammas.size());

    const fs::path run3 = root / "grid" / "run_3" / "files_out";
    const std::string label = read_table(run3 / "branch_events.tsv").rows.at(0).at(4);
    support::tool_run c(branch_tool, init_dir, root / "curve",
                        {"--from-label", label, "--from-run", run3.string(), "--curve", "EI", "--natural", "gamma",
                         "0.079", "0.070", "2"});
    ASSERT_EQ(c.status, 0) << c.errors() << c.console();
    const branch_test::Table curve = read_table(c.out("branch_curve.tsv"));
    ASSERT_EQ(curve.rows.size(), 3u);
    EXPECT_EQ(curve.header[0], "EI");
    EXPECT_EQ(curve.header[1], "gamma");
    for (size_t i = 0; i < curve.rows.size(); ++i) {
        SCOPED_TRACE(curve.rows[i][1]);
        const double gamma = curve.number(i, "gamma");
        const std::string& g = gammas[gammas.size() - 1 - i];
        EXPECT_DOUBLE_EQ(gamma, std::stod(g));
        EXPECT_NEAR(curve.number(i, "EI"), crossing[g], tol);
        EXPECT_NEAR(nearest_real(curve.multipliers(i), -1.0), -1.0, 1e-4);
    }

    // the curve over the heat map
    argv.insert(argv.begin() + 2, {"--curve", c.out("branch_curve.tsv").string()});
    ASSERT_EQ(support::run_program("/bin/bash", argv, root, root / "grid2.out", root / "grid2.err"), 0)
        << support::read_file(root / "grid2.err");
    EXPECT_NE(support::read_file(root / "grid" / "branch_grid.gp").find("title 'curve'"), std::string::npos);
#ifdef GNUPLOT_FOUND
    EXPECT_GT(fs::file_size(root / "grid" / "branch_grid.png"), 0u);
    EXPECT_GT(fs::file_size(c.out("branch_curve.png")), 0u);
#endif
}

} // namespace
