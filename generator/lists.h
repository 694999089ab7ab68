// Conversions between lists, vectors (n x 1 matrices), matrices and substitution maps.
//
// A list-like argument is an ex read entry by entry with nops() and op(): a lst gives its
// elements, a matrix its entries row by row, any other expression its operands. Every
// function takes its arguments by const reference and returns a new value.
#pragma once

#include "names.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <ginac/ginac.h>

namespace toolkit_detail {

// A matrix value as itself, anything else as the 1 x 1 matrix holding it.
inline GiNaC::matrix as_matrix(const GiNaC::ex& e)
{
    if (GiNaC::is_a<GiNaC::matrix>(e))
        return GiNaC::ex_to<GiNaC::matrix>(e);
    GiNaC::matrix m(1, 1);
    m(0, 0) = e;
    return m;
}

[[noreturn]] inline void fail(std::ostream& os, const char* line)
{
    os << line << std::endl;
    std::exit(1);
}

} // namespace toolkit_detail

// ---- concatenation ---------------------------------------------------------------------

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b)
{
    GiNaC::lst result;
    for (size_t i = 0; i < a.nops(); ++i)
        result.append(a.op(i));
    for (size_t i = 0; i < b.nops(); ++i)
        result.append(b.op(i));
    return result;
}

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c)
{
    return concat_lists(a, concat_lists(b, c));
}

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                               const GiNaC::ex& d)
{
    return concat_lists(concat_lists(a, b), concat_lists(c, d));
}

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                               const GiNaC::ex& d, const GiNaC::ex& e)
{
    return concat_lists(concat_lists(a, b, c), concat_lists(d, e));
}

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                               const GiNaC::ex& d, const GiNaC::ex& e, const GiNaC::ex& f)
{
    return concat_lists(concat_lists(a, b, c), concat_lists(d, e, f));
}

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                               const GiNaC::ex& d, const GiNaC::ex& e, const GiNaC::ex& f,
                               const GiNaC::ex& g)
{
    return concat_lists(concat_lists(a, b, c), concat_lists(d, e, f, g));
}

inline GiNaC::lst concat_lists(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                               const GiNaC::ex& d, const GiNaC::ex& e, const GiNaC::ex& f,
                               const GiNaC::ex& g, const GiNaC::ex& h)
{
    return concat_lists(concat_lists(a, b, c, d), concat_lists(e, f, g, h));
}

// (nops(a) + nops(b)) x 1: the entries of a, then those of b.
inline GiNaC::matrix concat_vectors(const GiNaC::ex& a, const GiNaC::ex& b)
{
    const size_t na = a.nops(), nb = b.nops();
    GiNaC::matrix result(static_cast<unsigned>(na + nb), 1);
    for (size_t i = 0; i < na; ++i)
        result(static_cast<unsigned>(i), 0) = a.op(i);
    for (size_t j = 0; j < nb; ++j)
        result(static_cast<unsigned>(na + j), 0) = b.op(j);
    return result;
}

inline GiNaC::matrix concat_vectors(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c)
{
    return concat_vectors(a, concat_vectors(b, c));
}

inline GiNaC::matrix concat_vectors(const GiNaC::ex& a, const GiNaC::ex& b, const GiNaC::ex& c,
                                    const GiNaC::ex& d)
{
    return concat_vectors(concat_vectors(a, b), concat_vectors(c, d));
}

// ---- conversions -----------------------------------------------------------------------

// All entries of M, row-major.
inline GiNaC::lst matrix_to_lst(const GiNaC::matrix& M)
{
    GiNaC::lst result;
    for (unsigned r = 0; r < M.rows(); ++r)
        for (unsigned c = 0; c < M.cols(); ++c)
            result.append(M(r, c));
    return result;
}

// The first column of a one-column matrix; more columns end the program.
inline GiNaC::lst vector_to_list(const GiNaC::matrix& M)
{
    if (M.cols() > 1)
        toolkit_detail::fail(std::cout, "ERROR: vector_to_lst: object not a vector, cols>1");
    GiNaC::lst result;
    for (unsigned r = 0; r < M.rows(); ++r)
        result.append(M(r, 0));
    return result;
}

inline GiNaC::lst lhs_list(const GiNaC::lst& rels)
{
    GiNaC::lst result;
    for (const auto& r : rels)
        result.append(r.lhs());
    return result;
}

inline GiNaC::lst rhs_list(const GiNaC::lst& rels)
{
    GiNaC::lst result;
    for (const auto& r : rels)
        result.append(r.rhs());
    return result;
}

