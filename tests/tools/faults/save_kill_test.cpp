// The saved pairs under SIGKILL: each tool is killed at every system call of its run that
// touches a saved pair (the .last pair written at the start, the .init pair, branch's pair
// in files_out/), one system call name per test case. After each kill the directory is
// recovered as the next run recovers it (recover_saved_pair, the tools' own code): every pair
// is then all old or all as one save of the run wrote it, byte for byte (the saves are read
// from the trace of a normal run), with nothing left over, and one line says so exactly when
// a commit was left unfinished. A copy of the killed directory then gets a normal run, which
// must print that same line, succeed, and leave nothing over either. A rename that fails
// (EIO injected) after the first of the pair went through puts the first back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/saved_state.h"
#include "files.h"
#include "scratch_dir.h"
#include "strace_kill.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using strace_kill::Point;

struct Pair {
    std::string first, second; // relative to the working directory
};

struct Tool {
    std::string name;
    std::string program;
    fs::path init;                          // shipped init files
    std::vector<std::vector<std::string>> before; // runs that leave the old state
    std::vector<std::string> args;          // the run that is killed
    std::vector<Pair> pairs;
    std::vector<std::string> next;          // the normal run after a kill (program and arguments)
    std::string marks_dir;                  // the directory of the pairs, as the trace names it
};

struct Case {
    Tool tool;
    strace_kill::Slice slice;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.tool.name << " " << c.slice.name(); }

const char* const kNone = "<none>";

std::string content(const fs::path& p) { return fs::exists(p) ? read_file(p) : kNone; }

// The bytes of a string as strace -x shows it: C escapes, other bytes as \xHH.
std::string unescaped(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            const std::string from = "ntrvf", to = "\n\t\r\v\f";
            const std::size_t k = from.find(c);
            out += k == std::string::npos ? c : to[k];
        }
    }
    return out;
}

// What the traced run wrote to each file: the bytes written to path + ".tmp" between its
// openings, in order.
std::vector<std::string> writes_to(const fs::path& trace, const std::string& path)
{
    std::vector<std::string> texts;
    std::ifstream in(trace);
    const std::string tmp = path + ".tmp";
    for (std::string line; std::getline(in, line);) {
        // the file of a write's descriptor, or of the descriptor an openat returns
        const bool opens = line.rfind("openat(", 0) == 0;
        const std::size_t lt = opens ? line.rfind('<') : line.find('<');
        const std::size_t gt = line.find('>', lt == std::string::npos ? 0 : lt);
        if (lt == std::string::npos || gt == std::string::npos) continue;
        const std::string file = line.substr(lt + 1, gt - lt - 1);
        if (file.size() < tmp.size() || file.compare(file.size() - tmp.size(), tmp.size(), tmp) != 0) continue;
        if (opens && line.find("O_TRUNC") != std::string::npos) texts.push_back("");
        if (line.rfind("write(", 0) == 0 && !texts.empty()) {
            // the string runs to the closing quote before the length argument
            const std::size_t q = line.find('"'), r = line.rfind("\", ");
            texts.back() += unescaped(line.substr(q + 1, r - q - 1));
        }
    }
    return texts;
}

// Files of dir left by a save: a temporary, a kept copy, a commit record.
std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        for (const char* tail : {".tmp", ".old", ".commit"})
            if (n.size() > std::string(tail).size() && n.compare(n.size() - std::string(tail).size(), std::string::npos, tail) == 0)
                left.push_back(n);
    }
    return left;
}

class SaveKill : public support::ScratchDir, public ::testing::WithParamInterface<Case> {
protected:
    SaveKill() : support::ScratchDir("save_kill_") {}

    int run(const fs::path& cwd, const std::vector<std::string>& argv, const std::string& tag)
    {
        return support::run_program(argv[0], argv, cwd, dir_ / (tag + ".out"), dir_ / (tag + ".err"));
    }
};

