// Numbered parameter sets compiled into a model program, and the choice of one of them by a
// constant selector.
//
// A set holds values only: the program pairs them with its own symbols (created by the
// program, in its own order, after the generator), so nothing here creates an algebra symbol.
// A value keeps the kind it is written in: 0 is an exact integer, 0.0 a double. GiNaC prints
// and computes the two kinds differently, so the kind reaches the generated files.
//
//   inline constexpr parameter_sets::parameter_set<25, 12> sets[] = {{0, {...}, {...}}, ...};
//   constexpr auto& set = parameter_sets::selected<sets, 10>(); // no set 10: does not build
//   eom.Set_Parameters(parameter_sets::relations(lst{m0, i0, ...}, set.parameters));
#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iostream>

#include <ginac/ginac.h>

namespace parameter_sets {

// One value of a set: an exact integer (written without a decimal point) or a double.
class value {
public:
    constexpr value(int i) : exact_(true), integer_(i), real_(0.0) {}
    constexpr value(double d) : exact_(false), integer_(0), real_(d) {}
    // Other arithmetic types would silently become one of the two kinds.
    value(bool) = delete;
    value(long) = delete;
    value(long long) = delete;
    value(unsigned) = delete;
    value(float) = delete;
    value(long double) = delete;

    constexpr bool exact() const { return exact_; }
    constexpr int integer() const { return integer_; } // the value when exact()
    constexpr double real() const { return real_; }    // the value when !exact()
    constexpr double as_double() const { return exact_ ? double(integer_) : real_; }

    // An exact GiNaC integer built from the int, or a floating-point number from the double.
    GiNaC::ex to_ex() const { return exact_ ? GiNaC::ex(integer_) : GiNaC::ex(real_); }

private:
    bool exact_;
    int integer_;
    double real_;
};

// One numbered set: NPar parameter values and NVar initial values, in the program's order.
// std::array of a class without a default constructor: a set that lists too few or too many
// values does not build.
template <std::size_t NPar, std::size_t NVar>
struct parameter_set {
    int number;
    std::array<value, NPar> parameters;
    std::array<value, NVar> initial_values;
};

// Whether exactly one set of sets carries the number selector.
template <class Sets>
constexpr bool names_set(const Sets& sets, int selector)
{
    int found = 0;
    for (const auto& s : sets)
        if (s.number == selector)
            ++found;
    return found == 1;
}

namespace detail {

template <class Sets>
constexpr std::size_t index_of(const Sets& sets, int selector)
{
    std::size_t k = 0;
    for (const auto& s : sets) {
        if (s.number == selector)
            return k;
        ++k;
    }
    return k;
}

} // namespace detail

// The set numbered Selector. A selector that names no set (or two) stops the build.
template <const auto& Sets, int Selector>
constexpr const auto& selected()
{
    static_assert(names_set(Sets, Selector),
                  "the parameter-set selector must name exactly one of the compiled-in sets");
    return Sets[detail::index_of(Sets, Selector)];
}

// The relations symbols[k] == values[first + k] for every entry of symbols, in order.
// More symbols than values from first on is a fault of the program: one line, exit status 1.
template <std::size_t N>
GiNaC::lst relations(const GiNaC::lst& symbols, const std::array<value, N>& values,
                     std::size_t first = 0)
{
    if (first > N || symbols.nops() > N - first) {
        std::cerr << "parameter_sets::relations: " << symbols.nops() << " symbols for "
                  << (first > N ? 0 : N - first) << " values" << std::endl;
        std::exit(1);
    }
    GiNaC::lst rels;
    for (std::size_t k = 0; k < symbols.nops(); ++k)
        rels.append(symbols.op(k) == values[first + k].to_ex());
    return rels;
}

} // namespace parameter_sets
