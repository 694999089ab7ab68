// The installation under SIGKILL: a model program is killed (strace's fault injection) at
// each system call of its run that touches the installed tree, over an installation of
// another program with a tool's saved state beside it; one test case per program and system
// call name. tolbin9 is killed at every such call; tolbin2 and tolbin6 at those of the commit
// proper (the staging directories, the kept copies, the renames, removals and syncs). After
// each kill the tree is recovered as the next run recovers it (recover_installation, the
// program's own code): it is then the old installation or the new one, byte for byte, with no
// staging directory or record left, and a line says so exactly when there was something to
// finish or remove. A copy of the killed sandbox then gets a normal run, which must print the
// same lines and install the new tree.
#include "model_sandbox.h"
#include "strace_kill.h"
#include "temp_dir.h"

#include "EOM_Generator.h"
#include "Hybrid_Code_Generator.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace sandbox;
using std::string;
using std::vector;
using strace_kill::Point;

// Every entry under root by relative path: a file by its contents, a directory as "<dir>".
std::map<string, string> snapshot(const fs::path& root)
{
    std::map<string, string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const string name = fs::relative(e.path(), root).string();
        tree[name] = e.is_directory() ? "<dir>" : e.is_regular_file() ? read_file(e.path()) : "<other>";
    }
    return tree;
}

struct Program {
    string name;
    string path;
    string before;         // the program whose installation is there before
    std::set<string> only; // the system calls killed at (empty: every call that changes a file)
};

struct Case {
    Program program;
    strace_kill::Slice slice;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program.name << " " << c.slice.name(); }

struct Scratch {
    fs::path dir = fs::canonical(support::make_temp_dir("install_kill_"));
    ~Scratch() { support::remove_dir(dir); }
};

int run_in(const fs::path& box, const string& program, const fs::path& out, const fs::path& err)
{
    return support::run_program(program, {program}, box / "work", out, err, {{"HOME", (box / "home").string()}});
}

class InstallKill : public ::testing::TestWithParam<Case> {};

TEST_P(InstallKill, TheOldInstallationOrTheNew)
{
    if (!strace_kill::available()) GTEST_SKIP() << "no strace (scripts/install-deps.sh installs it)";
    const Program& p = GetParam().program;
    Scratch s;
    const fs::path base = s.dir / "base";
    make_box(base, DECLARES_FILE);
    ASSERT_EQ(run_in(base, p.before, s.dir / "out", s.dir / "err"), 0) << read_file(s.dir / "err");
    write_file(base / "home/cpp/Trevolt/files_init/Hyb_Variables.init", "q0 =0.5 , \nq0_t =1\n");
    write_file(base / "home/cpp/Trevolt/files_init/Hyb_Parameters.init", "a =0.5 , \nb =3\n");
    const auto old_tree = snapshot(base / "home");

    const fs::path ref = s.dir / "ref";
    strace_kill::copy_tree(base, ref);
    ASSERT_EQ(run_in(ref, p.path, s.dir / "out", s.dir / "err"), 0) << read_file(s.dir / "err");
    const auto new_tree = snapshot(ref / "home");
    ASSERT_NE(new_tree, old_tree);

    const fs::path traced = s.dir / "traced";
    strace_kill::copy_tree(base, traced);
    const fs::path trace = s.dir / "trace.txt";
    ASSERT_EQ(strace_kill::traced(traced / "work", {p.path}, {{"HOME", (traced / "home").string()}}, trace,
                                  s.dir / "out", s.dir / "err"),
              0);
    const strace_kill::Slice& slice = GetParam().slice;
    const vector<Point> every = strace_kill::points(trace, {(traced / "home").string()}, {slice.call});
    ASSERT_FALSE(every.empty()) << "no " << slice.call << " touches the installed tree";
    const vector<Point> points = strace_kill::of_slice(every, slice);

    for (const Point& point : points) {
        SCOPED_TRACE(testing::PrintToString(point));
        const fs::path killed = s.dir / "killed", again = s.dir / "again";
        strace_kill::copy_tree(base, killed);
        ASSERT_TRUE(strace_kill::killed_at(point, killed / "work", {p.path}, {{"HOME", (killed / "home").string()}},
                                           s.dir / "out", s.dir / "err"))
            << "not killed: " << read_file(s.dir / "err");
        strace_kill::copy_tree(killed, again);

        // left by the kill: a record to finish, staging directories to remove
        bool unfinished = false, staged = false;
        for (const auto& [name, text] : snapshot(killed / "home")) {
            unfinished = unfinished || fs::path(name).filename() == ".install-commit";
            staged = staged || name.find(".install.") != string::npos;
        }
        testing::internal::CaptureStderr();
        string why;
        EXPECT_TRUE(hcg_detail::recover_installation((killed / "home").string(), why)) << why;
        const string said = testing::internal::GetCapturedStderr();
        const auto tree = snapshot(killed / "home");
        EXPECT_TRUE(tree == old_tree || tree == new_tree) << "a mixed installation";
        EXPECT_EQ(said.find("the installation that an earlier run left unfinished") != string::npos, unfinished)
            << said;
        EXPECT_EQ(said.find("staging director") != string::npos, staged) << said;

        // the next run says the same (of its own copy) and installs
        EXPECT_EQ(run_in(again, p.path, s.dir / "next.out", s.dir / "next.err"), 0) << read_file(s.dir / "next.err");
        for (string line : lines_of(said)) {
            for (auto k = line.find(killed.string()); k != string::npos; k = line.find(killed.string(), k))
                line.replace(k, killed.string().size(), again.string());
            EXPECT_NE(read_file(s.dir / "next.err").find(line), string::npos) << line;
        }
        EXPECT_EQ(lines_of(read_file(s.dir / "next.err")).size(), lines_of(said).size())
            << read_file(s.dir / "next.err");
        EXPECT_TRUE(snapshot(again / "home") == new_tree);
    }
}

std::vector<Case> cases()
{
    const std::set<string> commit{"mkdir", "link", "fsync", "rename", "unlink", "rmdir"};
    const vector<Program> programs{{"Tolbin9", TOLBIN9_PROGRAM, TOLBIN6_PROGRAM, {}},
                                   {"Tolbin6", TOLBIN6_PROGRAM, TOLBIN9_PROGRAM, commit},
                                   {"Tolbin2", TOLBIN2_PROGRAM, TOLBIN9_PROGRAM, commit}};
    std::vector<Case> all;
    const vector<string> every{"mkdir", "openat", "write", "fchmod", "utimensat", "fsync",
                               "close", "link",   "rename", "unlink", "rmdir"};
    for (const Program& p : programs)
        for (const strace_kill::Slice& slice :
             strace_kill::slices(p.only.empty() ? every : vector<string>(p.only.begin(), p.only.end()), true))
            all.push_back({p, slice});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Calls, InstallKill, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return i.param.program.name + "_" + i.param.slice.name();
                         });

} // namespace
