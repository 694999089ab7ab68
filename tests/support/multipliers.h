// Multipliers (eigenvalues of a map's Jacobian): velkor's first block of
// mon_eigvals.txt, velkor's exact multipliers, and two sets compared in
// different orders.
#pragma once

#include <algorithm>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"

namespace support {

// The first block of mon_eigvals.txt ("re im count 1.0 1.0 j"), 10 digits.
inline std::vector<std::complex<double>> first_eigenvalue_block(const std::filesystem::path& p)
{
    std::vector<std::complex<double>> out;
    for (const std::string& line : read_lines(p)) {
        std::istringstream s(line);
        double re, im, count;
        if (!(s >> re >> im >> count) || count != 0) break;
        out.emplace_back(re, im);
    }
    return out;
}

// velkor_exact_multipliers.txt: "re im |m|" per line after its comment line, 17 digits.
inline std::vector<std::complex<double>> exact_multipliers(const std::filesystem::path& p)
{
    std::vector<std::complex<double>> out;
    for (const std::string& line : read_lines(p)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        double re, im;
        if (s >> re >> im) out.emplace_back(re, im);
    }
    return out;
}

// The largest distance between a multiplier z of a and the nearest
// multiplier of b not yet matched to an earlier one of a; 1e300 when b has
// fewer entries.
inline double matched_distance(const std::vector<std::complex<double>>& a,
                               const std::vector<std::complex<double>>& b)
{
    std::vector<bool> used(b.size(), false);
    double worst = 0.0;
    for (const auto& z : a) {
        double best = 1e300;
        size_t k = b.size();
        for (size_t j = 0; j < b.size(); ++j)
            if (!used[j] && std::abs(b[j] - z) < best) {
                best = std::abs(b[j] - z);
                k = j;
            }
        if (k == b.size()) return 1e300;
        used[k] = true;
        worst = std::max(worst, best);
    }
    return worst;
}

} // namespace support
