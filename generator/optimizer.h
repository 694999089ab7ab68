// Common-subexpression printer: writes one symbolic target (an expression or a matrix) as
// source lines. First one assignment per distinct non-numeric subexpression to a numbered
// temporary, children before parents, each written through the temporaries of its operands;
// then one line per matrix cell ("MAT(0,1)=HybTemp7;") or one "return(...);" line.
//
// Temporaries are numbered in GiNaC's canonical order of their nodes, afresh for every
// target; the lines follow the post-order traversal. The caller switches the output stream
// to csrc_double before calling optimize; the printer never changes the stream's format.
#pragma once

#include "latex_print.h"
#include "lists.h"
#include "names.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <ginac/ginac.h>

// Traversal statistics for one target: every node the post-order traversal reaches is
// counted and listed; numbers and matrices are skipped (a matrix's cells are its operands).
class optimizing_visitor : public GiNaC::visitor,
                           public GiNaC::add::visitor,
                           public GiNaC::mul::visitor,
                           public GiNaC::power::visitor,
                           public GiNaC::function::visitor,
                           public GiNaC::numeric::visitor,
                           public GiNaC::matrix::visitor,
                           public GiNaC::basic::visitor {
public:
    optimizing_visitor(const std::string& name_pattern_, const std::string& tex_pattern_)
        : name_pattern(name_pattern_), tex_pattern(tex_pattern_)
    {
    }
    ~optimizing_visitor() override {}

    void visit(const GiNaC::add& e) override { record(e); }
    void visit(const GiNaC::mul& e) override { record(e); }
    void visit(const GiNaC::power& e) override { record(e); }
    void visit(const GiNaC::function& e) override { record(e); }
    void visit(const GiNaC::numeric&) override {}
    void visit(const GiNaC::matrix&) override {}
    void visit(const GiNaC::basic& e) override { record(e); }

    // One temporary per key of counts, numbered in the map's (canonical) order.
    void gather_stats(const GiNaC::ex& e);

    GiNaC::lst get_substitution_list() const { return substitutions; }
    GiNaC::lst get_object_list() const { return objects; }

    GiNaC::exmap counts;        // node -> number of times reached (integer)
    GiNaC::lst objects;         // every node reached, in order, repeats kept
    GiNaC::lst substitutions;   // node == temporary, one per key of counts
    std::string name_pattern;   // name of the temporaries, '*' for the number
    std::string tex_pattern;    // TeX name of the temporaries, '*' for the number

private:
    void record(const GiNaC::basic& b)
    {
        const GiNaC::ex e(b);
        auto it = counts.find(e);
        if (it == counts.end())
            counts.insert(std::make_pair(e, GiNaC::ex(1)));
        else
            it->second = it->second + 1;
        objects.append(e);
    }
};

class optimizer {
public:
    optimizer(const std::string& name_pattern, const std::string& tex_pattern, bool debug_)
        : temp_name_pattern(name_pattern), temp_tex_pattern(tex_pattern), debug(debug_)
    {
    }

    /// Writes the temporary lines and then the target lines of one target to out. pattern
    /// names the cells of a matrix target: '*' for the row and, if a second follows, the
    /// column ("MAT(*,*)", "RHS(*)"); a scalar target is written as "return(...);".
    void optimize(const GiNaC::ex& target, const std::string& pattern, std::ostream& out);

    /// The same output, computed step by step as the printer's algorithm states it (a copy of
    /// the map per node, pattern-matching subs). Quadratic or worse in the number of nodes;
    /// kept as the reference that optimize is checked against.
    void optimize_by_substitution(const GiNaC::ex& target, const std::string& pattern,
                                  std::ostream& out);

    /// m substituted into e until nothing changes, at most 11 passes; the last result either
    /// way, with an error line on standard output when the limit is reached.
    GiNaC::ex subs_recursive(const GiNaC::ex& e, const GiNaC::exmap& m);
    /// The same with the given subs options.
    GiNaC::ex subs_passes(const GiNaC::ex& e, const GiNaC::exmap& m, unsigned options);

    /// Debug trace: 13 type tests of e on standard output.
    void print_type_tests(const GiNaC::ex& e);

    std::string temp_name_pattern; // "HybTemp*"
    std::string temp_tex_pattern;  // "\Upsilon_{*}"
    bool debug;                    // trace to standard output
};

// ---------------------------------------------------------------------------------------

inline void optimizing_visitor::gather_stats(const GiNaC::ex&)
{
    const GiNaC::lst stats = exmap_to_lst(counts);
    int k = 0;
    for (const auto& rel : stats) {
        if (rel.rhs() > 0) {
            const GiNaC::symbol temp(insert_int_in(name_pattern, k, '*'),
                                     insert_int_in(tex_pattern, k, '*'));
            substitutions.append(rel.lhs() == temp);
            ++k;
        }
    }
}

inline GiNaC::ex optimizer::subs_recursive(const GiNaC::ex& e, const GiNaC::exmap& m)
{
    return subs_passes(e, m, 0);
}

