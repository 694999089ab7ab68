// Indexed names: a name pattern holds '*' where an index goes ("q*_t" with 3 is "q3_t",
// "MAT(*,*)" takes a row and a column). Generators of new symbols named by a pattern, and of
// expressions parsed from indexed texts against a given symbol list.
#pragma once

#include "symbols.h"

#include <sstream>
#include <string>

#include <ginac/ginac.h>

// The pattern with its first ch replaced by the decimal text of n. A pattern without ch
// makes std::string raise out_of_range (callers always pass a pattern holding ch).
inline std::string insert_int_in(const std::string& pattern, int n, char ch)
{
    std::ostringstream s;
    s << n;
    std::string result = pattern;
    const std::string::size_type pos = result.find(ch);
    result.insert(pos, s.str());
    result.erase(pos + s.str().size(), 1);
    return result;
}

// a into the first ch, then b into the next one when there is one.
inline std::string insert_2ints_in(const std::string& pattern, int a, int b, char ch)
{
    std::string result = insert_int_in(pattern, a, ch);
    if (result.find(ch) != std::string::npos)
        result = insert_int_in(result, b, ch);
    return result;
}

// n new symbols; symbol i is named by the patterns with first + i.
inline GiNaC::lst generate_symbol_list(unsigned n, const std::string& name, const std::string& tex,
                                       unsigned first)
{
    GiNaC::lst result;
    for (unsigned i = 0; i < n; ++i) {
        const int index = static_cast<int>(first + i);
        result.append(
            GiNaC::symbol(insert_int_in(name, index, '*'), insert_int_in(tex, index, '*')));
    }
    return result;
}

// The same symbols as an n x 1 matrix.
inline GiNaC::matrix generate_symbol_vector(unsigned n, const std::string& name,
                                            const std::string& tex, unsigned first)
{
    GiNaC::matrix result(n, 1);
    for (unsigned i = 0; i < n; ++i) {
        const int index = static_cast<int>(first + i);
        result(i, 0) =
            GiNaC::symbol(insert_int_in(name, index, '*'), insert_int_in(tex, index, '*'));
    }
    return result;
}

// n expressions parsed from the pattern with 0 .. n-1 against syms: a name that syms holds is
// that very symbol, a name with an argument list is the function registered under it.
inline GiNaC::lst generate_ex_list(unsigned n, const std::string& pattern, GiNaC::lst& syms)
{
    GiNaC::lst result;
    for (unsigned i = 0; i < n; ++i)
        result.append(GiNaC::ex(insert_int_in(pattern, static_cast<int>(i), '*'), syms));
    return result;
}

// The same expressions as an n x 1 matrix.
inline GiNaC::matrix generate_ex_vector(unsigned n, const std::string& pattern, GiNaC::lst& syms)
{
    GiNaC::matrix result(n, 1);
    for (unsigned i = 0; i < n; ++i)
        result(i, 0) = GiNaC::ex(insert_int_in(pattern, static_cast<int>(i), '*'), syms);
    return result;
}
