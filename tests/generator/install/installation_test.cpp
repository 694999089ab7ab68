// The installation step's safeguards and the init-file values, each run in its own sandbox:
// - a generated file that cannot be opened: nothing is moved or deleted, the reason is
//   logged, exit status 1;
// - a missing target directory: named before any file is written, exit status 1;
// - values that are neither floating-point numbers nor exact integers are written as their
//   floating-point value, so that the simulator's reader gets the number;
// - the older script form of tolbin2 and tolbin3 and its place.

#include "model_sandbox.h"

#include <cmath>

namespace {

using namespace sandbox;
using std::string;
using std::vector;

const string tolbin9 = TOLBIN9_PROGRAM;
const string mini_model = MINI_MODEL_PROGRAM;
const string declares = DECLARES_FILE;
const fs::path scratch = SCRATCH_DIR;

// A project that already holds a tool's saved state and init files of an earlier model.
void seed_project(const Box& b)
{
    write_file(b.trevolt() / "files_init/Hyb_Variables.init", "saved\n");
    write_file(b.trevolt() / "files_init/Hyb_Parameters.init", "saved\n");
    write_file(b.trevolt() / "files_init/vars.init", "old\n");
    write_file(b.trevolt() / "files_init/pars.init", "old\n");
}

void expect_project_untouched(const Box& b)
{
    EXPECT_EQ(read_file(b.trevolt() / "files_init/Hyb_Variables.init"), "saved\n");
    EXPECT_EQ(read_file(b.trevolt() / "files_init/Hyb_Parameters.init"), "saved\n");
    EXPECT_EQ(read_file(b.trevolt() / "files_init/vars.init"), "old\n");
    EXPECT_EQ(read_file(b.trevolt() / "files_init/pars.init"), "old\n");
    EXPECT_TRUE(listing(b.trevolt() / "cfiles").empty());
    EXPECT_TRUE(listing(b.trevolt() / "scripts").empty());
    EXPECT_TRUE(listing(b.trevolt() / "files_out").empty());
    EXPECT_TRUE(listing(b.pirouel()).empty());
}

size_t count(const string& text, const string& what)
{
    size_t n = 0;
    for (auto k = text.find(what); k != string::npos; k = text.find(what, k + 1))
        ++n;
    return n;
}

TEST(Installation, WithoutCfilesNothingIsInstalledAndTheRunFails)
{
    Box b = make_box(scratch / "no_cfiles", declares);
    seed_project(b);
    fs::remove_all(b.work() / "cfiles");
    EXPECT_EQ(run(b, tolbin9), 1);
    expect_project_untouched(b);
    const string log = read_file(b.work() / "hybrid_code_generator_log.tex");
    EXPECT_EQ(count(log, "SourceFile_Begin: could not open cfiles/"), 23u);
    EXPECT_NE(log.find("\\verb@ERROR: Hybrid_Code_Generator: Install: installation skipped, 23 "
                       "generated file(s) could not be opened: cfiles/macro_defs_normal.h "),
              string::npos);
    EXPECT_EQ(log.find("all done"), string::npos);
    EXPECT_NE(b.err().find("installation skipped"), string::npos);
    // no command ran: no verbatim block, no listing of moves
    EXPECT_EQ(b.out().find("\\begin{verbatim}"), string::npos);
    EXPECT_EQ(b.out().find("renamed"), string::npos);
}

TEST(Installation, OneUnopenableFileKeepsTheSavedStateAndEveryFile)
{
    Box b = make_box(scratch / "one_unopenable", declares);
    seed_project(b);
    // a directory in the way of "cfiles/pars.init"
    fs::create_directories(b.work() / "cfiles/pars.init");
    EXPECT_EQ(run(b, tolbin9), 1);
    expect_project_untouched(b);
    const string log = read_file(b.work() / "hybrid_code_generator_log.tex");
    EXPECT_EQ(count(log, "SourceFile_Begin: could not open "), 1u);
    EXPECT_NE(log.find("SourceFile_Begin: could not open cfiles/pars.init\n"), string::npos);
    EXPECT_NE(log.find("installation skipped, 1 generated file(s) could not be opened: "
                       "cfiles/pars.init@"),
              string::npos);
    // the other 22 files stay where they were written
    const auto left = listing(b.work() / "cfiles");
    EXPECT_EQ(left.size(), 23u);
    EXPECT_TRUE(fs::is_regular_file(b.work() / "cfiles/vars.init"));
    EXPECT_TRUE(fs::is_regular_file(b.work() / "cfiles/shellinit.sh"));
}

TEST(Installation, MissingTargetDirectoriesAreNamedBeforeAnythingIsWritten)
{
    Box b = make_box(scratch / "missing_dirs", declares);
    seed_project(b);
    fs::remove_all(b.pirouel());
    fs::remove_all(b.trevolt() / "scripts");
    EXPECT_EQ(run(b, tolbin9), 1);
    // no file took the directory's name, nothing was generated or moved
    EXPECT_FALSE(fs::exists(b.pirouel()));
    EXPECT_FALSE(fs::exists(b.trevolt() / "scripts"));
    EXPECT_TRUE(listing(b.work() / "cfiles").empty());
    EXPECT_EQ(read_file(b.trevolt() / "files_init/Hyb_Variables.init"), "saved\n");
    EXPECT_EQ(read_file(b.trevolt() / "files_init/vars.init"), "old\n");
    EXPECT_TRUE(listing(b.trevolt() / "cfiles").empty());
    const string prefix = "ERROR: Hybrid_Code_Generator: installation directory ";
    EXPECT_NE(b.err().find(prefix + (b.trevolt() / "scripts").string() + " is missing\n"), string::npos) << b.err();
    EXPECT_NE(b.err().find(prefix + b.pirouel().string() + " is missing\n"), string::npos) << b.err();
}

// Exact rationals, Pi and a root read back as their values; exact integers and floats print
// as the library writes them.
TEST(Installation, InitValuesReadBackAsNumbers)
{
    Box b = make_box(scratch / "mini_values", declares);
    ASSERT_EQ(run(b, mini_model), 0) << b.err();
    const fs::path init = b.trevolt() / "files_init";
    EXPECT_EQ(read_init(init / "pars.init"), (vector<double>{0.5, M_PI, -0.75, 2.0, 0.25}));
    EXPECT_EQ(read_init(init / "vars.init"), (vector<double>{1.0 / 3.0, std::sqrt(2.0)}));
    const auto pl = lines_of(read_file(init / "pars.init"));
    ASSERT_EQ(pl.size(), 5u);
    EXPECT_EQ(pl[0], "a = 5.0000000000000000e-01  , ");
    EXPECT_EQ(pl[3], "d = 2.0  , ");
    EXPECT_EQ(pl[4], "e = 2.5000000000000000e-01 ");
    // a map symbol outside the state vector has the index -1
    EXPECT_EQ(read_file(init / "mapindex.init"), "mapindx[0]=0;\nmapindx[1]=1;\nmapindx[2]=-1;\n");
    // without constraints the first printable column is KE
    const string keys = read_file(b.pirouel() / "data_keys.py");
    EXPECT_EQ(keys.rfind("NUMBODIES=1\nDOF=1\nq0=0\nq0_t=1\nNE_0=2\n", 0), 0u);
    EXPECT_NE(keys.find("\ne=12\nKE=13\nPE=14\n"), string::npos);
    EXPECT_TRUE(ends_with(keys, "\nIntSings=29\n"));
}

TEST(Installation, OlderScriptFormLandsInTheProjectDirectory)
{
    Box b = make_box(scratch / "mini_tolbin3", declares);
    ASSERT_EQ(run(b, mini_model, {"tolbin3"}), 0) << b.err();
    EXPECT_TRUE(listing(b.trevolt() / "scripts").empty());
    const string script = read_file(b.trevolt() / "shellinit.sh");
    EXPECT_EQ(script.rfind("#!/bin/bash\nPATH=$PATH:`pwd`\nexport q0=0\nexport q0_t=1\nexport q1=2\n"
                           "echo 'exported variable names.'\nexport a=0\n", 0),
              0u);
    EXPECT_TRUE(ends_with(script, "make startup\necho 'Starting new shell...'\nbash\n"));
    const auto perms = fs::status(b.trevolt() / "shellinit.sh").permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);

    Box n = make_box(scratch / "mini_tolbin9", declares);
    ASSERT_EQ(run(n, mini_model), 0) << n.err();
    EXPECT_EQ(listing(n.trevolt() / "scripts"), vector<string>{"shellinit.sh"});
    EXPECT_FALSE(fs::exists(n.trevolt() / "shellinit.sh"));
    EXPECT_EQ(lines_of(read_file(n.trevolt() / "scripts/shellinit.sh"))[1],
              "export PATH=$PATH:`pwd`:`pwd`/scripts");
}

} // namespace