TEST_P(SaveKill, EveryPairAllOldOrAllNew)
{
    if (!strace_kill::available()) GTEST_SKIP() << "no strace (scripts/install-deps.sh installs it)";
    const Tool& t = GetParam().tool;
    const fs::path base = dir_ / "base";
    fs::create_directories(base / "files_init");
    fs::create_directories(base / "files_out");
    for (const char* f : {"vars.init", "pars.init", "mapindex.init"}) fs::copy_file(t.init / f, base / "files_init" / f);
    for (const auto& argv : t.before) ASSERT_EQ(run(base, argv, "before"), 0) << read_file(dir_ / "before.err");
    std::vector<std::string> argv{t.program};
    argv.insert(argv.end(), t.args.begin(), t.args.end());

    // the saves of a normal run, from its trace
    strace_kill::copy_tree(base, dir_ / "traced");
    const fs::path traced = fs::canonical(dir_ / "traced");
    std::vector<std::string> all{strace_kill::strace, "-y", "-x", "-s", "100000", "-qq", "-o",
                                 (dir_ / "trace.txt").string()};
    all.insert(all.end(), argv.begin(), argv.end());
    ASSERT_EQ(support::run_program(all[0], all, traced, dir_ / "traced.out", dir_ / "traced.err",
                                   strace_kill::traced_env({})),
              0)
        << read_file(dir_ / "traced.err");
    // branch also saves the state of every label it writes (branch_L<N>_Hyb_*.init) as a pair,
    // after it removed the labels of the run before in one commit: such a pair may also be gone
    std::vector<Pair> pairs = t.pairs;
    const std::size_t labels_from = pairs.size();
    if (t.name == "Branch")
        for (long n = 1; fs::exists(traced / ("files_out/branch_L" + std::to_string(n) + "_Hyb_Variables.init")); ++n)
            pairs.push_back({"files_out/branch_L" + std::to_string(n) + "_Hyb_Variables.init",
                             "files_out/branch_L" + std::to_string(n) + "_Hyb_Parameters.init"});
    std::vector<std::set<std::pair<std::string, std::string>>> allowed(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const Pair& p = pairs[k];
        allowed[k].insert({content(base / p.first), content(base / p.second)});
        if (k >= labels_from) allowed[k].insert({kNone, kNone});
        const auto a = writes_to(dir_ / "trace.txt", (traced / p.first).string());
        const auto b = writes_to(dir_ / "trace.txt", (traced / p.second).string());
        ASSERT_FALSE(a.empty()) << p.first;
        ASSERT_EQ(a.size(), b.size()) << p.first;
        for (std::size_t j = 0; j < a.size(); ++j) allowed[k].insert({a[j], b[j]});
    }

    // the kill points of this case: the calls of its name that touch the pairs' directory
    std::vector<std::string> marks;
    for (const Pair& p : pairs)
        for (const std::string& f : {p.first, p.second}) marks.push_back(fs::path(f).filename().string());
    marks.push_back(t.marks_dir + ">");
    marks.push_back("\"" + t.marks_dir + "\"");
    const strace_kill::Slice& slice = GetParam().slice;
    const std::vector<Point> every = strace_kill::points(dir_ / "trace.txt", marks, {slice.call});
    ASSERT_FALSE(every.empty()) << "no " << slice.call << " touches the saved files";
    const std::vector<Point> points = strace_kill::of_slice(every, slice);

    for (const Point& point : points) {
        SCOPED_TRACE(testing::PrintToString(point));
        const fs::path killed = dir_ / "killed", again = dir_ / "again";
        strace_kill::copy_tree(base, killed);
        ASSERT_TRUE(strace_kill::killed_at(point, killed, argv, {}, dir_ / "killed.out", dir_ / "killed.err"))
            << "not killed: " << read_file(dir_ / "killed.err");
        strace_kill::copy_tree(killed, again);

        // recovered as the next run recovers, each pair's files in the order a run reads them
        std::vector<bool> recorded;
        for (const Pair& p : pairs) recorded.push_back(fs::exists(killed / (p.first + ".commit")));
        const fs::path cwd = fs::current_path();
        fs::current_path(killed);
        if (t.name == "Branch") { // the removal of the labels of the run before, as branch finishes it first
            platform::fault f;
            EXPECT_NE(platform::recover_commit("files_out/branch_labels.commit", f), platform::recovery::failed)
                << f.text();
        }
        testing::internal::CaptureStderr();
        for (const Pair& p : pairs)
            for (const std::string& f : {p.first, p.second}) {
                std::string why;
                EXPECT_TRUE(recover_saved_pair(f, why)) << why;
            }
        const std::string said = testing::internal::GetCapturedStderr();
        fs::current_path(cwd);
        std::size_t lines = 0;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const Pair& p = pairs[k];
            EXPECT_TRUE(allowed[k].count({content(killed / p.first), content(killed / p.second)}))
                << p.first << " and " << p.second << " are mixed";
            const std::string line = p.first + " and " + p.second + ": ";
            EXPECT_EQ(said.find(line) != std::string::npos, bool(recorded[k])) << said;
            lines += recorded[k];
        }
        EXPECT_EQ(support::lines_of(said).size(), lines) << said;
        for (const fs::path& d : {killed / "files_init", killed / "files_out"})
            EXPECT_TRUE(leftovers(d).empty()) << testing::PrintToString(leftovers(d));

        // a normal run on the killed directory says the same and leaves nothing over
        EXPECT_EQ(run(again, t.next, "next"), 0) << read_file(dir_ / "next.err");
        for (const std::string& line : support::lines_of(said))
            EXPECT_NE(read_file(dir_ / "next.err").find(line), std::string::npos) << line;
        for (const fs::path& d : {again / "files_init", again / "files_out"})
            EXPECT_TRUE(leftovers(d).empty()) << testing::PrintToString(leftovers(d));
    }
}

