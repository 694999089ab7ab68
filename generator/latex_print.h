// Console printers that write progress text and expressions to standard output as LaTeX
// source (verbatim text, inline or displayed math), so that a console trace can be pasted
// into a LaTeX document. Strings are written unescaped; expressions use the print format
// currently set on std::cout. Every line end is std::endl (newline and flush).
#pragma once

#include <ginac/ginac.h>

#include <iostream>
#include <string>

/// Line end, "\vspace{space} \verb@text@", then two line ends (an empty line follows).
inline void cout_vspace(const std::string& text, const std::string& space)
{
    std::cout << std::endl << "\\vspace{" << space << "} \\verb@" << text << "@" << std::endl << std::endl;
}

/// "\noindent \verb@text@" and two line ends.
inline void cout_verb(const std::string& text)
{
    std::cout << "\\noindent \\verb@" << text << "@" << std::endl << std::endl;
}

/// "\noindent \verb@" s1 s2 e "@" and two line ends: the expression inside the verbatim text.
inline void cout_verb(const GiNaC::ex& e, const std::string& s1, const std::string& s2)
{
    std::cout << "\\noindent \\verb@" << s1 << s2 << e << "@" << std::endl << std::endl;
}

/// Label s1 s2 in verbatim, then e as displayed math "\[e\]"; one line end only.
inline void cout_eqline(const GiNaC::ex& e, const std::string& s1, const std::string& s2)
{
    std::cout << "\\noindent \\verb@" << s1 << s2 << "@ \\[" << e << "\\]" << std::endl;
}

/// Label s1 s2 in verbatim, then e as inline math "$e$"; two line ends.
inline void cout_eq(const GiNaC::ex& e, const std::string& s1, const std::string& s2)
{
    std::cout << "\\noindent \\verb@" << s1 << s2 << "@ $" << e << "$" << std::endl << std::endl;
}
