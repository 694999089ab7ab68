// The real output the output tests read: make_runs.sh, run by the CTest
// fixture outputs_runs, writes it under OUTPUTS_RUNS. Helpers to read key
// lists and records (tests/support/key_lists.h) and to run the scripts under test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "key_lists.h"
#include "run_program.h"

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

using support::Keys;
using support::Row;
inline Keys ReadKeys(const fs::path& path) { return support::read_keys(path); }
inline std::vector<std::vector<double>> ReadRecords(const fs::path& path) { return support::read_records(path); }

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
