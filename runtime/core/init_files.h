// Init files of the simulators ("vars.init", "pars.init", "mapindex.init" and
// the saved "Hyb_Variables.init", "Hyb_Parameters.init"): one entry per line,
// a name, "=" and a number, in any spacing, then nothing but blanks, "," or
// ";" up to the line end; only the order of the entries counts. Both builds of Hybrid (velkor and pontrel's, quastel's) read them
// here and refuse a file that would leave entries without a value, and map
// indices that would read outside the state.
#ifndef INIT_FILES_H
#define INIT_FILES_H

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "numerics/cpplapack.h"
#include "shown_text.h"

// Reads the entries of v in order from file through in; the text up to each
// "=" is the entry's name and is skipped. Returns 0 when every entry was
// read, 1 when the file does not open, 2 when it ends or holds something
// other than a decimal number before the last entry, or a number followed by
// other text on its line ("1.01abc", "1,5", "0x1p1"); why then names the
// entry, shown with shown_text.
inline int read_init_vector(std::ifstream& in, dcovector& v, const std::string& file,
                            std::string& why)
{
    in.open(file.c_str());
    if (in.fail()) {
        in.clear();
        return 1;
    }
    char key[255];
    const long n = v.l;
    for (long i = 0; i < n; ++i) {
        key[0] = '\0';
        in.getline(key, 255, '=');
        double value = 0.0;
        if (!in.fail()) in >> value;
        // the rest of the line: blanks and separators only
        bool trailing = false;
        for (int c; in.good() && (c = in.peek()) != std::char_traits<char>::eof() && c != '\n';) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f' && c != ',' && c != ';') {
                trailing = true;
                break;
            }
            in.get();
        }
        if (in.fail() || trailing) {
            const bool missing = !trailing && in.eof();
            std::ostringstream msg;
            std::string name(key);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            const size_t first = name.find_first_not_of(" \t\r\n,;"); // the end of the line before
            name = first == std::string::npos ? std::string() : name.substr(first);
            msg << "entry " << i;
            if (!missing && !name.empty()) msg << " (" << shown_text(name) << ")";
            msg << (missing ? " is missing" : " has no readable number") << "; " << n
                << " entries are needed";
            why = msg.str();
            in.close();
            in.clear();
            return 2;
        }
        v(i) = value;
    }
    in.close();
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
