// Kills a program at one system call of its run, as strace's fault injection does it: a
// normal run is traced once (strace -y names the file behind every descriptor), its system
// calls that touch the files under test are the kill points, and each point is a run with
// SIGKILL injected at that invocation of that system call (strace counts the invocations of
// each system call of the process). The runs are deterministic, so the N-th invocation of a
// call is the same one in the traced run and in the killed one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace strace_kill {

namespace fs = std::filesystem;

using Env = std::vector<std::pair<std::string, std::string>>;

const char* const strace = "/usr/bin/strace";

inline bool available() { return fs::exists(strace); }

// env for a program run under strace: LeakSanitizer refuses to run under ptrace, so a
// sanitizer build checks leaks in the runs without strace only. glibc's malloc keeps to one
// arena: with an arena per thread, the main thread that frees a worker's memory sometimes
// shrinks that arena's heap and first reads /proc/sys/vm/overcommit_memory (an openat and
// a close more), depending on the scheduling, and the N-th call would not be the same one.
inline Env traced_env(Env env)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0");
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    env.emplace_back("GLIBC_TUNABLES",
                     std::string(tunables ? tunables : "") + (tunables && *tunables ? ":" : "") + "glibc.malloc.arena_max=1");
    return env;
}

struct Point {
    std::string call; // the system call
    int ordinal;      // its invocation, from 1
    std::string line; // as the trace shows it
};

inline void PrintTo(const Point& p, std::ostream* os) { *os << p.call << " #" << p.ordinal << ": " << p.line; }

// System calls that change no file: a kill there is the same as at the call before.
inline bool reads_only(const std::string& call)
{
    static const std::set<std::string> calls{"read",  "pread64",    "lseek",     "fstat",    "newfstatat",
                                             "statx", "getdents64", "readlink",  "access",   "faccessat",
                                             "faccessat2", "fcntl", "flock", "umask"};
    return calls.count(call) != 0;
}

// Runs argv in cwd under strace -y with the trace in trace; returns the program's status.
inline int traced(const fs::path& cwd, const std::vector<std::string>& argv, const Env& env,
                  const fs::path& trace, const fs::path& out, const fs::path& err)
{
    std::vector<std::string> all{strace, "-y", "-qq", "-o", trace.string()};
    all.insert(all.end(), argv.begin(), argv.end());
    return support::run_program(strace, all, cwd, out, err, traced_env(env));
}

// The kill points of a trace: every call that changes a file, whose line holds one of marks,
// and whose name is in calls (every such call when calls is empty).
inline std::vector<Point> points(const fs::path& trace, const std::vector<std::string>& marks,
                                 const std::set<std::string>& calls = {})
{
    std::vector<Point> found;
    std::map<std::string, int> count;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // "name(arguments) = result": the name is lower-case letters, digits and "_"
        const std::size_t open = line.find('(');
        if (open == 0 || open == std::string::npos ||
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != open)
            continue;
        const std::string call = line.substr(0, open);
        const int ordinal = ++count[call];
        if (reads_only(call) || (!calls.empty() && calls.count(call) == 0)) continue;
        if (std::none_of(marks.begin(), marks.end(),
                         [&](const std::string& mark) { return line.find(mark) != std::string::npos; }))
            continue;
        found.push_back({call, ordinal, line.substr(0, 160)});
    }
    return found;
}

// Runs argv in cwd with SIGKILL injected at p; true when the program was killed there. Only
// p's system call is decoded, which keeps a run under strace cheap. (strace 6.1 injects
// nothing with --seccomp-bpf, so every call still stops the program.)
inline bool killed_at(const Point& p, const fs::path& cwd, const std::vector<std::string>& argv, const Env& env,
                      const fs::path& out, const fs::path& err)
{
    std::vector<std::string> all{strace, "-qq", "-o", "/dev/null", "-e", "trace=" + p.call,
                                 "-e", "inject=" + p.call + ":signal=KILL:when=" + std::to_string(p.ordinal)};
    all.insert(all.end(), argv.begin(), argv.end());
    const int status = support::run_program(strace, all, cwd, out, err, traced_env(env));
    return status == -1 || status == 128 + 9;
}

// A copy of directory from at to (removed first).
inline void copy_tree(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The points of one system call, or a shard of them: a test case of its own, so that CTest
// runs them side by side.
struct Slice {
    std::string call;
    int shard = 0, shards = 1;
    std::string name() const { return call + "_" + std::to_string(shard); }
};

// The slices of calls: the calls a run makes most often in several shards when sharded.
inline std::vector<Slice> slices(const std::vector<std::string>& calls, bool sharded)
{
    static const std::map<std::string, int> many{{"openat", 4}, {"close", 4}, {"write", 2}, {"unlink", 3},
                                                 {"fsync", 3},  {"link", 2},  {"rename", 2}};
    std::vector<Slice> out;
    for (const std::string& c : calls) {
        const int n = sharded && many.count(c) ? many.at(c) : 1;
        for (int k = 0; k < n; ++k) out.push_back({c, k, n});
    }
    return out;
}

// Under AddressSanitizer every run takes several times as long; there the kills look for
// memory faults, which every third point finds as well as every point does. The normal build
// kills at every point.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t sanitizer_stride = 3;
#else
constexpr std::size_t sanitizer_stride = 1;
#endif

// The points of a slice: every shards-th, from the shard-th on.
inline std::vector<Point> of_slice(const std::vector<Point>& all, const Slice& s)
{
    std::vector<Point> some;
    for (std::size_t k = std::size_t(s.shard); k < all.size(); k += std::size_t(s.shards) * sanitizer_stride)
        some.push_back(all[k]);
    return some;
}

} // namespace strace_kill
