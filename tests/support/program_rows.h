// A suite over several model programs is compiled in the test folder of each program, with
// MODEL_PROGRAM naming that program (add_model_test); each binary instantiates the table rows
// of its own program only: the row named after it, and its variants ("tolbin3_set20"). The
// programs a binary was built to run (its PROGRAM and PROGRAMS) are found by name.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace support {

inline bool of_this_program(const std::string& row)
{
    const std::string p = MODEL_PROGRAM;
    return row == p || row.rfind(p + "_", 0) == 0;
}

template <class Row>
std::vector<Row> rows_of_this_program(const std::vector<Row>& rows)
{
    std::vector<Row> mine;
    for (const Row& r : rows)
        if (of_this_program(r.name))
            mine.push_back(r);
    return mine;
}

// The executable of the program target name, from MODEL_PROGRAM_PATHS ("name=path|...").
inline std::string program_path(const std::string& name)
{
    const std::string all = MODEL_PROGRAM_PATHS;
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find('|', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string entry = all.substr(start, end - start);
        if (entry.rfind(name + "=", 0) == 0)
            return entry.substr(name.size() + 1);
        start = end + 1;
    }
    throw std::logic_error("this test binary was not built to run " + name);
}

} // namespace support
