// tolbin9 builds on the shared hopper header only where that changes nothing: a run writes,
// byte for byte, what its declaration written out in full (tolbin9_reference.cpp) writes:
// every installed file, both logs, and the console text before the install block.
//
// Both programs run here, on this machine: the generated term order follows the loader's
// address layout, so a comparison with sums recorded elsewhere would test the machine.

#include "model_output.h"
#include "model_sandbox.h"

namespace {

using namespace sandbox;
using std::string;

TEST(Tolbin9Unchanged, WritesTheSameFilesAsItsDeclarationWrittenOutInFull)
{
    const Box now = make_box(fs::path(SCRATCH_DIR) / "tolbin9_unchanged", DECLARES_FILE);
    const Box ref = make_box(fs::path(SCRATCH_DIR) / "tolbin9_reference", DECLARES_FILE);
    ASSERT_EQ(run(now, TOLBIN9_PROGRAM), 0) << now.err();
    ASSERT_EQ(run(ref, TOLBIN9_REFERENCE_PROGRAM), 0) << ref.err();

    // the printed damping matrix; the install block names the sandbox, so it differs
    auto head = [](const Box& b) {
        const string out = b.out();
        return out.substr(0, out.find("\\begin{verbatim}"));
    };
    EXPECT_FALSE(head(now).empty());
    EXPECT_EQ(head(now), head(ref));
    EXPECT_EQ(support::file_tree(now.home()).size(), 24u);
    model_output::expect_same_tree(now.home(), ref.home());
    model_output::expect_same_tree(now.work(), ref.work());
}

} // namespace
