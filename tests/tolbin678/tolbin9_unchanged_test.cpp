// tolbin9 builds on the shared hopper header only where that changes nothing: a run writes,
// byte for byte, what tolbin9 wrote before it used the header. tolbin9_before.sha256 holds
// the SHA-256 sums of that earlier run's files (every installed file, both logs, and the
// printed damping matrix, the console text before the install block), in sha256sum's format;
// this run's files are summed by sha256sum and the two listings compared.
//
// The generated term order follows the loader's address layout, which the program fixes by
// switching randomisation off; an unlimited stack size (ulimit -s unlimited) selects another
// layout and so another, equally valid, term order.

#include "../support/model_sandbox.h"

namespace {

using namespace sandbox;
using std::string;
using std::vector;

TEST(Tolbin9Unchanged, WritesTheSameFilesAsBeforeTheSharedHeader)
{
    const string manifest = read_file(TOLBIN9_BEFORE);
    ASSERT_FALSE(manifest.empty()) << TOLBIN9_BEFORE;
    vector<string> files;
    for (const auto& line : lines_of(manifest))
        files.push_back(line.substr(66)); // 64 hex digits, two blanks, the path
    ASSERT_EQ(files.size(), 27u);

    const Box b = make_box(fs::path(SCRATCH_DIR) / "tolbin9_unchanged", DECLARES_FILE);
    ASSERT_EQ(run(b, TOLBIN9_PROGRAM), 0) << b.err();
    const string out = b.out();
    write_file(b.root / "stdout.cmat", out.substr(0, out.find("\\begin{verbatim}")));

    // the same files, no more and no fewer
    vector<string> written = {"stdout.cmat", "work/eom_generator_log.tex", "work/hybrid_code_generator_log.tex"};
    for (const auto& [name, text] : support::file_tree(b.home()))
        written.push_back("home/" + name);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, files);

    vector<string> argv = {"/usr/bin/sha256sum"};
    argv.insert(argv.end(), files.begin(), files.end());
    ASSERT_EQ(support::run_program(argv[0], argv, b.root, b.root / "sums.txt", b.root / "sums.err"), 0)
        << read_file(b.root / "sums.err");
    const auto now = lines_of(read_file(b.root / "sums.txt"));
    const auto before = lines_of(manifest);
    ASSERT_EQ(now.size(), before.size());
    for (size_t k = 0; k < now.size(); ++k)
        EXPECT_EQ(now[k], before[k]) << "changed since tolbin9 used the shared header: " << files[k];
}

} // namespace
