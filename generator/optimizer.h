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
#include <unordered_map>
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

    /// The same output, computed by repeated substitution over the growing map of written
    /// nodes. Quadratic in the number of nodes; optimize takes this route for the debug trace
    /// and for targets whose nesting reaches the substitution pass limit.
    void optimize_by_substitution(const GiNaC::ex& target, const std::string& pattern,
                                  std::ostream& out);

    /// m substituted into e until nothing changes, at most 11 passes; the last result either
    /// way, with an error line on standard output when the limit is reached.
    GiNaC::ex subs_recursive(const GiNaC::ex& e, const GiNaC::exmap& m);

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
    GiNaC::ex p = e.subs(m);
    GiNaC::ex previous = e;
    int counter = 0;
    while (!p.is_equal(previous) && counter <= 9) {
        if (debug)
            cout_eq(GiNaC::lst{counter, p}, "level", "");
        previous = p;
        p = p.subs(m);
        ++counter;
    }
    if (counter == 10)
        std::cout << "ERROR in subs_recursive: reached max recursion level" << std::endl;
    return p;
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

// The distinct non-numeric nodes of a target in first-occurrence post-order, with the number
// of substitution passes after which repeated substitution turns each into its temporary.
//
// That pass count follows from how GiNaC's subs treats a node whose operands changed in the
// current pass: sums, products and powers are rebuilt without looking the rebuilt node up in
// the map, so they resolve one pass after their last operand; functions (containers) and
// leaves are looked up right away. The table lets optimize skip the substitution passes when
// no node comes near the pass limit, and still write exactly what they would write.
class node_table {
public:
    explicit node_table(const GiNaC::ex& target)
    {
        if (GiNaC::is_a<GiNaC::matrix>(target)) {
            for (size_t i = 0; i < target.nops(); ++i)
                visit(target.op(i));
        } else {
            visit(target);
        }
    }

    bool supported() const { return supported_; }
    int max_passes() const { return max_passes_; }
    const std::vector<GiNaC::ex>& nodes() const { return nodes_; }

    // The temporary (or the number itself) that stands for a node after substitution.
    const GiNaC::ex& image(const GiNaC::ex& e) const
    {
        if (GiNaC::is_a<GiNaC::numeric>(e))
            return e;
        return temps_[index_.find(e)->second];
    }

    void set_temps(std::vector<GiNaC::ex> temps) { temps_ = std::move(temps); }

    // The node with every operand replaced by its image, rebuilt as subs rebuilds it.
    GiNaC::ex rebuilt(const GiNaC::ex& node) const
    {
        const size_t n = node.nops();
        if (n == 0)
            return node;
        if (GiNaC::is_a<GiNaC::function>(node)) {
            GiNaC::exvector args;
            args.reserve(n);
            for (size_t i = 0; i < n; ++i)
                args.push_back(image(node.op(i)));
            return GiNaC::ex_to<GiNaC::function>(node).thiscontainer(std::move(args));
        }
        struct to_image : public GiNaC::map_function {
            const node_table& table;
            explicit to_image(const node_table& t) : table(t) {}
            GiNaC::ex operator()(const GiNaC::ex& e) override { return table.image(e); }
        } f(*this);
        return node.map(f);
    }

private:
    int visit(const GiNaC::ex& e)
    {
        if (GiNaC::is_a<GiNaC::numeric>(e))
            return 0;
        auto found = index_.find(e);
        if (found != index_.end())
            return passes_[found->second];

        const bool rebuilt_unlooked = GiNaC::is_exactly_a<GiNaC::add>(e) ||
                                      GiNaC::is_exactly_a<GiNaC::mul>(e) ||
                                      GiNaC::is_exactly_a<GiNaC::power>(e);
        const bool looked_up = GiNaC::is_a<GiNaC::function>(e) ||
                               (e.nops() == 0 && (GiNaC::is_a<GiNaC::symbol>(e) ||
                                                  GiNaC::is_a<GiNaC::constant>(e)));
        if (!rebuilt_unlooked && !looked_up)
            supported_ = false;

        int deepest = 0;
        for (size_t i = 0; i < e.nops(); ++i)
            deepest = std::max(deepest, visit(e.op(i)));
        const int passes = rebuilt_unlooked ? deepest + 1 : std::max(1, deepest);

        index_.emplace(e, nodes_.size());
        nodes_.push_back(e);
        passes_.push_back(passes);
        max_passes_ = std::max(max_passes_, passes);
        return passes;
    }

    std::unordered_map<GiNaC::ex, size_t, std::hash<GiNaC::ex>, GiNaC::ex_is_equal> index_;
    std::vector<GiNaC::ex> nodes_;  // first-occurrence post-order
    std::vector<int> passes_;       // per node, as above
    std::vector<GiNaC::ex> temps_;  // per node, its temporary
    int max_passes_ = 0;
    bool supported_ = true;
};

} // namespace optimizer_detail

inline void optimizer::optimize(const GiNaC::ex& target, const std::string& pattern,
                                std::ostream& out)
{
    using optimizer_detail::node_table;
    node_table table(target);
    // Nine passes or fewer per node: substitution converges before its limit, so the direct
    // route below writes the same lines. Otherwise substitute literally, limit included.
    if (debug || !table.supported() || table.max_passes() > 9) {
        optimize_by_substitution(target, pattern, out);
        return;
    }

    // Temporaries are created (and so get their serials) in canonical node order.
    const std::vector<GiNaC::ex>& nodes = table.nodes();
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
    table.set_temps(temps);

    for (size_t i = 0; i < nodes.size(); ++i)
        out << temps[i] << "=" << table.rebuilt(nodes[i]) << ";" << std::endl;

    if (GiNaC::is_a<GiNaC::matrix>(target)) {
        const GiNaC::matrix& M = GiNaC::ex_to<GiNaC::matrix>(target);
        GiNaC::matrix q(M.rows(), M.cols());
        for (unsigned j = 0; j < M.rows(); ++j)
            for (unsigned k = 0; k < M.cols(); ++k)
                q(j, k) = table.image(M(j, k));
        optimizer_detail::write_target(q, pattern, out);
    } else {
        optimizer_detail::write_target(table.image(target), pattern, out);
    }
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
