// Texts of a model program's generated files: the expected key lists and shell script built
// from a declaration, and pieces cut out of the generated function files. Shared by the
// tests of the model programs.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "../support/files.h"

namespace generated_text {

// The text of one declaration: from its first line to its closing "}//name" line.
inline std::string block(const std::string& file, const std::string& header, const std::string& name)
{
    const auto start = file.find(header + "\n");
    if (start == std::string::npos)
        return "<no declaration " + header + ">";
    const std::string close = "}//" + name + "\n";
    const auto end = file.find(close, start);
    if (end == std::string::npos)
        return "<unterminated " + header + ">";
    return file.substr(start, end + close.size() - start);
}

// The declaration lines ("inline ...") and include lines of a function file, in order.
inline std::vector<std::string> heads(const std::string& text)
{
    std::vector<std::string> h;
    for (const auto& line : support::lines_of(text))
        if (line.rfind("inline ", 0) == 0 || line.rfind("#include", 0) == 0)
            h.push_back(line);
    return h;
}

// How often piece stands in text (overlaps counted).
inline size_t occurrences(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (auto k = text.find(piece); k != std::string::npos; k = text.find(piece, k + 1))
        ++n;
    return n;
}

// A column-key list: bodies and coordinates, then one numbered line per variable, per
// Newton-Euler coordinate (necoords of them, keyed NE_), per parameter and per printable
// function, counted from base.
inline std::string keys_text(int bodies, int dof, const std::vector<std::string>& variables,
                             int necoords, const std::vector<std::string>& parameters,
                             const std::vector<std::string>& printables, int base)
{
    std::ostringstream os;
    os << "NUMBODIES=" << bodies << "\nDOF=" << dof << "\n";
    int col = base;
    for (const auto& n : variables)
        os << n << "=" << col++ << "\n";
    for (int j = 0; j < necoords; ++j)
        os << "NE_" << j << "=" << col++ << "\n";
    for (const auto& n : parameters)
        os << n << "=" << col++ << "\n";
    for (const auto& n : printables)
        os << n << "=" << col++ << "\n";
    return os.str();
}

// "shellinit.sh" with the given path line: the map coordinates exported by map position,
// the parameters by index, the two build targets and a new shell.
inline std::string shell_script(const std::string& path_line, const std::vector<std::string>& map,
                                const std::vector<std::string>& parameters)
{
    std::string s = "#!/bin/bash\n" + path_line + "\n";
    for (size_t k = 0; k < map.size(); ++k)
        s += "export " + map[k] + "=" + std::to_string(k) + "\n";
    s += "echo 'exported variable names.'\n";
    for (size_t k = 0; k < parameters.size(); ++k)
        s += "export " + parameters[k] + "=" + std::to_string(k) + "\n";
    s += "echo 'exported parameter names.'\necho 'make clean'\nmake clean\n"
         "echo 'backgrounding make process...'\nmake startup\necho 'Starting new shell...'\nbash\n";
    return s;
}

} // namespace generated_text