namespace optimizer_detail {

template <class T> bool has_type(const GiNaC::ex& e)
{
    return dynamic_cast<const T*>(&GiNaC::ex_to<GiNaC::basic>(e)) != nullptr;
}

// Writes the cell lines of a matrix target or the return line of a scalar one.
inline void write_target(const GiNaC::ex& q, const std::string& pattern, std::ostream& out)
{
    if (GiNaC::is_a<GiNaC::matrix>(q)) {
        const GiNaC::matrix& M = GiNaC::ex_to<GiNaC::matrix>(q);
        for (unsigned j = 0; j < M.rows(); ++j)
            for (unsigned k = 0; k < M.cols(); ++k)
                out << insert_2ints_in(pattern, static_cast<int>(j), static_cast<int>(k), '*')
                    << "=" << M(j, k) << ";" << std::endl;
    } else {
        out << "return(" << q << ");" << std::endl;
    }
}

// The distinct nodes that the post-order traversal reaches (numbers and matrices excluded),
// in the order of their first occurrence. A repeated subtree is not entered again: all of
// its nodes occurred with its first occurrence. Counts the nodes of a target; the printer
// itself takes its nodes from the counting visitor (distinct_in_order below).
class first_occurrences {
public:
    explicit first_occurrences(const GiNaC::ex& target) { visit(target); }
    const std::vector<GiNaC::ex>& nodes() const { return nodes_; }

private:
    void visit(const GiNaC::ex& e)
    {
        const bool skipped = GiNaC::is_a<GiNaC::numeric>(e) || GiNaC::is_a<GiNaC::matrix>(e);
        if (!skipped && seen_.count(e))
            return;
        for (size_t i = 0; i < e.nops(); ++i)
            visit(e.op(i));
        if (!skipped) {
            seen_.insert(e);
            nodes_.push_back(e);
        }
    }

    std::unordered_set<GiNaC::ex, std::hash<GiNaC::ex>, GiNaC::ex_is_equal> seen_;
    std::vector<GiNaC::ex> nodes_;
};

// The distinct entries of a visitor's object list, in the order of their first occurrence.
// The list is taken as the visitor left it: GiNaC's comparisons inside the count map make
// equal nodes share one representation (2 and 2.0 compare equal, so a node -2*x may come
// out as -(2.0)*x), and the written lines show the representation the list holds.
inline std::vector<GiNaC::ex> distinct_in_order(const GiNaC::lst& objects)
{
    std::unordered_set<GiNaC::ex, std::hash<GiNaC::ex>, GiNaC::ex_is_equal> seen;
    std::vector<GiNaC::ex> nodes;
    for (const auto& o : objects)
        if (seen.insert(o).second)
            nodes.push_back(o);
    return nodes;
}

// GiNaC's subs decides once per call whether sums and products substitute in their recombined
// terms ("pattern is product"): when any key of the map is a product or a power. Counting
// such keys lets each call be told the answer instead of scanning the map again.
inline bool is_product_key(const GiNaC::ex& e)
{
    return GiNaC::is_exactly_a<GiNaC::mul>(e) || GiNaC::is_exactly_a<GiNaC::power>(e);
}

} // namespace optimizer_detail

// The printer's algorithm with the same substitutions, made fast without changing a byte:
// - the keys hold no wildcards, so a map lookup (subs_options::no_pattern) finds exactly the
//   key that pattern matching would find;
// - the "pattern is product" decision of every subs call is passed in, computed from a count
//   of product and power keys, instead of GiNaC scanning the whole map at every sum and product;
// - a node's own key is taken out of the map and put back, instead of copying the map;
// - a node already written is recognised through a hash set; it is then also a subexpression of
//   a written node, which is what the algorithm's test of the done-list finds.
// The nodes come from the counting visitor's traversal, as in the algorithm, so that each is
// written in the representation that the traversal's count map left it in.
inline void optimizer::optimize(const GiNaC::ex& target, const std::string& pattern,
                                std::ostream& out)
{
#ifdef OPTIMIZER_BY_SUBSTITUTION
    // a build that writes every block through the reference route, so that a model program's
    // whole output can be compared with the direct route's byte for byte
    optimize_by_substitution(target, pattern, out);
    return;
#endif
    using optimizer_detail::is_product_key;
    optimizing_visitor stats(temp_name_pattern, temp_tex_pattern);
    target.traverse_postorder(stats);
    const std::vector<GiNaC::ex> nodes = optimizer_detail::distinct_in_order(stats.objects);

    // Temporaries are created (and so get their serials) in canonical node order.
    std::vector<size_t> canonical(nodes.size());
    for (size_t i = 0; i < canonical.size(); ++i)
        canonical[i] = i;
    std::sort(canonical.begin(), canonical.end(),
              [&](size_t a, size_t b) { return nodes[a].compare(nodes[b]) < 0; });
    std::vector<GiNaC::ex> temps(nodes.size());
    for (size_t k = 0; k < canonical.size(); ++k) {
        const int number = static_cast<int>(k);
        temps[canonical[k]] = GiNaC::symbol(insert_int_in(temp_name_pattern, number, '*'),
                                            insert_int_in(temp_tex_pattern, number, '*'));
    }

    GiNaC::exmap M;
    size_t product_keys = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        M.emplace(nodes[i], temps[i]);
        product_keys += is_product_key(nodes[i]);
    }
    auto options = [&](size_t keys) {
        return GiNaC::subs_options::no_pattern | (keys > 0 ? GiNaC::subs_options::pattern_is_product
                                                           : GiNaC::subs_options::pattern_is_not_product);
    };

    for (size_t i = 0; i < nodes.size(); ++i) {
        const GiNaC::ex& o = nodes[i];
        M.erase(o);
        const GiNaC::ex r = subs_passes(o, M, options(product_keys - is_product_key(o)));
        M.emplace(o, temps[i]);
        if (debug)
            cout_eq(temps[i] == r, "", "");
        out << temps[i] << "=" << r << ";" << std::endl;
        const auto entered = M.find(r);
        if (entered == M.end()) {
            M.emplace(r, temps[i]);
            product_keys += is_product_key(r);
        } else {
            entered->second = temps[i];
        }
    }

    if (debug)
        cout_vspace("recursive substitutions:", "10pt");
    const GiNaC::ex q = subs_passes(target, M, options(product_keys));
    if (debug) {
        cout_vspace("final result:", "10pt");
        print_type_tests(q);
        cout_eq(q, pattern, GiNaC::is_a<GiNaC::matrix>(q) ? "(matrix)=" : "(basic)=");
    }
    optimizer_detail::write_target(q, pattern, out);
}

