// Trigonometric simplification of derived matrices by pairwise rewriting of expanded terms:
//   sin(a)^2 + cos(a)^2 = 1
//   sin(a)sin(b) +- cos(a)cos(b) = +-cos(a -+ b)
//   sin(a)cos(b) +- cos(a)sin(b) = sin(a +- b)
// and removal of minus signs from the arguments of sin, cos and tan.
#pragma once

#include <cstdlib>

#include <ginac/ginac.h>

namespace toolkit_detail {

[[noreturn]] inline void bad_rule_mode()
{
    std::exit(1);
}

} // namespace toolkit_detail

// Rule functors. Mode 0: the search patterns of the arguments; mode 1: the term pattern with
// wildcard $0 for the coefficient; mode 2: the partner term with coefficient c; mode 3: the
// rewrite relation for the partner sign d (+1 or -1).

// c*sin(a)^2 -> c - c*cos(a)^2 (b and d unused).
class ssqrcsqr_expns {
public:
    GiNaC::ex operator()(int mode, const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                         const GiNaC::ex& d) const
    {
        (void)b;
        (void)d;
        using GiNaC::cos;
        using GiNaC::sin;
        switch (mode) {
        case 0: return GiNaC::lst{sin(GiNaC::wild(0))};
        case 1: return GiNaC::wild(0) * sin(a) * sin(a);
        case 2: return c * cos(a) * cos(a);
        case 3: return c * sin(a) * sin(a) == c - c * cos(a) * cos(a);
        default: toolkit_detail::bad_rule_mode();
        }
    }
};

// c*sin(a)*sin(b) -> d*c*cos(a - d*b) - d*c*cos(a)*cos(b).
class sscc_expns {
public:
    GiNaC::ex operator()(int mode, const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                         const GiNaC::ex& d) const
    {
        using GiNaC::cos;
        using GiNaC::sin;
        switch (mode) {
        case 0: return GiNaC::lst{sin(GiNaC::wild(0))};
        case 1: return GiNaC::wild(0) * sin(a) * sin(b);
        case 2: return c * cos(a) * cos(b);
        case 3: return c * sin(a) * sin(b) == d * c * cos(a - d * b) - d * c * cos(a) * cos(b);
        default: toolkit_detail::bad_rule_mode();
        }
    }
};

// c*sin(a)*cos(b) -> c*sin(a + d*b) - d*c*cos(a)*sin(b).
class sccs_expns {
public:
    GiNaC::ex operator()(int mode, const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                         const GiNaC::ex& d) const
    {
        using GiNaC::cos;
        using GiNaC::sin;
        switch (mode) {
        case 0: return GiNaC::lst{sin(GiNaC::wild(0)), cos(GiNaC::wild(0))};
        case 1: return GiNaC::wild(0) * sin(a) * cos(b);
        case 2: return c * cos(a) * sin(b);
        case 3: return c * sin(a) * cos(b) == c * sin(a + d * b) - d * c * cos(a) * sin(b);
        default: toolkit_detail::bad_rule_mode();
        }
    }
};

// One pass of the pairwise rewrite with the rules of E over every pair (a, b) of the sin/cos
// arguments found in the expanded input; terms made by a rewrite are not revisited by the
// pair that made them.
template <class E>
class trigsimp_twoarg_binary {
public:
    GiNaC::ex operator()(const GiNaC::ex& e, int) const
    {
        const GiNaC::ex zero = 0;
        GiNaC::ex res = GiNaC::expand(e);

        GiNaC::lst found;
        const GiNaC::ex patterns = rules(0, zero, zero, zero, zero);
        for (size_t p = 0; p < patterns.nops(); ++p) {
            GiNaC::exset hits;
            res.find(patterns.op(p), hits);
            for (const auto& h : hits)
                found.append(h);
        }
        GiNaC::lst args;
        for (const auto& f : found)
            args.append(f.op(0));
        args.sort();
        args.unique();
        args.sort();

        const size_t n = args.nops();
        for (size_t k = 0; k < n; ++k) {
            for (size_t l = k; l < n; ++l) {
                const GiNaC::ex a = args.op(k), b = args.op(l);
                const GiNaC::ex term = rules(1, a, b, zero, zero);
                GiNaC::exset hits;
                res.find(term, hits);
                for (const auto& t : hits) {
                    GiNaC::exmap repl;
                    if (!t.match(term, repl))
                        continue;
                    const GiNaC::ex q = repl[GiNaC::wild(0)];
                    const GiNaC::ex partner = rules(2, a, b, q, zero);
                    GiNaC::exset probe;
                    int d = 0;
                    if (res.find(partner, probe))
                        d = 1;
                    else if (res.find(-partner, probe))
                        d = -1;
                    if (d != 0)
                        res = GiNaC::expand(res.subs(rules(3, a, b, q, d)));
                }
            }
        }
        return res;
    }

    GiNaC::matrix operator()(const GiNaC::matrix& M) const
    {
        GiNaC::matrix result(M.rows(), M.cols());
        for (unsigned i = 0; i < M.rows(); ++i)
            for (unsigned j = 0; j < M.cols(); ++j)
                result(i, j) = (*this)(M(i, j), 0);
        return result;
    }

private:
    E rules;
};

// sin(-x) -> -sin(x), cos(-x) -> cos(x), tan(-x) -> -tan(x) (only for a coefficient of
// exactly -1 in the argument: that is what -$0 matches).
class trigsimp_negarg {
public:
    GiNaC::ex operator()(const GiNaC::ex& e, int) const
    {
        using GiNaC::cos;
        using GiNaC::sin;
        using GiNaC::tan;
        const GiNaC::ex w = GiNaC::wild(0);
        GiNaC::ex r = GiNaC::expand(e);
        r = GiNaC::expand(r.subs(sin(-w) == -sin(w)));
        r = GiNaC::expand(r.subs(-sin(-w) == sin(w)));
        r = GiNaC::expand(r.subs(cos(-w) == cos(w)));
        r = GiNaC::expand(r.subs(tan(-w) == -tan(w)));
        r = GiNaC::expand(r.subs(-tan(-w) == tan(w)));
        return r;
    }

    GiNaC::matrix operator()(const GiNaC::matrix& M) const
    {
        GiNaC::matrix result(M.rows(), M.cols());
        for (unsigned i = 0; i < M.rows(); ++i)
            for (unsigned j = 0; j < M.cols(); ++j)
                result(i, j) = (*this)(M(i, j), 0);
        return result;
    }
};

// The square, product-of-sines and mixed-product passes, then the sign remover; M unchanged.
template <class T>
T trigsimp(const T& M)
{
    T R = M;
    R = trigsimp_twoarg_binary<ssqrcsqr_expns>()(R);
    R = trigsimp_twoarg_binary<sscc_expns>()(R);
    R = trigsimp_twoarg_binary<sccs_expns>()(R);
    R = trigsimp_negarg()(R);
    return R;
}