// e with its matrix sums, products and powers carried out. A result that is not a matrix
// comes back as a 1 x 1 matrix.
inline GiNaC::matrix matsimp(const GiNaC::ex& e)
{
    return toolkit_detail::as_matrix(e.evalm());
}

// Block matrix of R x C blocks given row by row: block (k, l) is blocks[C*k + l]. Every block
// is evaluated (evalm) before it is measured or copied; a non-matrix block counts as 1 x 1.
// Cells no block covers stay 0. A block reaching beyond the result ends the program.
inline GiNaC::matrix blockmatrix_to_matrix(unsigned R, unsigned C, const GiNaC::ex& blocks)
{
    using toolkit_detail::as_matrix;
    auto block = [&](unsigned k, unsigned l) { return as_matrix(blocks.op(C * k + l).evalm()); };

    unsigned H = 0, W = 0;
    for (unsigned k = 0; k < R; ++k)
        H += block(k, 0).rows();
    for (unsigned l = 0; l < C; ++l)
        W += block(0, l).cols();

    GiNaC::matrix result(H, W);
    unsigned r = 0, c = 0;
    for (unsigned k = 0; k < R; ++k) {
        unsigned last_rows = 0;
        for (unsigned l = 0; l < C; ++l) {
            const GiNaC::matrix B = block(k, l);
            if (r + B.rows() > H || c + B.cols() > W)
                toolkit_detail::fail(std::cerr,
                                     "blockmatrix_to_matrix: block does not fit the block layout");
            for (unsigned i = 0; i < B.rows(); ++i)
                for (unsigned j = 0; j < B.cols(); ++j)
                    result(r + i, c + j) = B(i, j);
            c += B.cols();
            last_rows = B.rows();
        }
        c = 0;
        r += last_rows;
    }
    return result;
}

// ---- substitution maps -----------------------------------------------------------------

// op(0) -> op(1) per element (op(1) -> op(0) with inverse); the first occurrence of a key wins.
inline GiNaC::exmap lst_to_exmap(const GiNaC::lst& rels, bool inverse)
{
    GiNaC::exmap m;
    for (const auto& r : rels) {
        if (inverse)
            m.insert(std::make_pair(r.op(1), r.op(0)));
        else
            m.insert(std::make_pair(r.op(0), r.op(1)));
    }
    return m;
}

// lhs -> rhs per relation (rhs -> lhs with inverse); the last occurrence of a key wins.
inline GiNaC::exmap generate_exmap(const GiNaC::ex& rels, bool inverse)
{
    if (rels.nops() == 0)
        toolkit_detail::fail(std::cerr, "generate_exmap: require non-empty structure");
    GiNaC::exmap m;
    for (size_t i = 0; i < rels.nops(); ++i) {
        const GiNaC::ex r = rels.op(i);
        if (inverse)
            m[r.rhs()] = r.lhs();
        else
            m[r.lhs()] = r.rhs();
    }
    return m;
}

inline GiNaC::exmap generate_exmap_inverse(const GiNaC::ex& rels)
{
    return generate_exmap(rels, true);
}

// keys[i] -> values[i] for every key; values beyond the keys are ignored; last key wins.
inline GiNaC::exmap generate_exmap(const GiNaC::ex& keys, const GiNaC::ex& values)
{
    if (keys.nops() == 0 || values.nops() == 0)
        toolkit_detail::fail(std::cerr, "generate_exmap: require non-empty structures");
    GiNaC::exmap m;
    for (size_t i = 0; i < keys.nops(); ++i)
        m[keys.op(i)] = values.op(i);
    return m;
}

// keys[i] -> a new symbol named by the patterns with index i.
inline GiNaC::exmap generate_exmap(const GiNaC::ex& keys, const std::string& name,
                                   const std::string& tex)
{
    return generate_exmap(keys,
                          generate_symbol_vector(static_cast<unsigned>(keys.nops()), name, tex, 0));
}

// key == value per entry, in the map's order.
inline GiNaC::lst exmap_to_lst(const GiNaC::exmap& m)
{
    GiNaC::lst result;
    for (const auto& kv : m)
        result.append(kv.first == kv.second);
    return result;
}

// value -> key; a value shared by several keys maps to the last of them in map order.
inline GiNaC::exmap invert_exmap(const GiNaC::exmap& m)
{
    return generate_exmap_inverse(exmap_to_lst(m));
}

// Index of the first entry equal to item (their difference evaluates to 0), else -1.
inline int position(const GiNaC::ex& item, const GiNaC::ex& list)
{
    for (size_t i = 0; i < list.nops(); ++i)
        if (static_cast<bool>(list.op(i) == item))
            return static_cast<int>(i);
    return -1;
}
