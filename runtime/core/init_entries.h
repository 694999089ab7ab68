// The grammar of the init files ("vars.init", "pars.init", "mapindex.init", the saved
// "Hyb_*.init" and ".last" files): one entry a line, a name, "=" and a value, then nothing
// but blanks, "," or ";" up to the line end. Blank lines and lines whose first character
// other than a blank is "#" are comments. A line end may be CRLF. Every reader of these
// files (the simulators, the saved-state writer, the summaries, branch) reads them here, so
// that a file means the same to all of them; scripts/branch-grid.sh reads the names with an
// awk of the same rules, and a test holds the two together.
#ifndef INIT_ENTRIES_H
#define INIT_ENTRIES_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

struct init_entry {
    std::string key;   // the text before "=" as written, blanks kept: what a writer writes back
    std::string name;  // the key without the blanks around it
    std::string value; // the text after "=", without the blanks and separators around it
    long line = 0;     // counted from 1
};

// The entries of one file, and the first line that is none of entry, blank or comment.
struct init_text {
    std::vector<init_entry> entries;
    long bad_line = 0;           // 0: every line is an entry, blank or a comment
    std::string bad_text;        // that line, without its line end
    std::size_t bad_after = 0;   // how many entries come before it
};

namespace init_entries_detail {

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string trimmed(const std::string& s, bool separators)
{
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && (blank(s[b - 1]) || (separators && (s[b - 1] == ',' || s[b - 1] == ';')))) --b;
    return s.substr(a, b - a);
}

// A decimal number: sign, digits with at most one point (a digit on either side), exponent.
inline bool decimal(const std::string& s)
{
    std::size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

} // namespace init_entries_detail

// Reads every line of in into text.
inline void read_init_entries(std::istream& in, init_text& text)
{
    using namespace init_entries_detail;
    text = init_text();
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string content = trimmed(line, false);
        if (content.empty() || content[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (text.bad_line == 0) {
                text.bad_line = number;
                text.bad_text = line;
                text.bad_after = text.entries.size();
            }
            continue;
        }
        init_entry e;
        e.key = line.substr(0, eq);
        e.name = trimmed(e.key, false);
        e.value = trimmed(line.substr(eq + 1), true);
        e.line = number;
        text.entries.push_back(e);
    }
}

// The same from file; false when it does not open.
inline bool read_init_entries(const std::string& file, init_text& text)
{
    std::ifstream in(file.c_str(), std::ios::binary);
    if (!in) return false;
    read_init_entries(in, text);
    return true;
}

// The names of the entries of file in order; false when it does not open.
inline bool read_init_names(const std::string& file, std::vector<std::string>& names)
{
    init_text text;
    if (!read_init_entries(file, text)) return false;
    for (const init_entry& e : text.entries) names.push_back(e.name);
    return true;
}

enum class init_number { read, not_decimal, out_of_range };

// The value of an entry: a decimal number whose magnitude a double holds (an underflow to
// zero, as of 1e-999, is out of range like an overflow).
inline init_number parse_init_number(const std::string& value, double& x)
{
    if (!init_entries_detail::decimal(value)) return init_number::not_decimal;
    errno = 0;
    const double d = std::strtod(value.c_str(), nullptr);
    if (std::isinf(d)) return init_number::out_of_range;
    if (errno == ERANGE && d == 0.0) {
        // zero only when the digits before the exponent are all zero
        for (const char c : value) {
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') return init_number::out_of_range;
        }
    }
    x = d;
    return init_number::read;
}

// Writes entries back, one line each: the key, "=", the value, and " , " on every line but
// the last. False at the first line that could not be written, with its errno in err.
inline bool write_init_entries(std::ostream& out, const std::vector<init_entry>& entries, int& err)
{
    for (std::size_t j = 0; j < entries.size(); ++j) {
        out << entries[j].key << "=" << entries[j].value;
        if (j + 1 < entries.size()) out << " , ";
        errno = 0;
        out << std::endl;
        if (out.fail()) {
            err = errno;
            return false;
        }
    }
    return true;
}

#endif // INIT_ENTRIES_H
