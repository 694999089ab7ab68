// A suite over several model programs of the hopper family is compiled in the test folder of
// each program, with MODEL_PROGRAM naming that program (add_model_test); each binary
// instantiates the table rows of its own program only: the row named after it, and its
// variants ("tolbin3_set20").
#pragma once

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

} // namespace support
