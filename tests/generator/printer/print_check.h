// Helpers for tests of generated code: capture printed lines, check the use of temporaries,
// run a computation in a forked child, and compile generated C++ into a shared library.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"

namespace print_check {

inline std::vector<std::string> split_lines(const std::string& text)
{
    return support::lines_of(text);
}

inline std::vector<int> temps_in(const std::string& text)
{
    static const std::regex temp(R"(HybTemp(\d+))");
    std::vector<int> found;
    for (std::sregex_iterator it(text.begin(), text.end(), temp), end; it != end; ++it)
        found.push_back(std::stoi((*it)[1]));
    return found;
}

// Every temporary is assigned exactly once, and only read after its assignment. Returns the
// number of temporary lines; failures are reported through gtest.
inline int check_temporaries(const std::vector<std::string>& lines)
{
    static const std::regex assignment(R"(^HybTemp(\d+)=(.*);$)");
    std::set<int> assigned;
    int temp_lines = 0;
    for (const std::string& line : lines) {
        std::smatch m;
        std::string rhs = line;
        int lhs = -1;
        if (std::regex_match(line, m, assignment)) {
            lhs = std::stoi(m[1]);
            rhs = m[2];
            ++temp_lines;
        }
        for (int t : temps_in(rhs)) {
            EXPECT_TRUE(assigned.count(t)) << "HybTemp" << t << " read before assignment: " << line;
        }
        if (lhs >= 0) {
            EXPECT_TRUE(assigned.insert(lhs).second) << "HybTemp" << lhs << " assigned twice";
        }
    }
    return temp_lines;
}

// Runs f in a forked child and returns what it returned; the parent's state (symbol serials
// included) is as it was at the fork, so the child and the parent start from equal states.
inline std::string in_child(const std::function<std::string()>& f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string out = f();
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = write(fds[1], out.data() + done, out.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buf[65536];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;)
        result.append(buf, static_cast<size_t>(r));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return result;
}

// A scratch directory, removed with its contents at the end of the scope.
struct scratch_dir {
    std::string path;
    scratch_dir() : path(support::make_temp_dir("g2print").string()) {}
    ~scratch_dir()
    {
        if (!path.empty() && !support::remove_dir(path))
            std::cerr << "could not remove " << path << std::endl;
    }
};

// Compiles source into a shared library in dir with the system compiler and loads it.
// Returns the handle, or nullptr with the compiler's messages in errors.
inline void* compile_and_load(const std::string& dir, const std::string& source,
                              const std::string& extra_flags, std::string& errors)
{
    const std::string src = dir + "/generated.cpp", lib = dir + "/generated.so",
                      log = dir + "/compile.log";
    std::ofstream(src) << source;
    const std::string cmd = std::string(TEST_CXX) + " -std=c++17 -O0 -shared -fPIC " +
                            extra_flags + " -o '" + lib + "' '" + src + "' > '" + log + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        errors = support::read_file(log);
        return nullptr;
    }
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        errors = dlerror();
    return handle;
}

} // namespace print_check
