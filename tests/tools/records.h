// State records of the simulator: one text line per instant, every value
// followed by ", ".
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace toolstest {

// The values of one record line, in column order.
inline std::vector<double> record(const std::string& line)
{
    std::vector<double> v;
    size_t pos = 0;
    while (true) {
        const size_t sep = line.find(", ", pos);
        if (sep == std::string::npos) break;
        v.push_back(std::strtod(line.c_str() + pos, nullptr));
        pos = sep + 2;
    }
    return v;
}

} // namespace toolstest
