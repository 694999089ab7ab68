// -h and --help of every model program: the usage on standard output and status 0, with nothing
// locked, generated or installed, in a sandbox where a run without them would install.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "sandbox_layout.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Lists the path of each entry below root, directories included, relative to root. Iteration order
// is unspecified, so the sort is what lets two snapshots be compared with ==. Only names are
// recorded: changed file content does not show, which is why the test also compares the text of
// the saved file.
std::vector<std::string> tree(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ModelProgramHelp, PrintsTheUsageAndTouchesNothing)
{
    const fs::path scratch = support::make_temp_dir("model_help_");
    ASSERT_FALSE(scratch.empty());
    const std::vector<std::string> programs{MODEL_PROGRAMS};
    // Fails when the configured list grows or shrinks, so that no program drops out of the loop
    // silently.
    ASSERT_EQ(programs.size(), 8u);
    for (const std::string& program : programs) {
        const std::string name = fs::path(program).filename().string();
        for (const std::string flag : {"-h", "--help"}) {
            SCOPED_TRACE(name + " " + flag);
            // Each pair of program and flag gets its own box, so what one run leaves cannot affect
            // the next.
            const fs::path box = scratch / (name + flag);
            support::lay_out_sandbox(box, DECLARES_FILE);
            const fs::path saved = box / "home/cpp/Trevolt/files_init/Hyb_Variables.init";
            support::write_file(saved, "q0 =1 , \n");
            const std::vector<std::string> before = tree(box);
            // The redirected output lies beside the box, not in it; inside, it would appear as new
            // files in the second snapshot.
            const fs::path out = scratch / "out.txt", err = scratch / "err.txt";
            EXPECT_EQ(support::run_program(program, {name, flag}, box / "work", out, err,
                                           {{"HOME", (box / "home").string()}}),
                      0);
            const std::string text = support::read_file(out);
            // Searching backwards from position 0 can match only at the very start, so 0 means the
            // text begins with the usage line.
            EXPECT_EQ(text.rfind("usage: " + name + "\n", 0), 0u) << text;
            EXPECT_NE(text.find("~/cpp/Trevolt/files_init/"), std::string::npos);
            // every exit status: 0, 1, and 3 for an output lost after the installation
            EXPECT_NE(text.find("exit status: 0 generated and installed; 1 a failure"), std::string::npos);
            EXPECT_NE(text.find("; 3 installed, but\nan output listed here was lost"), std::string::npos);
            EXPECT_EQ(support::read_file(err), "");
            EXPECT_EQ(tree(box), before);
            EXPECT_EQ(support::read_file(saved), "q0 =1 , \n");
        }
    }
    support::remove_dir(scratch);
}

} // namespace
