// Small helpers of the monitor's tests: a file's lines, a vector from a list,
// the largest entry-wise difference.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"

namespace monitor_test {

inline std::vector<std::string> read_lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline dcovector vec(std::initializer_list<double> xs)
{
    dcovector v(static_cast<long>(xs.size()));
    long i = 0;
    for (double x : xs) v(i++) = x;
    return v;
}

inline double max_diff(const dcovector& a, const dcovector& b)
{
    double m = 0.0;
    for (long i = 0; i < a.l; ++i) m = std::max(m, std::fabs(a(i) - b(i)));
    return m;
}

} // namespace monitor_test
