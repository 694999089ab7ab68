// Column-key lists and state records read by name: name=column lines, the
// records of a file, one record looked up by key name, and the recipe blocks
// of the README that read them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../tools/records.h"
#include "files.h"

namespace support {

using Keys = std::vector<std::pair<std::string, int>>;

// name=column lines in file order (the column -1 on a line without "=").
inline Keys read_keys(const std::filesystem::path& path)
{
    Keys keys;
    for (const std::string& l : read_lines(path)) {
        const auto eq = l.find('=');
        keys.emplace_back(l.substr(0, eq), eq == std::string::npos ? -1 : std::atoi(l.c_str() + eq + 1));
    }
    return keys;
}

// The records of a file, each line checked to end in ", ".
inline std::vector<std::vector<double>> read_records(const std::filesystem::path& path)
{
    std::vector<std::vector<double>> rows;
    for (const std::string& line : read_lines(path)) {
        EXPECT_EQ(line.substr(line.size() < 2 ? 0 : line.size() - 2), ", ") << path << ": " << line;
        rows.push_back(toolstest::record(line));
    }
    return rows;
}

// The lines of the README's first fenced block of the given language, after
// the first line that begins with heading (from the top when it is empty).
inline std::string readme_block(const std::filesystem::path& readme, const std::string& language,
                                const std::string& heading = "")
{
    std::string block;
    bool after = heading.empty(), in = false;
    for (const std::string& l : read_lines(readme)) {
        if (!after) {
            after = l.rfind(heading, 0) == 0;
        } else if (!in && l == "```" + language) {
            in = true;
        } else if (in && l == "```") {
            break;
        } else if (in) {
            block += l + "\n";
        }
    }
    return block;
}

// One record with its values looked up by key name (columns from 0).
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

} // namespace support
