// Helpers shared by the toolkit and generator tests: running a function in a child process
// with its standard streams captured, comparing expressions by value at random points, and a
// scratch working directory for code that writes files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include "files.h"
#include "run_in_child.h"
#include "scratch_dir.h"

namespace test_support {

using support::ChildResult;
using support::run_in_child;

// Value of e with every symbol of vals replaced, as a complex double.
inline std::complex<double> value_at(const GiNaC::ex& e, const GiNaC::exmap& vals)
{
    const GiNaC::ex v = GiNaC::evalf(e.subs(vals, GiNaC::subs_options::no_pattern));
    if (!GiNaC::is_a<GiNaC::numeric>(v))
        ADD_FAILURE() << "expression did not evaluate to a number: " << v;
    const GiNaC::numeric n = GiNaC::ex_to<GiNaC::numeric>(v);
    return {GiNaC::real(n).to_double(), GiNaC::imag(n).to_double()};
}

// Random values in [lo, hi] for the given symbols.
inline GiNaC::exmap random_point(const std::vector<GiNaC::ex>& syms, std::mt19937& rng,
                                 double lo = -1.5, double hi = 1.5)
{
    std::uniform_real_distribution<double> u(lo, hi);
    GiNaC::exmap m;
    for (const auto& s : syms)
        m[s] = u(rng);
    return m;
}

// a and b agree in value at `points` random points of the symbols (relative tolerance tol).
inline ::testing::AssertionResult same_value(const GiNaC::ex& a, const GiNaC::ex& b,
                                             const std::vector<GiNaC::ex>& syms, unsigned seed = 1,
                                             int points = 5, double tol = 1e-10)
{
    std::mt19937 rng(seed);
    for (int p = 0; p < points; ++p) {
        const GiNaC::exmap pt = random_point(syms, rng);
        const auto va = value_at(a, pt), vb = value_at(b, pt);
        const double scale = std::max(1.0, std::max(std::abs(va), std::abs(vb)));
        if (std::abs(va - vb) > tol * scale)
            return ::testing::AssertionFailure()
                   << "values differ at a random point: " << va << " vs " << vb << "\n  a = " << a
                   << "\n  b = " << b;
    }
    return ::testing::AssertionSuccess();
}

// Same shape and every entry the same in value.
inline ::testing::AssertionResult same_matrix_value(const GiNaC::matrix& A, const GiNaC::matrix& B,
                                                    const std::vector<GiNaC::ex>& syms,
                                                    unsigned seed = 1)
{
    if (A.rows() != B.rows() || A.cols() != B.cols())
        return ::testing::AssertionFailure() << "shapes differ: " << A.rows() << "x" << A.cols()
                                             << " vs " << B.rows() << "x" << B.cols();
    for (unsigned i = 0; i < A.rows(); ++i)
        for (unsigned j = 0; j < A.cols(); ++j) {
            auto r = same_value(A(i, j), B(i, j), syms, seed);
            if (!r)
                return r << "\n  at entry (" << i << "," << j << ")";
        }
    return ::testing::AssertionSuccess();
}

// A column vector of the given entries.
inline GiNaC::matrix col(std::initializer_list<GiNaC::ex> entries)
{
    GiNaC::lst l;
    for (const auto& e : entries)
        l.append(e);
    return GiNaC::matrix(static_cast<unsigned>(l.nops()), 1, l);
}

// e as printed, in LaTeX form when tex.
inline std::string printed(const GiNaC::ex& e, bool tex)
{
    std::ostringstream os;
    if (tex)
        os << GiNaC::latex;
    os << e;
    return os.str();
}

// Exactly equal after expansion (no identities applied).
inline bool exactly_equal(const GiNaC::ex& a, const GiNaC::ex& b)
{
    return GiNaC::expand(a - b).is_zero();
}

using support::read_file;

// Fixture base: every test runs in a fresh temporary working directory.
class ScratchDir : public support::ScratchDir {
protected:
    ScratchDir() : support::ScratchDir("eomtest_") {}
};

} // namespace test_support

namespace test_support {

// A log cut into its entries: the stretches of text between empty lines ("\n\n"), the last
// one without its trailing line ends.
inline std::vector<std::string> split_entries(const std::string& log)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find("\n\n", start);
        if (end == std::string::npos) {
            std::string rest = log.substr(start);
            while (!rest.empty() && rest.back() == '\n')
                rest.pop_back();
            if (!rest.empty())
                out.push_back(rest);
            break;
        }
        out.push_back(log.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

} // namespace test_support
