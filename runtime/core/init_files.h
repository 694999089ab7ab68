// Init files of the simulators ("vars.init", "pars.init", "mapindex.init" and
// the saved "Hyb_Variables.init", "Hyb_Parameters.init") in the grammar of
// init_entries.h; only the order of the entries counts. Both builds of Hybrid
// (velkor and pontrel's, quastel's) read them here and refuse a file that
// would leave entries without a value, that holds a line of anything else,
// and map indices that would read outside the state.
#ifndef INIT_FILES_H
#define INIT_FILES_H

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "numerics/cpplapack.h"
#include "init_entries.h"
#include "shown_text.h"

namespace init_files_detail {

// What every refusal says is allowed.
inline std::string needed(long n)
{
    return "; " + std::to_string(n) + " entries are needed, each \"name = decimal number\" on a line of its own";
}

inline std::string at_line(long line, const std::string& text)
{
    return " (line " + std::to_string(line) + ": \"" + shown_text(text) + "\")";
}

inline std::string entry_label(std::size_t i, const init_entry& e)
{
    return "entry " + std::to_string(i) + (e.name.empty() ? "" : " (" + shown_text(e.name) + ")");
}

} // namespace init_files_detail

// Reads the entries of v in order from file through in. Returns 0 when every
// entry was read, 1 when the file does not open, 2 when it has fewer entries,
// an entry whose value is no decimal number ("1.01abc", "1,5", "0x1p1", a
// value on the next line) or out of a double's range ("1e999", "1e-999"), or
// a line that is no entry, blank or comment (before or after the last entry
// needed); why then names the entry or the line, shown with shown_text.
// Entries after the n-th are checked and not used.
inline int read_init_vector(std::ifstream& in, dcovector& v, const std::string& file,
                            std::string& why)
{
    using namespace init_files_detail;
    in.open(file.c_str(), std::ios::binary);
    if (in.fail()) {
        in.clear();
        return 1;
    }
    init_text text;
    read_init_entries(in, text);
    in.close();
    in.clear();
    const long n = v.l;
    dcovector values(n);
    for (std::size_t i = 0; i < text.entries.size(); ++i) {
        const init_entry& e = text.entries[i];
        if (text.bad_line != 0 && text.bad_line < e.line) break; // that line comes first
        double x = 0.0;
        const init_number r = parse_init_number(e.value, x);
        if (r != init_number::read) {
            why = entry_label(i, e) +
                  (r == init_number::not_decimal ? " has no readable number" : " is out of range") +
                  needed(n) +
                  (r == init_number::out_of_range ? ", of a magnitude a double holds" : "") +
                  at_line(e.line, e.value);
            return 2;
        }
        if (long(i) < n) values(long(i)) = x;
    }
    if (text.bad_line != 0) {
        if (long(text.bad_after) < n)
            why = "entry " + std::to_string(text.bad_after) + " is missing" + needed(n) +
                  at_line(text.bad_line, text.bad_text);
        else
            why = "line " + std::to_string(text.bad_line) + " (\"" + shown_text(text.bad_text) +
                  "\") after the entries needed is no \"name = decimal number\"; blank lines and lines "
                  "beginning with \"#\" are the only others allowed";
        return 2;
    }
    if (long(text.entries.size()) < n) {
        why = "entry " + std::to_string(text.entries.size()) + " is missing" + needed(n);
        return 2;
    }
    for (long i = 0; i < n; ++i) v(i) = values(i);
    return 0;
}

// Reads v from primary, else from fallback (none when empty); each file that
// does not open is reported on log as "couldn't open <file> for reading".
// True with the file read in source; false with the refusal in message when
// no file opened or the one read was short.
inline bool read_init_file(std::ifstream& in, std::ostream& log, dcovector& v,
                           const std::string& primary, const std::string& fallback,
                           std::string& source, std::string& message)
{
    std::string why;
    source = primary;
    int result = read_init_vector(in, v, source, why);
    if (result == 1) {
        log << "couldn't open " << source << " for reading" << std::endl;
        if (!fallback.empty()) {
            source = fallback;
            result = read_init_vector(in, v, source, why);
            if (result == 1) log << "couldn't open " << source << " for reading" << std::endl;
        }
    }
    if (result == 1) {
        std::ostringstream msg;
        msg << "Hybrid: couldn't open " << source << " for reading; entries 0 to " << v.l - 1
            << " have no value";
        message = msg.str();
        return false;
    }
    if (result == 2) {
        message = "Hybrid: " + source + ": " + why;
        return false;
    }
    return true;
}

// The refusal of the first map index (read from file) that is no index of a
// state of length n; empty when every one is. The indices are used truncated
// toward zero, so any value in (-1, n) is one.
inline std::string map_index_refusal(const dcovector& index, long n, const std::string& file)
{
    for (long j = 0; j < index.l; ++j) {
        if (!(index(j) > -1.0 && index(j) < double(n))) {
            std::ostringstream msg;
            msg << "Hybrid: " << file << ": entry " << j << " is " << index(j)
                << ", outside the state indices 0 to " << n - 1;
            return msg.str();
        }
    }
    return std::string();
}

#endif // INIT_FILES_H
