// velkor's analysis and branch on the other models: velkor_tolbin9 on
// tolbin9's installed data, velkor_quastel and branch_quastel on quastel's
// shipped data and on level ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "multipliers.h"
#include "temp_dir.h"
#include "tool_run.h"
#include "branch_runs.h"

namespace {

namespace fs = std::filesystem;
using branch_test::read_table;
using branch_test::velkor_eigenvalues;
using Complexes = std::vector<std::complex<double>>;

const fs::path t9_init = T9_FILES_INIT;
const fs::path quastel_init = QUASTEL_INIT_DIR;

using BranchModels = branch_test::TempDirTest;

std::vector<double> velkor_singular_values(const std::string& console)
{
    const std::vector<std::string> lines = support::lines_of(console);
    std::vector<double> out;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "singularvalues    :") {
            std::istringstream s(lines[i + 1]);
            for (double d; s >> d;) out.push_back(d);
            break;
        }
    return out;
}

// |det J| two ways: the product of the eigenvalues' moduli and of the
// singular values.
void expect_consistent_analysis(const std::string& console)
{
    const Complexes l = velkor_eigenvalues(console);
    const std::vector<double> s = velkor_singular_values(console);
    ASSERT_EQ(l.size(), 6u) << console;
    ASSERT_EQ(s.size(), 6u);
    double pl = 1, ps = 1;
    for (const auto& z : l) pl *= std::abs(z);
    for (size_t i = 0; i < s.size(); ++i) {
        ps *= s[i];
        if (i) {
            EXPECT_GE(s[i - 1], s[i]);
        }
    }
    EXPECT_NEAR(pl, ps, 1e-6 * ps); // both printed to 8 digits
}

TEST_F(BranchModels, VelkorTolbin9AnalysesTheInstalledData)
{
    support::tool_run r(VELKOR_T9_PATH, t9_init, root / "t9", {});
    const std::string mon = support::read_file(r.out("mon.log"));
    EXPECT_NE(mon.find("FindRoot: status "), std::string::npos);
    // a search without a fixed point exits with 2 after the same analysis
    ASSERT_EQ(r.status, mon.find("FindRoot: status 0") != std::string::npos ? 0 : 2) << r.errors();
    expect_consistent_analysis(r.console());
    EXPECT_TRUE(fs::exists(r.out("velkor_eigvectgraphs.tex")));
}

TEST_F(BranchModels, BranchTolbin9RefusesAnUnknownNameWithItsNames)
{
    support::tool_run r(BRANCH_T9_PATH, t9_init, root / "t9b", {"CtrlGian", "0", "1", "1"});
    EXPECT_EQ(r.status, 1);
    const support::init_file pars = support::read_init(t9_init / "pars.init");
    std::string listed;
    for (const std::string& n : pars.names) listed += " " + n;
    EXPECT_NE(r.errors().find("the parameters are:" + listed + "\n"), std::string::npos) << r.errors();
}

// The shipped slope: the wheel speeds up every revolution, so the map that
// quastel walks has no fixed point; velkor_quastel says so (status 2, the
// reason in mon.log and in the summary), and one quastel walk step from the
// state it saved moves the map state.
TEST_F(BranchModels, VelkorQuastelOnTheShippedData)
{
    support::tool_run r(VELKOR_QUASTEL_PATH, quastel_init, root / "q", {});
    ASSERT_EQ(r.status, 2) << r.errors();
    expect_consistent_analysis(r.console());
    const std::string mon = support::read_file(r.out("mon.log"));
    EXPECT_NE(mon.find("FindRoot: no fixed point: the map moves the state at every iteration"),
              std::string::npos)
        << mon;
    EXPECT_NE(mon.find("FindRoot: status 1\nFindRoot failed with status 1\n"), std::string::npos) << mon;
    EXPECT_NE(r.errors().find("the map moves the state at every iteration"), std::string::npos) << r.errors();
    ASSERT_TRUE(fs::exists(r.init("Hyb_Variables.init")));

    const fs::path out = r.dir / "walk.out", err = r.dir / "walk.err";
    ASSERT_EQ(support::run_program(QUASTEL_PATH, {QUASTEL_PATH, "1"}, r.dir, out, err), 0);
    const std::string walk = support::read_file(r.out("mon.log"));
    const size_t at = walk.find("diffmag=");
    ASSERT_NE(at, std::string::npos) << walk;
    EXPECT_GT(std::strtod(walk.c_str() + at + 8, nullptr), 1e-3) << walk;
}

// On level ground: branch_quastel's first point is velkor_quastel's search
// from the same start with the same perturbation, so its multipliers are
// velkor's eigenvalues (mon_eigvals.txt, 10 digits) in modulus order. The
// branch follows steady rolling in g, which exists for every g.
TEST_F(BranchModels, BranchQuastelMultipliersAreVelkorQuastels)
{
    support::tool_run v(VELKOR_QUASTEL_PATH, quastel_init, root / "v", {}, {{"slope", 0.0}});
    ASSERT_EQ(v.status, 0);
    ASSERT_NE(support::read_file(v.out("mon.log")).find("FindRoot: status 0"), std::string::npos);
    Complexes velkor = support::first_eigenvalue_block(v.out("mon_eigvals.txt"));
    ASSERT_EQ(velkor.size(), 6u);

    support::tool_run b(BRANCH_QUASTEL_PATH, quastel_init, root / "b", {"g", "1", "1.1", "1"},
                        {{"slope", 0.0}});
    ASSERT_EQ(b.status, 0) << b.errors();
    const branch_test::Table t = read_table(b.out("branch.tsv"));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0][1], "converged");
    const Complexes branch = t.multipliers(0);
    ASSERT_EQ(branch.size(), 6u);
    std::vector<bool> used(6, false);
    for (const auto& z : branch) {
        double best = 1e9;
        size_t k = 0;
        for (size_t j = 0; j < 6; ++j)
            if (!used[j] && std::abs(velkor[j] - z) < best) {
                best = std::abs(velkor[j] - z);
                k = j;
            }
        used[k] = true;
        EXPECT_LT(best, 1e-9 * (1 + std::abs(z))) << z;
    }
    const std::vector<std::string> coords = {"lean_wheel", "rot_seat", "w_lean_wheel",
                                             "w_rot_wheel", "w_head_wheel", "w_rot_seat"};
    for (const std::string& c : coords) EXPECT_GE(t.column(c), 0) << c;
}

// g = -1: the wheel never comes down, the map iteration meets its time
// limit with the section state unchanged; that is no fixed point.
TEST_F(BranchModels, BranchQuastelEndsEarlyWhenTheMapFails)
{
    support::tool_run b(BRANCH_QUASTEL_PATH, quastel_init, root / "g", {"g", "-1", "-1.1", "1"});
    EXPECT_EQ(b.status, 2);
    const branch_test::Table t = read_table(b.out("branch.tsv"));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0][1], "map failed");
    EXPECT_EQ(t.rows[0].back(), "unknown");
    EXPECT_NE(b.console().find("branch ended early: no fixed point found at g = -1"), std::string::npos)
        << b.console();
    EXPECT_EQ(read_table(b.out("branch_events.tsv")).rows.size(), 0u);
}

} // namespace
