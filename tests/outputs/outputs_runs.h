// The real output the output tests read: make_runs.sh, run by the CTest
// fixture outputs_runs, writes it under OUTPUTS_RUNS. Helpers to read key
// lists and records and to run the scripts under test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../support/files.h"
#include "../support/run_program.h"
#include "../tools/records.h"

namespace outputs_test {

namespace fs = std::filesystem;

inline const fs::path runs = OUTPUTS_RUNS;
inline const fs::path source = SOURCE_DIR;
inline const std::string python = ORACLE_PYTHON_PATH;

// Fails the test unless the fixture has made the runs.
inline void RequireRuns()
{
    ASSERT_TRUE(fs::exists(runs / "done"))
        << "no output in " << runs << ": run the CTest fixture outputs_runs (ctest -R outputs)";
}

using Keys = std::vector<std::pair<std::string, int>>;

// name=column lines in file order.
inline Keys ReadKeys(const fs::path& path)
{
    Keys keys;
    for (const std::string& l : support::read_lines(path)) {
        const auto eq = l.find('=');
        keys.emplace_back(l.substr(0, eq), eq == std::string::npos ? -1 : std::atoi(l.c_str() + eq + 1));
    }
    return keys;
}

// The records of a file, each line checked to end in ", ".
inline std::vector<std::vector<double>> ReadRecords(const fs::path& path)
{
    std::vector<std::vector<double>> rows;
    for (const std::string& line : support::read_lines(path)) {
        EXPECT_EQ(line.substr(line.size() < 2 ? 0 : line.size() - 2), ", ") << path;
        rows.push_back(toolstest::record(line));
    }
    return rows;
}

// A record whose values are looked up by key name.
class Row {
public:
    Row(const std::vector<double>& v, const std::map<std::string, int>& col) : v_(v), col_(col) {}
    double operator[](const std::string& name) const
    {
        const auto it = col_.find(name);
        if (it == col_.end() || it->second < 0 || static_cast<size_t>(it->second) >= v_.size()) {
            ADD_FAILURE() << "no column " << name;
            return NAN;
        }
        return v_[static_cast<size_t>(it->second)];
    }

private:
    const std::vector<double>& v_;
    const std::map<std::string, int>& col_;
};

struct Result {
    int status;
    std::string out, err;
};

// Runs argv[0] with argv in dir; standard output and error are returned.
inline Result RunIn(const std::vector<std::string>& argv, const fs::path& dir)
{
    fs::create_directories(dir);
    const fs::path out = dir / ".run.out", err = dir / ".run.err";
    const int status = support::run_program(argv[0], argv, dir, out, err);
    Result r{status, support::read_file(out), support::read_file(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

} // namespace outputs_test
