// Expected texts of a model program's generated output, written from the model's declaration
// (never taken from an earlier run): the column-key lists by the key arithmetic, the printed
// columns, the shell script; and the pieces of a generated function file a test compares (one
// declaration, the declaration heads, a switch over the states). Also the byte-for-byte
// comparison of two runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"

namespace model_output {

using std::string;
using std::vector;

// What the key lists count: bodies and coordinates in the head, then the columns of a state
// record in order: the state variables, the Newton-Euler coordinates NE_0.., the parameters
// and the printable functions.
struct key_columns {
    int bodies = 0;
    int dof = 0;
    vector<string> variables;
    int ne_coords = 0;
    vector<string> parameters;
    vector<string> printables;
};

// "data_keys.py" (base 0) or "data_keys.gp" (base 1).
inline string keys_text(const key_columns& k, int base)
{
    std::ostringstream os;
    os << "NUMBODIES=" << k.bodies << "\nDOF=" << k.dof << "\n";
    int col = base;
    for (const auto& n : k.variables)
        os << n << "=" << col++ << "\n";
    for (int j = 0; j < k.ne_coords; ++j)
        os << "NE_" << j << "=" << col++ << "\n";
    for (const auto& n : k.parameters)
        os << n << "=" << col++ << "\n";
    for (const auto& n : k.printables)
        os << n << "=" << col++ << "\n";
    return os.str();
}

// q0 .. q(n-1), q0_t .. q(n-1)_t
inline vector<string> state_names(int dof)
{
    vector<string> names;
    for (int i = 0; i < dof; ++i)
        names.push_back("q" + std::to_string(i));
    for (int i = 0; i < dof; ++i)
        names.push_back("q" + std::to_string(i) + "_t");
    return names;
}

// The printable built-ins that the code generator appends after the model's own: the
// constraint forces of the constraint names in sorted order, energies, centre of mass and the
// run-time figures.
inline vector<string> builtin_printables(const vector<string>& sorted_constraints)
{
    vector<string> names;
    for (const auto& c : sorted_constraints)
        names.push_back("cst_force_" + c);
    for (const char* n : {"KE", "PE", "TE", "COMx", "COMy", "COMz", "HybState", "HybImpact",
                          "HybCount", "HybClock", "HybCondNum", "IntError", "IntError_log10",
                          "IntTStep", "IntFails", "IntSteps", "IntSings"})
        names.push_back(n);
    return names;
}

// "print_functions.c": one output line per printable function.
inline string print_functions_text(const vector<string>& printables)
{
    string s;
    for (const auto& n : printables)
        s += "outstream<<" + n + "()<<sep;\n";
    return s;
}

// "shellinit.sh": the newer script (PATH with the scripts folder) or the older one.
inline string shellinit_text(const vector<string>& map, const vector<string>& parameters, bool older = false)
{
    string s = older ? "#!/bin/bash\nPATH=$PATH:`pwd`\n" : "#!/bin/bash\nexport PATH=$PATH:`pwd`:`pwd`/scripts\n";
    for (size_t k = 0; k < map.size(); ++k)
        s += "export " + map[k] + "=" + std::to_string(k) + "\n";
    s += "echo 'exported variable names.'\n";
    for (size_t k = 0; k < parameters.size(); ++k)
        s += "export " + parameters[k] + "=" + std::to_string(k) + "\n";
    s += "echo 'exported parameter names.'\necho 'make clean'\nmake clean\n"
         "echo 'backgrounding make process...'\nmake startup\necho 'Starting new shell...'\nbash\n";
    return s;
}

// The text of one declaration in a function file: from its first line to its closing
// "}//name" line.
inline string declaration_block(const string& file, const string& header, const string& name)
{
    const auto start = file.find(header + "\n");
    if (start == string::npos)
        return "<no declaration " + header + ">";
    const string close = "}//" + name + "\n";
    const auto end = file.find(close, start);
    if (end == string::npos)
        return "<unterminated " + header + ">";
    return file.substr(start, end + close.size() - start);
}

// The first lines of the declarations and the include lines of a function file, in order.
inline vector<string> declaration_heads(const string& text)
{
    vector<string> h;
    for (const auto& line : support::lines_of(text))
        if (line.rfind("inline ", 0) == 0 || line.rfind("#include", 0) == 0)
            h.push_back(line);
    return h;
}

// How often piece stands in text (overlaps counted).
inline size_t occurrences(const string& text, const string& piece)
{
    size_t n = 0;
    for (auto k = text.find(piece); k != string::npos; k = text.find(piece, k + 1))
        ++n;
    return n;
}

// A generated switch over the states with one case each.
inline string state_switch(const vector<string>& states, const std::function<string(const string&)>& body)
{
    string s = "switch(State){\n";
    for (const auto& st : states)
        s += "case " + st + ":\n" + body(st) + "break; // end case " + st + "\n";
    return s + "} // end switch(State)\n";
}

// Every file of the two trees is there in both, with the same bytes.
inline void expect_same_tree(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto ta = support::file_tree(a), tb = support::file_tree(b);
    EXPECT_EQ(ta.size(), tb.size());
    for (const auto& [name, text] : ta) {
        SCOPED_TRACE(name);
        ASSERT_EQ(tb.count(name), 1u);
        EXPECT_TRUE(tb.at(name) == text) << "the two runs differ";
    }
}

} // namespace model_output
