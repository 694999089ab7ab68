// tolbin9 beyond its row of the shared suite (model_run_test.cpp): the printer's direct route
// and its step-by-step reference route (a copy of the node map per node, pattern-matching
// substitution) write tolbin9's whole output identically: every fragment, function file,
// init file, key list, the script and both logs.

#include "model_sandbox.h"

namespace {

using namespace sandbox;
using std::string;

TEST(Tolbin9Run, ReferencePrinterRouteWritesTheSameFiles)
{
    const fs::path scratch = SCRATCH_DIR;
    const Box direct = make_box(scratch / "route_direct", DECLARES_FILE);
    const Box reference = make_box(scratch / "route_reference", DECLARES_FILE);
    ASSERT_EQ(run(direct, TOLBIN9_PROGRAM), 0) << direct.err();
    ASSERT_EQ(run(reference, TOLBIN9_BY_SUBSTITUTION_PROGRAM), 0) << reference.err();
    const auto a = support::file_tree(direct.home()), b = support::file_tree(reference.home());
    ASSERT_EQ(a.size(), 24u); // the 23 generated files and init_declare_temporaries.c
    ASSERT_EQ(b.size(), a.size());
    for (const auto& [name, text] : a) {
        SCOPED_TRACE(name);
        ASSERT_EQ(b.count(name), 1u);
        EXPECT_TRUE(b.at(name) == text) << "the two routes differ";
    }
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        EXPECT_TRUE(read_file(direct.work() / log) == read_file(reference.work() / log));
    }
    // the blocks hold temporaries, so the comparison covers the printer's lines
    EXPECT_NE(a.at("cpp/Trevolt/cfiles/eom_accel_solver.c").find("HybTemp"), string::npos);
}

} // namespace
