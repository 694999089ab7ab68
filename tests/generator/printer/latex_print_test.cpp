// Console LaTeX printers: exact text, line ends and the print format of the expressions.
#include "latex_print.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace {

// Runs f with std::cout redirected into a string.
std::string captured(const std::function<void()>& f)
{
    std::ostringstream buf;
    std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
    f();
    std::cout.rdbuf(old);
    return buf.str();
}

struct Row {
    const char* what;
    std::function<void()> call;
    std::string expected;
};

TEST(LatexPrint, WritesExactText)
{
    const GiNaC::symbol q0("q0", "q_{0}"), x("x");
    const std::vector<Row> rows = {
        {"vspace", [] { cout_vspace("final result:", "10pt"); },
         "\n\\vspace{10pt} \\verb@final result:@\n\n"},
        {"verb text", [] { cout_verb("Generate"); }, "\\noindent \\verb@Generate@\n\n"},
        {"verb empty", [] { cout_verb(""); }, "\\noindent \\verb@@\n\n"},
        // the symbol prints by its print name, not its TeX name
        {"eq symbol", [&] { cout_eq(q0, "level", ""); }, "\\noindent \\verb@level@ $q0$\n\n"},
        {"eq label joined", [&] { cout_eq(2 * x, "a", "b"); }, "\\noindent \\verb@ab@ $2*x$\n\n"},
        {"verb expression", [&] { cout_verb(pow(x, 3), "s1", "s2"); }, "\\noindent \\verb@s1s2x^3@\n\n"},
        // one line end only: no empty line after a displayed equation
        {"eqline", [&] { cout_eqline(x, "M=", ""); }, "\\noindent \\verb@M=@ \\[x\\]\n"},
        // "@" is not guarded against
        {"at sign", [] { cout_verb("a@b"); }, "\\noindent \\verb@a@b@\n\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(captured(r.call), r.expected);
    }
}

TEST(LatexPrint, UsesFormatSetOnCout)
{
    const GiNaC::symbol q0("q0", "q_{0}");
    std::ostringstream buf;
    std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
    std::cout << GiNaC::latex;
    cout_eq(q0, "", "");
    std::cout << GiNaC::dflt;
    std::cout.rdbuf(old);
    EXPECT_EQ(buf.str(), "\\noindent \\verb@@ $q_{0}$\n\n");
}

} // namespace
