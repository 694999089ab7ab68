// The gait shipped beside each model program (simmodels/tolbinN/gait/
// files_init): a fixed point of the model's Poincare map with a real flight
// phase. velkor_tolbinN finds it where it starts (Newton's first step), and
// the walk of pontrel_tolbinN, a second method, stays on it: three strides
// that each hold one lift-off and one touch-down, a long flight between, the
// map state unchanged to 1e-8. branch_tolbinN follows it one step in the
// slope gamma; its first point's multipliers are velkor's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "multipliers.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::read_lines;

struct Gait {
    const char* name;
    const char* velkor;
    const char* pontrel;
    const char* branch;
    // whether the replays give velkor's exact multipliers: tolbin7 to tolbin9's
    // gait map is not smooth over the narrowest stencil (its multipliers
    // below 0.1 move by 0.04 with the stencil's width)
    bool exact;
};
void PrintTo(const Gait& g, std::ostream* os) { *os << g.name; }

class Gaits : public ::testing::TestWithParam<Gait> {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("gaits_" + std::string(info->name()) + "_" + GetParam().name);
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A run directory below dir_ with the gait's init files.
    fs::path Work(const char* sub) const
    {
        const fs::path w = dir_ / sub;
        fs::create_directories(w / "files_init");
        fs::create_directories(w / "files_out");
        const fs::path gait = fs::path(SIMMODELS_DIR) / GetParam().name / "gait/files_init";
        for (const char* f : {"vars.init", "pars.init", "mapindex.init"}) fs::copy_file(gait / f, w / "files_init" / f);
        return w;
    }
    static int Run(const fs::path& w, const std::vector<std::string>& argv)
    {
        return support::run_program(argv[0], argv, w, w / "stdout.txt", w / "stderr.txt");
    }
    fs::path dir_;
};

// The values of an init file, in order.
std::vector<double> init_values(const fs::path& p)
{
    std::vector<double> v;
    for (const std::string& l : read_lines(p)) v.push_back(std::strtod(l.c_str() + l.find('=') + 1, nullptr));
    return v;
}

std::vector<int> map_index(const fs::path& p)
{
    std::vector<int> m;
    for (const std::string& l : read_lines(p)) m.push_back(std::atoi(l.c_str() + l.find('=') + 1));
    return m;
}

TEST_P(Gaits, VelkorFindsItAndThePontrelWalkStaysOnItWithAFlightPhase)
{
    const fs::path v = Work("velkor");
    ASSERT_EQ(Run(v, {GetParam().velkor}), 0) << read_file(v / "stderr.txt");
    EXPECT_EQ(read_lines(v / "files_out/mon.log").back(), "FindRoot: status 0");
    const std::vector<int> m = map_index(v / "files_init/mapindex.init");
    const std::vector<double> gait = init_values(v / "files_init/vars.init");
    const std::vector<double> found = init_values(v / "files_init/Hyb_Variables.init");
    ASSERT_EQ(found.size(), gait.size());
    for (int i : m) EXPECT_NEAR(found[i], gait[i], 1e-9) << "entry " << i;
    // the exact multipliers are the finite-difference ones to the latter's
    // accuracy, or velkor says why it has none
    const auto exact = support::exact_multipliers(v / "files_out/velkor_exact_multipliers.txt");
    const std::string summary = read_file(v / "stderr.txt");
    if (GetParam().exact) {
        ASSERT_EQ(exact.size(), 6u) << summary;
        EXPECT_LT(support::matched_distance(exact, support::first_eigenvalue_block(v / "files_out/mon_eigvals.txt")),
                  1e-5);
    } else {
        EXPECT_TRUE(exact.empty());
        EXPECT_NE(summary.find("exact multipliers: not computed: the map is not smooth over the stencil"),
                  std::string::npos)
            << summary;
    }

    const fs::path w = Work("pontrel");
    ASSERT_EQ(Run(w, {GetParam().pontrel, "3"}), 0) << read_file(w / "stderr.txt");
    const std::string verdict = read_file(w / "files_out/mon.log");
    ASSERT_EQ(verdict.rfind("WalkToFixedPoint: ", 0), 0u) << verdict;
    EXPECT_EQ(verdict.find("failed"), std::string::npos) << verdict;
    // the map state after each stride, against the gait
    const std::vector<std::string> maps = read_lines(w / "files_out/hyb_maps.txt");
    ASSERT_EQ(maps.size(), 3u);
    for (const std::string& rec : maps) {
        std::vector<double> row;
        std::istringstream in(rec);
        for (std::string cell; std::getline(in, cell, ',');) row.push_back(std::strtod(cell.c_str(), nullptr));
        for (int i : m) EXPECT_NEAR(row[i], gait[i], 1e-8) << "entry " << i;
    }
    // the state changes: the start (a touch-down state) lifts off and lands,
    // then each stride once more; each flight a good part of a stride
    std::vector<double> lift, land;
    for (const std::string& l : read_lines(w / "files_out/hyb.log")) {
        if (std::atol(l.c_str()) == 0) continue; // the construction's entry into stance
        const double t = std::strtod(l.c_str() + l.find(':') + 1, nullptr);
        if (l.find(":ChangeState: from 'stance' to 'freefall'") != std::string::npos) lift.push_back(t);
        if (l.find(":ChangeState: from 'freefall' to 'stance'") != std::string::npos) land.push_back(t);
        EXPECT_EQ(l.find(":IterateMap:"), std::string::npos) << l;
    }
    ASSERT_EQ(lift.size(), 3u);
    ASSERT_EQ(land.size(), 3u);
    double start = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        const double stride = land[k] - start, flight = land[k] - lift[k];
        EXPECT_GT(flight, 0.3 * stride) << "stride " << k;
        EXPECT_GT(lift[k], start) << "stride " << k;
        start = land[k];
    }
}

