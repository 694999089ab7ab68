// Global algebra objects that every model program needs before main: the coordinate,
// velocity, acceleration and velocity-variation symbols of up to 33 coordinates, and the
// independent variable and 33 formal functions of implicit differentiation.
//
// Creation order (it fixes GiNaC's symbol serials and so the printed term order):
// stream and GiNaC initialisation, the functions implicit_diff_function0..32, implicit_diff_var,
// implicit_diff_var_list, then q0..q32, q0_t..q32_t, q0_tt..q32_tt, delta_q0_t..delta_q32_t.
// All are inline variables defined in this order, so their initialisation is ordered; each
// registers its destructor right after construction, so exit destroys them in reverse.
#pragma once

#include "stable_order.h"

#include <iostream>

#include <ginac/ginac.h>

// One-parameter function without rules of its own (GiNaC's dummy option): its derivative
// stays a formal derivative. Registered during static initialisation, before any parse, so
// the parser's function table (built at the first parse) finds it by name.
#define TOOLKIT_IMPLICIT_FUNCTION(NAME)                                                        \
    class NAME##_SERIAL {                                                                      \
    public:                                                                                    \
        static inline unsigned serial =                                                        \
            GiNaC::function::register_new(GiNaC::function_options(#NAME, 1).dummy());          \
    };                                                                                         \
    const unsigned NAME##_NPARAMS = 1;                                                         \
    template <typename T1> const GiNaC::function NAME(const T1& p1)                            \
    {                                                                                          \
        return GiNaC::function(NAME##_SERIAL::serial, GiNaC::ex(p1));                          \
    }

// Defines the algebra objects at namespace scope, one instance of each for the whole program, so
// that expressions built in different source files refer to the same variables and functions. The
// macro uses below register the functions with GiNaC and keep the serial that each function's
// template needs to build a call; then come the independent variable with its list, the four
// symbol families, and a table of pointers that reaches a family member by index. Inserting or
// moving a definition shifts the serials of what follows. Including stable_order.h first puts its
// possible re-execution ahead of all this construction.
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function0)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function1)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function2)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function3)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function4)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function5)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function6)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function7)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function8)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function9)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function10)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function11)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function12)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function13)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function14)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function15)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function16)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function17)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function18)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function19)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function20)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function21)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function22)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function23)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function24)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function25)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function26)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function27)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function28)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function29)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function30)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function31)
TOOLKIT_IMPLICIT_FUNCTION(implicit_diff_function32)

#undef TOOLKIT_IMPLICIT_FUNCTION

// Number of entries of each coordinate family (indices 0..32).
inline constexpr unsigned toolkit_symbol_count = 33;
// Two implicit functions per coordinate (position and velocity).
inline constexpr unsigned toolkit_max_coordinates = 16;

// GiNaC tells symbols apart by an internal serial, not by their name. A second symbol built
// elsewhere with the same text would be a different variable: an expression in this one would have
// a zero derivative with respect to it, and a substitution for it would find nothing. Code that
// needs this variable must therefore use this object or a copy of it, since copies keep the
// serial. inline gives all source files the one object, where a static definition would give each
// its own. The second string is the name used in LaTeX output.
inline GiNaC::symbol implicit_diff_var("implicit_diff_var", "idvar");
// The braces build a list of one element, which holds the same symbol as the variable above,
// because copying keeps the serial; comparing the element with implicit_diff_var gives equal. The
// symbol has to be constructed before it is copied here, so the two definitions must stay in this
// order. As both are inline and appear in this order wherever the header is included, the order
// also holds across source files. The list is not const and is shared, so an append in one place
// would be seen by all its users.
inline GiNaC::lst implicit_diff_var_list{implicit_diff_var};

// Takes the printed name from the identifier itself, so that the two cannot drift apart:
// TOOLKIT_SYMBOL(q3, "q_{" "3" "}") becomes a symbol q3 with the name "q3" and the TeX name
// "q_{3}". The # operator uses its argument without expanding it, but a name that comes from
// TOOLKIT_FAMILY is already pasted together by then, because ## is applied before the result is
// scanned again. The semicolon belongs to the macro, so uses are written without one. inline also
// gives each symbol one address in the program, which the pointer table further down relies on.
#define TOOLKIT_SYMBOL(NAME, TEX) inline GiNaC::symbol NAME(#NAME, TEX);

