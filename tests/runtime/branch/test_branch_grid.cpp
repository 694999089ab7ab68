// scripts/branch-grid.sh: a 2 x 3 grid (branches of two points in g for
// three values of l_seat, quastel's model on level ground) through GNU
// parallel with two local slots gives the table of the three branches run
// one after another by hand, joined in the order of the values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tool_run.h"
#include "branch_runs.h"

namespace {

namespace fs = std::filesystem;

using BranchGrid = branch_test::TempDirTest;

TEST_F(BranchGrid, ParallelGridEqualsTheBranchesRunOneAfterAnother)
{
    if (std::string(PARALLEL_PATH).empty()) GTEST_SKIP() << "GNU parallel is not installed";
    const std::vector<std::string> values = {"0.45", "0.5", "0.55"};
    const std::vector<std::string> branch_args = {"g", "1", "1.1", "1"};

    // the init files of the grid: quastel's, on level ground
    support::tool_run setup("/bin/true", QUASTEL_INIT_DIR, root / "setup", {}, {{"slope", 0.0}});
    ASSERT_EQ(setup.status, 0);

    std::vector<std::string> argv = {"bash", GRID_SCRIPT, "-j", "2", "--tool", BRANCH_QUASTEL_PATH,
                                     "--init", (setup.dir / "files_init").string(), "--out",
                                     (root / "grid").string()};
    argv.insert(argv.end(), branch_args.begin(), branch_args.end());
    argv.push_back("l_seat");
    argv.insert(argv.end(), values.begin(), values.end());
    const int status = support::run_program("/bin/bash", argv, root, root / "grid.out", root / "grid.err");
    ASSERT_EQ(status, 0) << support::read_file(root / "grid.err");
    EXPECT_NE(support::read_file(root / "grid.out").find("table: "), std::string::npos);

    std::string expected;
    for (size_t k = 0; k < values.size(); ++k) {
        support::tool_run one(BRANCH_QUASTEL_PATH, setup.dir / "files_init",
                              root / ("one_" + std::to_string(k)), branch_args,
                              {{"l_seat", std::stod(values[k])}});
        ASSERT_EQ(one.status, 0) << one.errors();
        const std::vector<std::string> lines = support::read_lines(one.out("branch.tsv"));
        ASSERT_EQ(lines.size(), 3u); // header and two points
        if (k == 0) expected += "l_seat\t" + lines[0] + "\n";
        for (size_t i = 1; i < lines.size(); ++i) expected += values[k] + "\t" + lines[i] + "\n";
    }
    EXPECT_EQ(support::read_file(root / "grid" / "branch_grid.tsv"), expected);
    for (size_t k = 1; k <= values.size(); ++k)
        EXPECT_EQ(support::read_file(root / "grid" / ("run_" + std::to_string(k)) / "branch.status"), "0\n");
#ifdef GNUPLOT_FOUND
    EXPECT_GT(fs::file_size(root / "grid" / "branch_grid.png"), 0u);
#endif
}

TEST_F(BranchGrid, UnknownSecondNameIsRefusedWithTheNames)
{
    if (std::string(PARALLEL_PATH).empty()) GTEST_SKIP() << "GNU parallel is not installed";
    const std::vector<std::string> argv = {"bash", GRID_SCRIPT, "--tool", BRANCH_QUASTEL_PATH,
                                           "--init", QUASTEL_INIT_DIR, "--out", (root / "grid").string(),
                                           "slope", "0", "0.01", "1", "lseat", "0.5"};
    EXPECT_EQ(support::run_program("/bin/bash", argv, root, root / "o", root / "e"), 1);
    const std::string err = support::read_file(root / "e");
    EXPECT_NE(err.find("no parameter named \"lseat\""), std::string::npos) << err;
    EXPECT_NE(err.find("l_seat g slope"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "grid"));
}

} // namespace
