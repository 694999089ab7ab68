// scripts/branch-grid.sh: a 2 x 3 grid (branches of two points in slope for
// three values of l_seat, quastel's model on level ground) through GNU
// parallel with two local slots gives the table of the three branches run
// one after another by hand, joined in the order of the values; its
// refusals, its help, and a heat map that gnuplot does not draw.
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
    const std::vector<std::string> branch_args = {"slope", "0", "0.01", "1"};

    // the init files of the grid: quastel's, on level ground
    support::tool_run setup("/bin/true", QUASTEL_INIT_DIR, root / "setup", {}, {{"slope", 0.0}});
    ASSERT_EQ(setup.status, 0);

    // a quote in the grid's path: the heat map's script quotes it
    const fs::path grid = root / "gr'id";
    std::vector<std::string> argv = {"bash", GRID_SCRIPT, "-j", "2", "--tool", BRANCH_QUASTEL_PATH,
                                     "--init", (setup.dir / "files_init").string(), "--out",
                                     grid.string()};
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
    EXPECT_EQ(support::read_file(grid / "branch_grid.tsv"), expected);
    for (size_t k = 1; k <= values.size(); ++k)
        EXPECT_EQ(support::read_file(grid / ("run_" + std::to_string(k)) / "branch.status"), "0\n");
    // no crossing on level ground: the joined crossings are the header alone
    const std::vector<std::string> events = support::read_lines(grid / "branch_grid_events.tsv");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("l_seat\ttype\tslope\tbracket\t", 0), 0u) << events[0];
#ifdef GNUPLOT_FOUND
    EXPECT_GT(fs::file_size(grid / "branch_grid.png"), 0u);
    EXPECT_EQ(support::read_file(root / "grid.err"), "");
#endif
}

struct Refusal {
    const char* what;
    std::vector<std::string> args; // before NAME FROM TO STEPS NAME2 VALUE
    std::string line;              // the line on standard error
};

// Each refused command line: status 1, one line on standard error that
// names what was refused, the usage on standard output, nothing run.
TEST_F(BranchGrid, RefusalsNameTheArgument)
{
    const std::vector<std::string> grid_args = {"slope", "0", "0.01", "1", "l_seat", "0.5"};
    const std::vector<Refusal> cases = {
        {"-j not a number", {"-j", "abc"}, "-j \"abc\" refused: a whole number of branches at a time, from 1, is needed"},
        {"-j 0", {"-j", "0"}, "-j \"0\" refused: a whole number of branches at a time, from 1, is needed"},
        {"-j without a value", {"-j"}, ""},
        {"unknown option", {"--fast"},
         "unknown option \"--fast\"; the options are -j, --sshloginfile, --tool, --init, --out, --tol, --curve, -h, --help"},
        {"a line end in the path", {"--out", (root / "a\nb").string()},
         "a path or name with a control character (a line end) is refused"},
        {"no such curve", {"--curve", (root / "none.tsv").string()}, "--curve \"" + (root / "none.tsv").string() + "\": no such file"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {"bash", GRID_SCRIPT, "--tool", BRANCH_QUASTEL_PATH, "--init", QUASTEL_INIT_DIR,
                                         "--out", (root / "grid").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (std::string(c.what) != "-j without a value") argv.insert(argv.end(), grid_args.begin(), grid_args.end());
        EXPECT_EQ(support::run_program("/bin/bash", argv, root, root / "o", root / "e"), 1);
        const std::string line = c.line.empty() ? "-j needs a value" : c.line;
        EXPECT_EQ(support::read_file(root / "e"), "branch-grid: " + line + "\n");
        EXPECT_NE(support::read_file(root / "o").find("usage:  scripts/branch-grid.sh [options] NAME FROM TO STEPS NAME2 VALUE..."),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(root / "grid"));
    }
}

TEST_F(BranchGrid, HelpSaysWhatItReadsWritesAndNeeds)
{
    for (const char* h : {"-h", "--help"}) {
        EXPECT_EQ(support::run_program("/bin/bash", {"bash", GRID_SCRIPT, h}, root, root / "o", root / "e"), 0);
        const std::string out = support::read_file(root / "o");
        for (const char* part : {"scripts/branch-grid.sh [options] NAME FROM TO STEPS NAME2 VALUE...", "Reads",
                                 "needs GNU parallel", "gnuplot", "branch_grid_events.tsv", "--curve TABLE",
                                 "Exit status 0"})
            EXPECT_NE(out.find(part), std::string::npos) << part;
        EXPECT_EQ(support::read_file(root / "e"), "");
    }
}

// gnuplot that fails: the branches lose their pictures and the grid its heat
// map; each is named, the status is 3, the tables are complete.
TEST_F(BranchGrid, HeatMapNotDrawnIsALostOutput)
{
    if (std::string(PARALLEL_PATH).empty()) GTEST_SKIP() << "GNU parallel is not installed";
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    support::write_file(bin / "gnuplot", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin / "gnuplot", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    support::tool_run setup("/bin/true", QUASTEL_INIT_DIR, root / "setup", {}, {{"slope", 0.0}});
    const std::vector<std::string> argv = {"bash", GRID_SCRIPT, "--tool", BRANCH_QUASTEL_PATH, "--init",
                                           (setup.dir / "files_init").string(), "--out", (root / "grid").string(),
                                           "slope", "0", "0.01", "1", "l_seat", "0.5"};
    EXPECT_EQ(support::run_program("/bin/bash", argv, root, root / "o", root / "e", {{"PATH", path}}), 3);
    const std::string err = support::read_file(root / "e");
    EXPECT_NE(err.find("branch-grid: l_seat = 0.5: the branch lost an output"), std::string::npos) << err;
    EXPECT_NE(err.find("not written: " + (root / "grid" / "branch_grid.png").string() + ": gnuplot did not draw it"),
              std::string::npos)
        << err;
    EXPECT_EQ(support::read_lines(root / "grid" / "branch_grid.tsv").size(), 3u);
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
