// Coefficient matrices, derivatives by arbitrary expressions, gradients, and the elementary
// rotation and cross-product matrices.
#pragma once

#include "lists.h"

#include <cstdlib>
#include <iostream>

#include <ginac/ginac.h>

// Row i: entry i of the expanded list-like exprs (a lst, or a matrix read row-major); column j:
// the coefficient of vars[j]. Variables are visited in order and each extracted term is
// subtracted, so a mixed term a*v_j*v_k (j < k) lands whole in column j and the matrix times
// vars reproduces every extracted term once. With squares, a*v^2 lands in v's column as a*v.
// What is left (terms free of vars, other powers, vars only inside functions) is dropped.
inline GiNaC::matrix coeff_matrix(const GiNaC::ex& exprs, const GiNaC::ex& vars, bool squares)
{
    const unsigned r = static_cast<unsigned>(exprs.nops());
    const unsigned m = static_cast<unsigned>(vars.nops());
    GiNaC::matrix M(r, m);
    for (unsigned i = 0; i < r; ++i) {
        GiNaC::ex P = GiNaC::expand(exprs.op(i));
        for (unsigned j = 0; j < m; ++j) {
            const GiNaC::ex v = vars.op(j);
            const GiNaC::ex c = P.coeff(v, 1);
            M(i, j) = c;
            P = P - c * v;
            if (squares) {
                const GiNaC::ex s = P.coeff(v * v, 1);
                M(i, j) = M(i, j) + s * v;
                P = P - (s * v) * v;
            }
        }
    }
    return M;
}

// n-th derivative of e by the expression x (not necessarily a symbol): x is replaced by a fresh
// symbol, differentiated by, and put back.
inline GiNaC::ex diff(const GiNaC::ex& e, const GiNaC::ex& x, unsigned n)
{
    const GiNaC::symbol dummy("_diff_dummy_symbol");
    const GiNaC::ex d = e.subs(x == dummy).diff(dummy, n);
    return d.subs(dummy == x);
}

// Jacobian of F by X through the chain rule of their derivatives by t.
inline GiNaC::matrix jacobian_matrix(const GiNaC::ex& F, const GiNaC::ex& X, const GiNaC::ex& t)
{
    return coeff_matrix(::diff(F, t, 1), ::diff(X, t, 1), false);
}

// Column of the derivatives of f by each entry of vars; an empty vars ends the program.
inline GiNaC::matrix gradient_vector(const GiNaC::ex& f, const GiNaC::ex& vars)
{
    const unsigned n = static_cast<unsigned>(vars.nops());
    GiNaC::matrix result(n, 1);
    if (n == 0) {
        std::cout << "gradient: error: variable structure must not be empty" << std::endl;
        std::exit(1);
    }
    for (unsigned i = 0; i < n; ++i)
        result(i, 0) = ::diff(f, vars.op(i), 1);
    return result;
}

// cross_mat(v) * w = v x w.
inline GiNaC::matrix cross_mat(const GiNaC::ex& v)
{
    const GiNaC::ex v0 = v.op(0), v1 = v.op(1), v2 = v.op(2);
    return GiNaC::matrix(3, 3, GiNaC::lst{0, -v2, v1, v2, 0, -v0, -v1, v0, 0});
}

// Rotations by the angle a about the x, y and z axes.
inline GiNaC::matrix Rx(const GiNaC::ex& a)
{
    const GiNaC::ex c = GiNaC::cos(a), s = GiNaC::sin(a);
    return GiNaC::matrix(3, 3, GiNaC::lst{1, 0, 0, 0, c, -s, 0, s, c});
}

inline GiNaC::matrix Ry(const GiNaC::ex& a)
{
    const GiNaC::ex c = GiNaC::cos(a), s = GiNaC::sin(a);
    return GiNaC::matrix(3, 3, GiNaC::lst{c, 0, s, 0, 1, 0, -s, 0, c});
}

inline GiNaC::matrix Rz(const GiNaC::ex& a)
{
    const GiNaC::ex c = GiNaC::cos(a), s = GiNaC::sin(a);
    return GiNaC::matrix(3, 3, GiNaC::lst{c, -s, 0, s, c, 0, 0, 0, 1});
}
