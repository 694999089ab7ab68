// The tests' temporary directories, and reading what velkor and branch leave: velkor's console eigenvalues, branch's
// tab-separated tables.
#pragma once

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "temp_dir.h"

namespace branch_test {

// Every test in a fresh temporary directory root, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = support::make_temp_dir("branch_test_");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty root; TearDown is still called.
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { support::remove_dir(root); }
    std::filesystem::path root;
};

// The entries "(re,im)" of the line after "eigenvalues       :" on velkor's console.
inline std::vector<std::complex<double>> velkor_eigenvalues(const std::string& console)
{
    const std::vector<std::string> lines = support::lines_of(console);
    std::vector<std::complex<double>> out;
    // Stops one short of the end because the values sit on the following line; written as i + 1 so
    // that an empty console does not wrap the unsigned size.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // The whole line must match, padding before the colon included.
        if (lines[i] != "eigenvalues       :") continue;
        std::istringstream s(lines[i + 1]);
        std::complex<double> z;
        while (s >> z) out.push_back(z);
        // Later eigenvalue blocks on the same console are ignored.
        break;
    }
    return out;
}

struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    int column(const std::string& name) const
    {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return static_cast<int>(i);
        // No such column; multipliers() relies on this to find its end.
        return -1;
    }
    double number(size_t row, const std::string& name) const
    {
        // A cell that is not a number reads as 0, like a real zero.
        return std::strtod(rows[row][column(name)].c_str(), nullptr);
    }
    // multipliers m1 ... mn of a row
    std::vector<std::complex<double>> multipliers(size_t row) const
    {
        std::vector<std::complex<double>> m;
        // Columns m1_re and m2_re without m3_re give two values; a gap in the numbering ends the
        // list.
        for (int k = 1; column("m" + std::to_string(k) + "_re") >= 0; ++k)
            m.emplace_back(number(row, "m" + std::to_string(k) + "_re"),
                           number(row, "m" + std::to_string(k) + "_im"));
        return m;
    }
};

// Empty cells between tabs are kept, so "a\t\tb" gives three, but "a\t" gives one.
inline std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream s(line);
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    return cells;
}

inline Table read_table(const std::filesystem::path& p)
{
    Table t;
    const std::vector<std::string> lines = support::read_lines(p);
    if (lines.empty()) return t;
    t.header = split_tabs(lines[0]);
    // Blank lines are skipped, so row 0 is the first non-empty line below the header.
    for (size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) t.rows.push_back(split_tabs(lines[i]));
    return t;
}

} // namespace branch_test