TEST_P(Gaits, BranchFollowsItInTheSlopeWithVelkorsMultipliers)
{
    const fs::path v = Work("velkor");
    ASSERT_EQ(Run(v, {GetParam().velkor}), 0) << read_file(v / "stderr.txt");
    // branch takes the exact Jacobian where the replays of a map iteration give it, as velkor's
    // exact multipliers do, else the central difference with velkor's perturbation
    std::vector<std::complex<double>> velkor =
        support::exact_multipliers(v / "files_out/velkor_exact_multipliers.txt");
    if (velkor.empty()) velkor = support::first_eigenvalue_block(v / "files_out/mon_eigvals.txt");
    ASSERT_EQ(velkor.size(), 6u);

    const fs::path b = Work("branch");
    std::ostringstream from, to;
    from.precision(17);
    to.precision(17);
    from << 0.079; // gamma of every gait
    to << 0.0795;
    ASSERT_EQ(Run(b, {GetParam().branch, "--natural", "gamma", from.str(), to.str(), "1"}), 0)
        << read_file(b / "stdout.txt");
    const std::vector<std::string> rows = read_lines(b / "files_out/branch.tsv");
    // the header, the two points and a row for each crossing located between them
    ASSERT_EQ(rows.size(), 3u + (read_lines(b / "files_out/branch_events.tsv").size() - 1));
    std::vector<std::complex<double>> first;
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> cells;
        std::istringstream in(rows[r]);
        for (std::string c; std::getline(in, c, '\t');) cells.push_back(c);
        ASSERT_GE(cells.size(), 20u);
        EXPECT_EQ(cells[1], "converged") << rows[r];
        if (r == 1)
            for (int k = 0; k < 6; ++k)
                first.emplace_back(std::strtod(cells[8 + 2 * k].c_str(), nullptr),
                                   std::strtod(cells[9 + 2 * k].c_str(), nullptr));
    }
    ASSERT_EQ(first.size(), 6u);
    EXPECT_LT(support::matched_distance(first, velkor), 1e-8);
}

#define GAIT(n, exact) Gait{"tolbin" #n, VELKOR_T##n, PONTREL_T##n, BRANCH_T##n, exact}

INSTANTIATE_TEST_SUITE_P(Programs, Gaits,
                         ::testing::Values(GAIT(3, true), GAIT(4, true), GAIT(5, true), GAIT(6, true),
                                           GAIT(7, false), GAIT(8, false), GAIT(9, false)),
                         [](const ::testing::TestParamInfo<Gait>& i) { return std::string(i.param.name); });

} // namespace
