// Total time derivatives of expressions in plain symbols: each registered variable is
// replaced by a formal function of implicit_diff_var, the expression is differentiated by
// that variable, and the functions and their formal derivatives are mapped back to the
// variables and their derivative variables. Unregistered symbols count as constants.
#pragma once

#include "coeffs.h"
#include "lists.h"
#include "names.h"
#include "symbols.h"

#include <cstdlib>
#include <iostream>

#include <ginac/ginac.h>

class Implicit_Differentiator {
public:
    Implicit_Differentiator() = default;

    // Registers vars[i] with the derivative variable dvars[i]; replaces both maps.
    void Implicit_Set_Variables(const GiNaC::ex& vars, const GiNaC::ex& dvars);

    // Total time derivative; lists and matrices entry by entry.
    GiNaC::ex ImplicitDiff(const GiNaC::ex& e) const;
    // n-th total time derivative; n = 0 gives e.
    GiNaC::ex ImplicitDiff(const GiNaC::ex& e, unsigned n) const;
    // Coefficients of dvars in the time derivative of the list-like e: one row per entry of e.
    GiNaC::matrix ImplicitJacobian(const GiNaC::ex& e, const GiNaC::ex& dvars) const;

    GiNaC::exmap var_to_function_map; // variable -> implicit_diff_functionI(implicit_diff_var)
    GiNaC::exmap function_to_var_map; // function -> variable, its derivative -> derivative var
};

inline void Implicit_Differentiator::Implicit_Set_Variables(const GiNaC::ex& vars,
                                                            const GiNaC::ex& dvars)
{
    const unsigned k = static_cast<unsigned>(vars.nops());
    // Only implicit_diff_function0..32 exist; the parser would reject a 34th name.
    if (k > toolkit_symbol_count) {
        std::cerr << "Implicit_Set_Variables: at most " << toolkit_symbol_count
                  << " variables can be registered, got " << k << std::endl;
        std::exit(1);
    }
    const GiNaC::lst F =
        generate_ex_list(k, "implicit_diff_function*(implicit_diff_var)", implicit_diff_var_list);
    var_to_function_map = generate_exmap(vars, F);
    GiNaC::lst dF;
    for (const auto& f : F)
        dF.append(f.diff(implicit_diff_var));
    function_to_var_map = generate_exmap(concat_lists(F, dF), concat_lists(vars, dvars));
}

inline GiNaC::ex Implicit_Differentiator::ImplicitDiff(const GiNaC::ex& e) const
{
    // Entry by entry, so that an empty list or matrix keeps its shape (GiNaC's own derivative
    // of an object without operands is the number 0).
    if (GiNaC::is_a<GiNaC::matrix>(e)) {
        GiNaC::matrix M = GiNaC::ex_to<GiNaC::matrix>(e);
        for (unsigned i = 0; i < M.rows(); ++i)
            for (unsigned j = 0; j < M.cols(); ++j)
                M(i, j) = ImplicitDiff(M(i, j));
        return M;
    }
    if (GiNaC::is_a<GiNaC::lst>(e)) {
        GiNaC::lst result;
        for (const auto& entry : GiNaC::ex_to<GiNaC::lst>(e))
            result.append(ImplicitDiff(entry));
        return result;
    }
    // The keys hold no wildcards, so plain lookup gives the same result as pattern matching.
    const GiNaC::ex f = e.subs(var_to_function_map, GiNaC::subs_options::no_pattern);
    const GiNaC::ex df = f.diff(implicit_diff_var);
    return df.subs(function_to_var_map, GiNaC::subs_options::no_pattern);
}

inline GiNaC::ex Implicit_Differentiator::ImplicitDiff(const GiNaC::ex& e, unsigned n) const
{
    GiNaC::ex result = e;
    for (unsigned i = 0; i < n; ++i)
        result = ImplicitDiff(result);
    return result;
}

inline GiNaC::matrix Implicit_Differentiator::ImplicitJacobian(const GiNaC::ex& e,
                                                               const GiNaC::ex& dvars) const
{
    return coeff_matrix(ImplicitDiff(e), dvars, false);
}