inline GiNaC::ex optimizer::subs_passes(const GiNaC::ex& e, const GiNaC::exmap& m, unsigned options)
{
    GiNaC::ex p = e.subs(m, options);
    GiNaC::ex previous = e;
    int counter = 0;
    while (!p.is_equal(previous) && counter <= 9) {
        if (debug)
            cout_eq(GiNaC::lst{counter, p}, "level", "");
        previous = p;
        p = p.subs(m, options);
        ++counter;
    }
    if (counter == 10)
        std::cout << "ERROR in subs_recursive: reached max recursion level" << std::endl;
    return p;
}

inline void optimizer::optimize_by_substitution(const GiNaC::ex& target,
                                                const std::string& pattern, std::ostream& out)
{
    optimizing_visitor stats(temp_name_pattern, temp_tex_pattern);
    target.traverse_postorder(stats);
    stats.gather_stats(target);

    GiNaC::exmap M = lst_to_exmap(stats.get_substitution_list(), false);
    GiNaC::lst done;
    for (const auto& o : stats.get_object_list()) {
        if (done.has(o))
            continue;
        GiNaC::exmap without_o = M;
        without_o.erase(o);
        const GiNaC::ex r = subs_recursive(o, without_o);
        const GiNaC::ex temp = M.find(o)->second;
        if (debug)
            cout_eq(temp == r, "", "");
        out << temp << "=" << r << ";" << std::endl;
        M[r] = temp;
        done.append(o);
    }

    if (debug)
        cout_vspace("recursive substitutions:", "10pt");
    const GiNaC::ex q = subs_recursive(target, M);
    if (debug) {
        cout_vspace("final result:", "10pt");
        print_type_tests(q);
        cout_eq(q, pattern, GiNaC::is_a<GiNaC::matrix>(q) ? "(matrix)=" : "(basic)=");
    }
    optimizer_detail::write_target(q, pattern, out);
}

inline void optimizer::print_type_tests(const GiNaC::ex& e)
{
    using optimizer_detail::has_type;
    cout_eq(has_type<GiNaC::matrix>(e) ? 1 : 0, "is_a<matrix>:", "");
    cout_eq(has_type<GiNaC::lst>(e) ? 1 : 0, "is_a<lst>:", "");
    cout_eq(has_type<GiNaC::ex>(e) ? 1 : 0, "is_a<ex>:", "");
    cout_eq(has_type<GiNaC::numeric>(e) ? 1 : 0, "is_a<numeric>:", "");
    cout_eq(has_type<GiNaC::constant>(e) ? 1 : 0, "is_a<constant>:", "");
    cout_eq(has_type<GiNaC::symbol>(e) ? 1 : 0, "is_a<symbol>:", "");
    cout_eq(has_type<GiNaC::relational>(e) ? 1 : 0, "is_a<relational>:", "");
    cout_eq(has_type<GiNaC::exprseq>(e) ? 1 : 0, "is_a<exprseq>:", "");
    cout_eq(has_type<GiNaC::expairseq>(e) ? 1 : 0, "is_a<expairseq>:", "");
    cout_eq(has_type<GiNaC::add>(e) ? 1 : 0, "is_a<add>:", "");
    cout_eq(has_type<GiNaC::mul>(e) ? 1 : 0, "is_a<mul>:", "");
    cout_eq(has_type<GiNaC::exvector>(e) ? 1 : 0, "is_a<exvector>:", "");
    cout_eq(has_type<GiNaC::basic>(e) ? 1 : 0, "is_a<basic>:", "");
}