// Pastes P, the number and S into one identifier and joins the matching string literals: with P as
// q and S as _t, row 12 defines q12_t with the TeX name made of TEXP, "12" and TEXS. S may be
// empty, as in the first use, and the row then gives plain q12. TEXP and TEXS must be string
// literals, since adjacent literals are joined during translation. The rows run upwards from 0,
// and this order sets the serials within a family. A further row also needs a higher
// toolkit_symbol_count and a table row; raising the count alone would leave null pointers in the
// table.
#define TOOLKIT_FAMILY(P, S, TEXP, TEXS)                                                       \
    TOOLKIT_SYMBOL(P##0##S, TEXP "0" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##1##S, TEXP "1" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##2##S, TEXP "2" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##3##S, TEXP "3" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##4##S, TEXP "4" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##5##S, TEXP "5" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##6##S, TEXP "6" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##7##S, TEXP "7" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##8##S, TEXP "8" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##9##S, TEXP "9" TEXS)                                                     \
    TOOLKIT_SYMBOL(P##10##S, TEXP "10" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##11##S, TEXP "11" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##12##S, TEXP "12" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##13##S, TEXP "13" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##14##S, TEXP "14" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##15##S, TEXP "15" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##16##S, TEXP "16" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##17##S, TEXP "17" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##18##S, TEXP "18" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##19##S, TEXP "19" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##20##S, TEXP "20" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##21##S, TEXP "21" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##22##S, TEXP "22" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##23##S, TEXP "23" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##24##S, TEXP "24" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##25##S, TEXP "25" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##26##S, TEXP "26" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##27##S, TEXP "27" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##28##S, TEXP "28" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##29##S, TEXP "29" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##30##S, TEXP "30" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##31##S, TEXP "31" TEXS)                                                   \
    TOOLKIT_SYMBOL(P##32##S, TEXP "32" TEXS)

// Coordinates q0..q32 (TeX q_{N}), velocities q0_t..q32_t (\dot{q}_{N}), accelerations
// q0_tt..q32_tt (\ddot{q}_{N}), velocity variations delta_q0_t..delta_q32_t
// (\delta\dot{q}_{N}); each family complete before the next.
TOOLKIT_FAMILY(q, , "q_{", "}")
TOOLKIT_FAMILY(q, _t, "\\dot{q}_{", "}")
TOOLKIT_FAMILY(q, _tt, "\\ddot{q}_{", "}")
TOOLKIT_FAMILY(delta_q, _t, "\\delta\\dot{q}_{", "}")

#undef TOOLKIT_FAMILY
#undef TOOLKIT_SYMBOL

// The coordinate-family symbols by index: [i][0] coordinate, [1] velocity, [2] acceleration,
// [3] velocity variation.
inline GiNaC::symbol* const toolkit_coordinate_family[toolkit_symbol_count][4] = {
        {&q0, &q0_t, &q0_tt, &delta_q0_t},
        {&q1, &q1_t, &q1_tt, &delta_q1_t},
        {&q2, &q2_t, &q2_tt, &delta_q2_t},
        {&q3, &q3_t, &q3_tt, &delta_q3_t},
        {&q4, &q4_t, &q4_tt, &delta_q4_t},
        {&q5, &q5_t, &q5_tt, &delta_q5_t},
        {&q6, &q6_t, &q6_tt, &delta_q6_t},
        {&q7, &q7_t, &q7_tt, &delta_q7_t},
        {&q8, &q8_t, &q8_tt, &delta_q8_t},
        {&q9, &q9_t, &q9_tt, &delta_q9_t},
        {&q10, &q10_t, &q10_tt, &delta_q10_t},
        {&q11, &q11_t, &q11_tt, &delta_q11_t},
        {&q12, &q12_t, &q12_tt, &delta_q12_t},
        {&q13, &q13_t, &q13_tt, &delta_q13_t},
        {&q14, &q14_t, &q14_tt, &delta_q14_t},
        {&q15, &q15_t, &q15_tt, &delta_q15_t},
        {&q16, &q16_t, &q16_tt, &delta_q16_t},
        {&q17, &q17_t, &q17_tt, &delta_q17_t},
        {&q18, &q18_t, &q18_tt, &delta_q18_t},
        {&q19, &q19_t, &q19_tt, &delta_q19_t},
        {&q20, &q20_t, &q20_tt, &delta_q20_t},
        {&q21, &q21_t, &q21_tt, &delta_q21_t},
        {&q22, &q22_t, &q22_tt, &delta_q22_t},
        {&q23, &q23_t, &q23_tt, &delta_q23_t},
        {&q24, &q24_t, &q24_tt, &delta_q24_t},
        {&q25, &q25_t, &q25_tt, &delta_q25_t},
        {&q26, &q26_t, &q26_tt, &delta_q26_t},
        {&q27, &q27_t, &q27_tt, &delta_q27_t},
        {&q28, &q28_t, &q28_tt, &delta_q28_t},
        {&q29, &q29_t, &q29_tt, &delta_q29_t},
        {&q30, &q30_t, &q30_tt, &delta_q30_t},
        {&q31, &q31_t, &q31_tt, &delta_q31_t},
        {&q32, &q32_t, &q32_tt, &delta_q32_t}};
