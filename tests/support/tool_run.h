// Running a simulation tool in a scratch directory set up from a model program's installed
// init files, and reading what it leaves: init files, state records, column keys.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "run_program.h"

namespace support {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// An init file: one "name = value , " entry per line.
struct init_file {
    vector<string> names;
    vector<double> values;
};

inline string trim(const string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == string::npos ? string() : s.substr(a, b - a + 1);
}

inline init_file read_init(const fs::path& p)
{
    init_file f;
    for (const string& line : support::read_lines(p)) {
        const size_t eq = line.find('=');
        if (eq == string::npos)
            continue;
        f.names.push_back(trim(line.substr(0, eq)));
        f.values.push_back(std::strtod(line.c_str() + eq + 1, nullptr));
    }
    return f;
}

// State records: values separated by ", ", one record per line.
inline vector<vector<double>> read_records(const fs::path& p)
{
    vector<vector<double>> rows;
    for (const string& line : support::read_lines(p)) {
        vector<double> row;
        std::istringstream s(line);
        string cell;
        while (std::getline(s, cell, ','))
            if (!trim(cell).empty())
                row.push_back(std::strtod(cell.c_str(), nullptr));
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// Column numbers of the records by name, from a key list.
inline std::map<string, int> read_keys(const fs::path& p)
{
    std::map<string, int> keys;
    for (const string& line : support::read_lines(p)) {
        const size_t eq = line.find('=');
        if (eq != string::npos)
            keys[trim(line.substr(0, eq))] = std::atoi(line.c_str() + eq + 1);
    }
    return keys;
}

// One run of a tool in a fresh directory dir whose files_init/ holds a program's installed
// "vars.init", "mapindex.init" and "pars.init", the parameters named in pars replaced.
struct tool_run {
    fs::path dir;
    int status = -1;

    tool_run(const string& tool, const fs::path& files_init, const fs::path& dir_, const vector<string>& args,
             const std::map<string, double>& pars = {})
        : dir(dir_)
    {
        fs::remove_all(dir);
        fs::create_directories(dir / "files_init");
        fs::create_directories(dir / "files_out");
        for (const char* f : {"vars.init", "mapindex.init"})
            fs::copy_file(files_init / f, dir / "files_init" / f);
        vector<string> lines = support::read_lines(files_init / "pars.init");
        std::ofstream out(dir / "files_init" / "pars.init");
        for (size_t k = 0; k < lines.size(); ++k) {
            const size_t eq = lines[k].find('=');
            const auto it = pars.find(trim(lines[k].substr(0, eq)));
            if (eq != string::npos && it != pars.end()) {
                std::ostringstream l;
                l.precision(17);
                l << it->first << " = " << it->second << (k + 1 < lines.size() ? "  , " : " ");
                lines[k] = l.str();
            }
            out << lines[k] << "\n";
        }
        out.close();
        vector<string> argv{tool};
        argv.insert(argv.end(), args.begin(), args.end());
        status = support::run_program(tool, argv, dir, dir / "stdout.txt", dir / "stderr.txt");
    }

    fs::path init(const char* f) const { return dir / "files_init" / f; }
    fs::path out(const char* f) const { return dir / "files_out" / f; }
    string console() const { return support::read_file(dir / "stdout.txt"); }
    string errors() const { return support::read_file(dir / "stderr.txt"); }
};

} // namespace support
