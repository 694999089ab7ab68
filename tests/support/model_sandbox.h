// Test helpers: run a model program in a sandbox whose HOME is a scratch directory, so that
// its installation never reaches the real home directory. The sandbox <root> is laid out by
// models/run_in_sandbox.sh (sandbox_layout.h); a run here adds
//   stdout.txt, stderr.txt  the program's output streams
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "run_program.h"
#include "sandbox_layout.h"

namespace sandbox {

namespace fs = std::filesystem;

using support::lines_of;
using support::read_file;
using support::write_file;

inline bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Box {
    fs::path root;
    fs::path home() const { return root / "home"; }
    fs::path trevolt() const { return root / "home/cpp/Trevolt"; }
    fs::path pirouel() const { return root / "home/py/Pirouel"; }
    fs::path work() const { return root / "work"; }
    std::string out() const { return read_file(root / "stdout.txt"); }
    std::string err() const { return read_file(root / "stderr.txt"); }
};

// A fresh sandbox at root (removed first if it exists), with the declarations file copied
// into the working directory.
inline Box make_box(const fs::path& root, const fs::path& declares)
{
    support::lay_out_sandbox(root, declares);
    return Box{root};
}

// Runs program in the sandbox's working directory with HOME set to its home and PATH as
// given (empty: inherited); returns the exit status, or -1 when it did not exit normally.
inline int run(const Box& b, const std::string& program, const std::vector<std::string>& args = {},
               const std::string& path = "")
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> env{{"HOME", b.home().string()}};
    if (!path.empty())
        env.emplace_back("PATH", path);
    return support::run_program(program, argv, b.work(), b.root / "stdout.txt",
                                b.root / "stderr.txt", env);
}

// Files an earlier installation left in the project: the tools' saved state, an init file
// and a fragment, each of which a run must remove or replace.
inline void seed_stale_project(const Box& b)
{
    write_file(b.trevolt() / "files_init/Hyb_Variables.init", "stale\n");
    write_file(b.trevolt() / "files_init/Hyb_Parameters.init", "stale\n");
    write_file(b.trevolt() / "files_init/vars.init", "q0 = 99 \n");
    write_file(b.trevolt() / "cfiles/functions.c", "stale\n");
}

// Runs program once in a sandbox at root and keeps the result for later test processes
// (ctest runs each test in its own process): a stamp file holds the exit status of a
// complete run. prepare(box) runs before the program (to seed stale files). Serialised by a lock file.
template <class Prepare>
inline Box shared_run(const fs::path& root, const std::string& program, const fs::path& declares,
                      Prepare prepare, int& status)
{
    fs::create_directories(root.parent_path());
    const std::string lock = root.string() + ".lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd >= 0)
        flock(fd, LOCK_EX);
    const fs::path stamp = root.string() + ".status";
    Box b{root};
    // a run is reused only when it is newer than the program and than this test program
    bool fresh = fs::exists(stamp) && fs::exists(root) &&
                 fs::last_write_time(stamp) > fs::last_write_time(program) &&
                 fs::last_write_time(stamp) > fs::last_write_time(fs::read_symlink("/proc/self/exe"));
    if (fresh) {
        status = std::stoi(read_file(stamp));
    } else {
        fs::remove(stamp);
        b = make_box(root, declares);
        prepare(b);
        status = run(b, program);
        write_file(stamp, std::to_string(status));
    }
    if (fd >= 0) {
        flock(fd, LOCK_UN);
        close(fd);
    }
    return b;
}

// Files of a directory (names only), sorted.
inline std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two runs wrote the same output: the same files in both homes (files of them), byte for
// byte, and the same two LaTeX logs in the working directories. Returns the first run's
// home tree; why names the difference in a failure.
inline std::map<std::string, std::string> expect_same_output(const Box& first, const Box& second,
                                                             size_t files, const std::string& why)
{
    const auto a = support::file_tree(first.home()), b = support::file_tree(second.home());
    EXPECT_EQ(a.size(), files);
    EXPECT_EQ(b.size(), a.size());
    for (const auto& [name, text] : a) {
        SCOPED_TRACE(name);
        const auto it = b.find(name);
        if (it == b.end())
            ADD_FAILURE() << "missing in the second run";
        else
            EXPECT_TRUE(it->second == text) << why;
    }
    for (const char* log : {"eom_generator_log.tex", "hybrid_code_generator_log.tex"}) {
        SCOPED_TRACE(log);
        EXPECT_TRUE(read_file(first.work() / log) == read_file(second.work() / log)) << why;
    }
    return a;
}

// The simulator's reading rule for an init file: of every line skip the text up to the
// first "=" and read the number after it.
inline std::vector<double> read_init(const fs::path& p)
{
    std::vector<double> values;
    for (const auto& line : lines_of(read_file(p))) {
        const auto eq = line.find('=');
        values.push_back(eq == std::string::npos ? 0.0 : std::strtod(line.c_str() + eq + 1, nullptr));
    }
    return values;
}

} // namespace sandbox