std::vector<Case> cases()
{
    const Pair init{"files_init/Hyb_Variables.init", "files_init/Hyb_Parameters.init"};
    const Pair last{"files_init/Hyb_Variables.last", "files_init/Hyb_Parameters.last"};
    const Pair branch_pair{"files_out/branch_Hyb_Variables.init", "files_out/branch_Hyb_Parameters.init"};
    const std::vector<Tool> tools{
        {"Pontrel", PONTREL_PATH, PLANAR_INIT_DIR, {{PONTREL_PATH, "1"}}, {"1"}, {last, init}, {PONTREL_PATH, "1"},
         "files_init"},
        {"Quastel", QUASTEL_PATH, QUASTEL_INIT_DIR, {{QUASTEL_PATH, "1"}}, {"1"}, {last, init}, {QUASTEL_PATH, "1"},
         "files_init"},
        // the next run of velkor's directory is pontrel's: the same runtime reads and saves the pairs
        {"Velkor", VELKOR_PATH, PLANAR_INIT_DIR, {{PONTREL_PATH, "1"}}, {}, {last, init}, {PONTREL_PATH, "0"},
         "files_init"},
        {"Branch", BRANCH_PATH, PLANAR_INIT_DIR, {{BRANCH_PATH, "m0", "1.0", "1.001", "1"}}, {"m0", "1.0", "1.002", "1"},
         {branch_pair}, {BRANCH_PATH, "m0", "1.0", "1.001", "1"}, "files_out"},
    };
    std::vector<Case> all;
    // velkor's and branch's runs take a second: their few points are not worth the runs a
    // shard makes before them
    for (const Tool& t : tools)
        for (const strace_kill::Slice& slice :
             strace_kill::slices({"openat", "write", "close", "fsync", "link", "rename", "unlink"},
                                 t.name != "Velkor" && t.name != "Branch"))
            all.push_back({t, slice});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Calls, SaveKill, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return i.param.tool.name + "_" + i.param.slice.name();
                         });

// A rename that fails (strace injects EIO) after the first of the pair went through: the first
// is put back, the state is not saved (status 3), the pair is as it was and nothing is left.
struct RenameFault {
    std::string name;
    std::string program;
    fs::path init;
    std::string renamed; // the rename that fails: of this file's temporary
};

void PrintTo(const RenameFault& f, std::ostream* os) { *os << f.name; }

class SaveRenameFault : public support::ScratchDir, public ::testing::WithParamInterface<RenameFault> {
protected:
    SaveRenameFault() : support::ScratchDir("save_rename_fault_") {}
};

TEST_P(SaveRenameFault, PutsTheFirstFileBack)
{
    if (!strace_kill::available()) GTEST_SKIP() << "no strace (scripts/install-deps.sh installs it)";
    const RenameFault& c = GetParam();
    fs::create_directories(dir_ / "files_init");
    fs::create_directories(dir_ / "files_out");
    for (const char* f : {"vars.init", "pars.init", "mapindex.init"}) fs::copy_file(c.init / f, dir_ / "files_init" / f);
    ASSERT_EQ(support::run_program(c.program, {c.program, "1"}, dir_, dir_ / "out", dir_ / "err"), 0);
    const std::string vars = read_file(dir_ / "files_init/Hyb_Variables.init");
    const std::string pars = read_file(dir_ / "files_init/Hyb_Parameters.init");
    strace_kill::copy_tree(dir_ / "files_init", dir_ / "kept");
    ASSERT_EQ(strace_kill::traced(dir_, {c.program, "1"}, {}, dir_ / "trace.txt", dir_ / "out", dir_ / "err"), 0);
    strace_kill::copy_tree(dir_ / "kept", dir_ / "files_init");
    // the last rename of the temporary: that of the final save
    const auto renames = strace_kill::points(dir_ / "trace.txt", {c.renamed + ".tmp"}, {"rename"});
    ASSERT_FALSE(renames.empty());
    const std::vector<std::string> argv{strace_kill::strace, "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                                        "inject=rename:error=EIO:when=" + std::to_string(renames.back().ordinal),
                                        c.program, "1"};
    EXPECT_EQ(support::run_program(argv[0], argv, dir_, dir_ / "out", dir_ / "err", strace_kill::traced_env({})), 3);
    const std::string err = read_file(dir_ / "err");
    EXPECT_NE(err.find("state not saved: couldn't rename " + c.renamed + ".tmp to " + c.renamed +
                       ": Input/output error; files_init/Hyb_Variables.init and files_init/Hyb_Parameters.init "
                       "are as they were\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file(dir_ / "files_init/Hyb_Variables.init"), vars);
    EXPECT_EQ(read_file(dir_ / "files_init/Hyb_Parameters.init"), pars);
    EXPECT_TRUE(leftovers(dir_ / "files_init").empty()) << testing::PrintToString(leftovers(dir_ / "files_init"));
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SaveRenameFault,
    ::testing::Values(RenameFault{"PontrelSecond", PONTREL_PATH, PLANAR_INIT_DIR, "files_init/Hyb_Parameters.init"},
                      RenameFault{"PontrelFirst", PONTREL_PATH, PLANAR_INIT_DIR, "files_init/Hyb_Variables.init"},
                      RenameFault{"QuastelSecond", QUASTEL_PATH, QUASTEL_INIT_DIR, "files_init/Hyb_Parameters.init"}),
    [](const ::testing::TestParamInfo<RenameFault>& i) { return i.param.name; });

} // namespace
