// The entry names of odd init files (comment lines, blank lines, CRLF, blanks and separators
// in every place) as each reader sees them: the grammar's names (branch's lookup), the run
// summary's coordinate names, the keys the saved-state writer writes back, and the names
// scripts/branch-grid.sh lists and rewrites with its awk. The expected names are written out
// by hand for every row.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/init_files.h"
#include "core/saved_state.h"
#include "drivers/run_summary.h"
#include "files.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::write_file;

struct NamesCase {
    const char* name;
    std::string text;
    std::vector<std::string> names; // and the values are 1, 2, ... in order
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class InitNames : public support::ScratchDir, public ::testing::WithParamInterface<NamesCase> {
protected:
    InitNames() : support::ScratchDir("init_names_") {}
};

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// The n values of file as the simulators read them; a refusal fails the test.
std::vector<double> values_of(const std::string& file, long n)
{
    dcovector v(n);
    std::ifstream in;
    std::ostringstream log;
    std::string source, message;
    EXPECT_TRUE(read_init_file(in, log, v, file, "", source, message)) << message;
    std::vector<double> values;
    for (long i = 0; i < n; ++i) values.push_back(v(i));
    return values;
}

// The simulator members map_coordinate_names reads.
struct KeyedSystem {
    std::string VariablesKeyFile;
    dcovector MapIndex;
};

TEST_P(InitNames, EveryReaderSeesTheSameNames)
{
    const NamesCase& c = GetParam();
    const long n = long(c.names.size());
    fs::create_directories("init");
    write_file("init/pars.init", c.text);
    write_file("init/vars.init", "x = 0\n");
    write_file("init/mapindex.init", "mapindx[0]=0;\n");

    // the grammar, as branch looks a name up
    std::vector<std::string> names;
    ASSERT_TRUE(read_init_names("init/pars.init", names));
    EXPECT_EQ(names, c.names);

    // the values, by position
    std::vector<double> expected;
    for (long i = 0; i < n; ++i) expected.push_back(double(i + 1));
    EXPECT_EQ(values_of("init/pars.init", n), expected);
    dcovector v(n);
    for (long i = 0; i < n; ++i) v(i) = expected[size_t(i)];

    // the run summary's names of the map coordinates, here every entry in turn
    KeyedSystem sys{"init/pars.init", dcovector(n)};
    for (long i = 0; i < n; ++i) sys.MapIndex(i) = double(i);
    EXPECT_EQ(map_coordinate_names(sys), c.names);

    // the saved-state writer: the keys written back name the same entries, in order
    {
        std::ifstream keys_in;
        std::ofstream data_out;
        ASSERT_TRUE(write_saved_state(v, "saved.init", "init/pars.init", keys_in, data_out,
                                      [](const std::string& m) { ADD_FAILURE() << m; }));
        std::vector<std::string> saved;
        ASSERT_TRUE(read_init_names("saved.init", saved));
        EXPECT_EQ(saved, c.names);
    }

    // branch-grid.sh: a name it does not know lists the names it read
    const std::vector<std::string> grid{BRANCH_GRID, "--tool", "/bin/true", "--init", "init", "--out", "grid",
                                        "a", "0", "1", "1", "no_such_name", "5"};
    EXPECT_EQ(support::run_program(BRANCH_GRID, grid, dir_, dir_ / "grid.out", dir_ / "grid.err"), 1);
    EXPECT_EQ(read_file(dir_ / "grid.err"),
              "branch-grid: no parameter named \"no_such_name\" in init/pars.init; the parameters are: " +
                  joined(c.names) + "\n");

    // and the pars.init it writes for a run has the last entry set, every other line as it was
    // a stand-in for branch: its tables under the stepped parameter's name ($1)
    write_file("tool", "#!/bin/sh\nprintf '%s\\tmax_modulus\\n0\\t0.5\\n' \"$1\" > files_out/branch.tsv\n"
                       "printf 'type\\t%s\\n' \"$1\" > files_out/branch_events.tsv\n");
    chmod("tool", 0755);
    const std::string last = c.names.back();
    const std::vector<std::string> run{BRANCH_GRID, "--tool", (dir_ / "tool").string(), "--init", "init",
                                       "--out", "grid", c.names.front() == last ? "other" : c.names.front(),
                                       "0", "1", "1", last, "7.5"};
    EXPECT_EQ(support::run_program(BRANCH_GRID, run, dir_, dir_ / "grid.out", dir_ / "grid.err"), 0)
        << read_file(dir_ / "grid.err");
    std::vector<std::string> rewritten;
    ASSERT_TRUE(read_init_names("grid/run_1/files_init/pars.init", rewritten));
    EXPECT_EQ(rewritten, c.names);
    expected.back() = 7.5;
    EXPECT_EQ(values_of("grid/run_1/files_init/pars.init", n), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, InitNames,
    ::testing::Values(
        NamesCase{"Generated", "m0 = 1  , \nm1 = 2  , \nEI = 3 \n", {"m0", "m1", "EI"}},
        NamesCase{"Saved", "m0 =1 , \nm1 =2 , \nEI =3\n", {"m0", "m1", "EI"}},
        NamesCase{"CommentAtTheTop", "# planar hopper parameters\nm0 = 1  , \nm1 = 2 \n", {"m0", "m1"}},
        NamesCase{"CommentsWithEqualsAndBlankLines",
                  "# m0 = mass of the body\n\n  # m9 = 4\nm0 = 1  , \n\n \t\nm1 = 2  , \n#\n# last: EI\nEI = 3\n",
                  {"m0", "m1", "EI"}},
        NamesCase{"CarriageReturns", "# hopper\r\n\r\nm0 = 1  , \r\nm1 = 2 \r\n", {"m0", "m1"}},
        NamesCase{"BlanksAndSeparators", "  m0\t= 1 ,, ;\n\tm1=2;\nEI   =   3 , \n", {"m0", "m1", "EI"}},
        NamesCase{"NoFinalLineEnd", "m0 = 1 ,\nm1 = 2", {"m0", "m1"}}),
    [](const ::testing::TestParamInfo<NamesCase>& i) { return std::string(i.param.name); });

} // namespace
