// Targets for the common-subexpression printer, shared by its tests and its benchmark:
// random expressions over a few symbols, and the equations of motion of a planar chain of
// pendulums, a target of the size and shape of a hopping-robot model's constrained system.
#pragma once

#include <ginac/ginac.h>

#include <random>
#include <string>
#include <vector>

namespace sample_targets {

// Random expression of at most the given depth: sums, products, integer and half-integer
// powers, sin and cos over syms and small numbers. Every power with a negative or fractional
// exponent has a base bounded away from zero and positive (2 + something squared), so the
// value is finite and real everywhere.
inline GiNaC::ex random_expression(std::mt19937& rng, const std::vector<GiNaC::ex>& syms, int depth)
{
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    if (depth <= 0 || pick(5) == 0) {
        switch (pick(4)) {
        case 0:
            return GiNaC::numeric(pick(7) - 3, 1 + pick(3)); // exact rational
        case 1:
            return GiNaC::ex(0.25 * (pick(9) - 4));          // floating point
        default:
            return syms[pick(static_cast<int>(syms.size()))];
        }
    }
    auto sub = [&] { return random_expression(rng, syms, depth - 1); };
    switch (pick(7)) {
    case 0:
    case 1: {
        GiNaC::ex s = 0;
        for (int i = 0, n = 2 + pick(3); i < n; ++i)
            s += sub();
        return s;
    }
    case 2:
    case 3: {
        GiNaC::ex p = 1;
        for (int i = 0, n = 2 + pick(2); i < n; ++i)
            p *= sub();
        return p;
    }
    case 4: {
        const int e = pick(2) ? 2 + pick(2) : -1 - pick(2); // -2, -1, 2, 3
        if (e < 0)
            return GiNaC::pow(2 + GiNaC::pow(sub(), 2), e);
        return GiNaC::pow(sub(), e);
    }
    case 5:
        return pick(2) ? GiNaC::sin(sub()) : GiNaC::cos(sub());
    default:
        return GiNaC::sqrt(2 + GiNaC::pow(sub(), 2));
    }
}

inline GiNaC::matrix random_matrix(std::mt19937& rng, const std::vector<GiNaC::ex>& syms,
                                   unsigned rows, unsigned cols, int depth)
{
    GiNaC::matrix M(rows, cols);
    for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j < cols; ++j)
            M(i, j) = random_expression(rng, syms, depth);
    return M;
}

// Planar chain of n pendulums with angles q_i, rates w_i, masses m_i, lengths l_i under
// gravity g: mass matrix M (n x n) and force vector F = Q - C(q, w) w (n x 1), from the
// Lagrangian, without expansion. The bordered system [[M, F]] as one n x (n+1) target.
struct chain {
    std::vector<GiNaC::symbol> q, w, m, l;
    GiNaC::symbol g{"g"};
    GiNaC::matrix M, F;

    explicit chain(unsigned n) : M(n, n), F(n, 1)
    {
        for (unsigned i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            q.emplace_back("q" + k);
            w.emplace_back("w" + k);
            m.emplace_back("m" + k);
            l.emplace_back("l" + k);
        }
        // point velocities: v_k = J_k w, J_k(:, i) = l_i (cos q_i, -sin q_i) for i <= k
        GiNaC::ex V = 0;
        std::vector<GiNaC::ex> x(n), z(n);
        GiNaC::ex xs = 0, zs = 0;
        for (unsigned k = 0; k < n; ++k) {
            xs += l[k] * GiNaC::sin(q[k]);
            zs += l[k] * GiNaC::cos(q[k]);
            x[k] = xs;
            z[k] = zs;
            V += m[k] * g * z[k];
        }
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j) {
                GiNaC::ex mij = 0;
                for (unsigned k = 0; k < n; ++k)
                    mij += m[k] * (x[k].diff(q[i]) * x[k].diff(q[j]) + z[k].diff(q[i]) * z[k].diff(q[j]));
                M(i, j) = mij;
            }
        // F_i = -dV/dq_i - sum_jk (dM_ij/dq_k - 1/2 dM_jk/dq_i) w_j w_k
        for (unsigned i = 0; i < n; ++i) {
            GiNaC::ex f = -V.diff(q[i]);
            for (unsigned j = 0; j < n; ++j)
                for (unsigned k = 0; k < n; ++k)
                    f -= (M(i, j).diff(q[k]) - M(j, k).diff(q[i]) / 2) * w[j] * w[k];
            F(i, 0) = f;
        }
    }

    GiNaC::matrix bordered() const
    {
        const unsigned n = M.rows();
        GiNaC::matrix B(n, n + 1);
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < n; ++j)
                B(i, j) = M(i, j);
            B(i, n) = F(i, 0);
        }
        return B;
    }

    GiNaC::lst symbols() const
    {
        GiNaC::lst s;
        for (auto* v : {&q, &w, &m, &l})
            for (const auto& e : *v)
                s.append(e);
        s.append(g);
        return s;
    }
};

} // namespace sample_targets
