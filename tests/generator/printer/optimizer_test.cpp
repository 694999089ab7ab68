// Common-subexpression printer: the worked example, edge cases, the literal substitution
// route, and printed random targets compiled and evaluated against GiNaC's own values.
#include "optimizer.h"
#include "print_check.h"
#include "sample_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using GiNaC::ex;
using GiNaC::matrix;
using print_check::split_lines;

namespace {

// Sends the target through the direct route and returns the lines it writes. The stream
// manipulator selects C double output, so 2 appears as 2.0 and 1/2 as (1.0/2.0). The optimizer is
// passed by reference, so successive calls act on the same object.
std::string printed(optimizer& opt, const ex& target, const std::string& pattern)
{
    std::ostringstream out;
    out << GiNaC::csrc_double;
    opt.optimize(target, pattern, out);
    return out.str();
}

// Uses the same stream format as the direct helper, so the strings of the two routes can be
// compared byte for byte.
std::string printed_by_substitution(optimizer& opt, const ex& target, const std::string& pattern)
{
    std::ostringstream out;
    out << GiNaC::csrc_double;
    opt.optimize_by_substitution(target, pattern, out);
    return out.str();
}

// Runs f with std::cout redirected into the returned string.
template <class F> std::string stdout_of(F f)
{
    std::ostringstream buf;
    // The old buffer is kept because it must be put back before buf is destroyed; otherwise
    // std::cout would keep pointing at a dead buffer.
    std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
    f();
    std::cout.rdbuf(old);
    return buf.str();
}

matrix column(std::initializer_list<ex> cells)
{
    matrix c(static_cast<unsigned>(cells.size()), 1);
    unsigned i = 0;
    for (const ex& e : cells)
        c(i++, 0) = e;
    return c;
}

// Returns the first temporary named on the line, which on an assignment is the one being assigned:
// "HybTemp2=sin(HybTemp0);" gives 2. A line without temporaries makes at(0) throw.
int temp_number(const std::string& line)
{
    return print_check::temps_in(line).at(0);
}

// Three cells over four distinct nodes give seven lines: four assignments, then one line for each
// cell. Which number a node receives depends on GiNaC's ordering, so the numbers are captured by
// regular expressions and carried into the later checks instead of being written out here.
TEST(Optimizer, WorkedExample)
{
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    const ex s = GiNaC::sin(q0), prod = q1 * GiNaC::sin(q0);
    const auto lines = split_lines(printed(opt, column({s, prod, 0}), "RHS(*)"));
    ASSERT_EQ(lines.size(), 7u);

    // four temporary lines in post-order: q0, sin(q0), q1, the product
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(HybTemp(\d)=q0;)")));
    // The captured number is copied into a string at once, because the next match overwrites m.
    const std::string t_q0 = "HybTemp" + m[1].str();
    ASSERT_TRUE(std::regex_match(lines[1], m, std::regex(R"(HybTemp(\d)=sin\((HybTemp\d)\);)")));
    EXPECT_EQ(m[2].str(), t_q0);
    const std::string t_sin = "HybTemp" + m[1].str();
    ASSERT_TRUE(std::regex_match(lines[2], m, std::regex(R"(HybTemp(\d)=q1;)")));
    const std::string t_q1 = "HybTemp" + m[1].str();
    ASSERT_TRUE(std::regex_match(lines[3], m, std::regex(R"(HybTemp(\d)=(HybTemp\d)\*(HybTemp\d);)")));
    const std::string t_prod = "HybTemp" + m[1].str();
    // The order of the two factors is not fixed, so the operands are compared as sets.
    EXPECT_EQ(std::set<std::string>({m[2].str(), m[3].str()}), std::set<std::string>({t_q1, t_sin}));

    EXPECT_EQ(lines[4], "RHS(0)=" + t_sin + ";");
    EXPECT_EQ(lines[5], "RHS(1)=" + t_prod + ";");
    EXPECT_EQ(lines[6], "RHS(2)=0.0;");

    // numbers 0 to 3 in GiNaC's canonical order of the four nodes
    std::vector<ex> nodes = {q0, s, q1, prod};
    // Lines follow post-order while numbers follow the sorted order, so the two can differ: if q1
    // sorted first, its line would still be the third but would assign HybTemp0. The nodes vector
    // is in line order, which pairs nodes[i] with lines[i].
    std::vector<ex> sorted = nodes;
    std::sort(sorted.begin(), sorted.end(), GiNaC::ex_is_less());
    for (int i = 0; i < 4; ++i) {
        // The rank is found with is_equal because == between two GiNaC expressions builds a
        // relation.
        const int rank = static_cast<int>(
            std::find_if(sorted.begin(), sorted.end(), [&](const ex& e) { return e.is_equal(nodes[i]); }) -
            sorted.begin());
        EXPECT_EQ(temp_number(lines[i]), rank) << lines[i];
    }
}

// Runs every row through both routes. A scalar target ends in a return statement and ignores the
// pattern, while a matrix writes one line per cell with the stars replaced by its indices. At most
// one temporary occurs in a row, so its number is certain to be 0 and the full text can be fixed.
TEST(Optimizer, ExactLinesOfSmallTargets)
{
    struct Row {
        const char* what;
        ex target;
        const char* pattern;
        std::string expected;
    };
    matrix numbers(2, 2);
    // Cell (0,1) is never assigned and keeps the zero GiNaC fills a new matrix with; the expected
    // text still has a line for it.
    numbers(0, 0) = 1;
    numbers(1, 0) = GiNaC::numeric(1, 2);
    numbers(1, 1) = 0.25;
    const std::vector<Row> rows = {
        {"number", ex(2), "RHS(*)", "return(2.0);\n"},
        {"symbol", q0, "RHS(*)", "HybTemp0=q0;\nreturn(HybTemp0);\n"},
        // every cell is written, zeros too, and numbers get no temporaries
        {"numeric matrix", numbers, "MAT(*,*)",
         "MAT(0,0)=1.0;\nMAT(0,1)=0.0;\nMAT(1,0)=(1.0/2.0);\nMAT(1,1)=2.5000000000000000e-01;\n"},
        {"single star names rows", column({0, q2}), "CstErr_Pos(*)",
         "HybTemp0=q2;\nCstErr_Pos(0)=0.0;\nCstErr_Pos(1)=HybTemp0;\n"},
        {"empty column", matrix(0, 1), "RHS(*)", ""},
    };
    // One optimizer serves all rows and both routes, so state left over from an earlier target
    // would show up in a later row.
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(printed(opt, r.target, r.pattern), r.expected);
        EXPECT_EQ(printed_by_substitution(opt, r.target, r.pattern), r.expected);
    }
}

TEST(Optimizer, SharedSubexpressionsGetOneTemporary)
{
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    const ex s = GiNaC::sin(q0 + q1);
    // s three times: in a power, in a product and as a whole cell; the last two cells equal
    const auto lines = split_lines(printed(opt, column({pow(s, 2) + q2 * s, s, s}), "V(*)"));
    // Each comparison adds 0 or 1, giving the number of lines that contain a sine call.
    int sin_lines = 0;
    for (const auto& l : lines)
        sin_lines += l.find("sin(") != std::string::npos;
    EXPECT_EQ(sin_lines, 1);
    // q0, q1, q0+q1, s, s^2, q2, q2*s and the sum
    EXPECT_EQ(print_check::check_temporaries(lines), 8);
    // Drops the five characters "V(1)=" and keeps the semicolon: "V(1)=HybTemp4;" leaves
    // "HybTemp4;". The last line must then be "V(2)=" followed by the same text, which shows that
    // both equal cells use one temporary.
    const std::string t_s = lines[lines.size() - 2].substr(5);
    EXPECT_EQ(lines[lines.size() - 1], "V(2)=" + t_s);
}

// The second call must repeat the first exactly, so neither the numbering nor the collected nodes
// may carry over between targets.
TEST(Optimizer, ConsecutiveTargetsRestartAtZero)
{
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    EXPECT_EQ(printed(opt, q3, "x"), "HybTemp0=q3;\nreturn(HybTemp0);\n");
    EXPECT_EQ(printed(opt, q3, "x"), "HybTemp0=q3;\nreturn(HybTemp0);\n");
}

// The first pattern names temporaries in C output and the second in LaTeX output, chosen by the
// format set on the stream. The star may stand anywhere: "T*x" with number 0 becomes T0x.
TEST(Optimizer, PatternsNameTemporaries)
{
    optimizer opt("T*x", "\\tau_{*}", false);
    std::ostringstream out;
    out << GiNaC::latex;
    opt.optimize(q0, "x", out);
    EXPECT_EQ(out.str(), "\\tau_{0}=q_{0};\nreturn(\\tau_{0});\n");
    EXPECT_EQ(printed(opt, q0, "x"), "T0x=q0;\nreturn(T0x);\n");
}

TEST(OptimizingVisitor, CountsAndListsEveryOccurrence)
{
    // Drives the visitor directly. The object list keeps repeats in visiting order, while counts
    // holds each distinct node once. Here q0 is met as the first cell and again as a factor of the
    // second, giving three list entries but two keys.
    optimizing_visitor v("HybTemp*", "\\Upsilon_{*}");
    const matrix target = column({q0, q0 * 3, 5});
    ex(target).traverse_postorder(v);
    // q0 twice, the product once; numbers and the matrix are skipped
    ASSERT_EQ(v.get_object_list().nops(), 3u);
    EXPECT_TRUE(v.get_object_list().op(0).is_equal(q0));
    EXPECT_TRUE(v.get_object_list().op(1).is_equal(q0));
    EXPECT_TRUE(v.get_object_list().op(2).is_equal(q0 * 3));
    ASSERT_EQ(v.counts.size(), 2u);
    EXPECT_TRUE(v.counts[q0].is_equal(2));
    EXPECT_TRUE(v.counts[q0 * 3].is_equal(1));

    // Each entry of the substitution list is a relation with the node on the left and its
    // temporary symbol on the right.
    v.gather_stats(target);
    const GiNaC::lst subs = v.get_substitution_list();
    ASSERT_EQ(subs.nops(), 2u);
    // in the map's canonical order, named by the patterns
    auto it = v.counts.begin();
    for (unsigned k = 0; k < 2; ++k, ++it) {
        EXPECT_TRUE(subs.op(k).lhs().is_equal(it->first));
        std::ostringstream name, tex;
        name << subs.op(k).rhs();
        tex << GiNaC::latex << subs.op(k).rhs();
        EXPECT_EQ(name.str(), "HybTemp" + std::to_string(k));
        EXPECT_EQ(tex.str(), "\\Upsilon_{" + std::to_string(k) + "}");
    }
}

// A pass replaces x0 by x1 but does not follow the new symbol further, so the chain length equals
// the number of passes needed. A chain of 9 ends without the message. Chains of 10 and 11 reach
// their last symbol but still write it, and a chain of 12 stops one step short, at x11.
TEST(Optimizer, SubsRecursiveStopsAfterElevenPasses)
{
    // x0 -> x1 -> ... -> x12: every pass moves one step along the chain
    std::vector<GiNaC::symbol> x;
    // Thirteen symbols are needed because the longest chain, of 12 steps, ends at x[12].
    for (int i = 0; i <= 12; ++i)
        x.emplace_back("x" + std::to_string(i));
    struct Row {
        int chain;     // length of the chain in the map
        int reached;   // index of the result
        bool limit;    // the pass-limit line is written
    };
    const std::vector<Row> rows = {{1, 1, false}, {9, 9, false}, {10, 10, true},
                                   {11, 11, true}, {12, 11, true}};
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chain);
        GiNaC::exmap m;
        for (int i = 0; i < r.chain; ++i)
            m[x[i]] = x[i + 1];
        ex result;
        const std::string out = stdout_of([&] { result = opt.subs_recursive(x[0], m); });
        EXPECT_TRUE(result.is_equal(x[r.reached]));
        EXPECT_EQ(out, r.limit ? "ERROR in subs_recursive: reached max recursion level\n" : "");
    }
}

// Nesting beyond the substitution pass limit.
ex deep_target()
{
    // Each round puts a power, a product and a sum around the previous expression, so seven rounds
    // nest q0 under 21 levels, against the eleven passes of subs_recursive.
    ex e = q0;
    for (int i = 0; i < 7; ++i)
        e = q1 + q2 * GiNaC::pow(e, 2);
    return e;
}

// Both routes write the same bytes when started from the same state (the temporaries'
// serials decide the order of factors, so each route runs in its own forked child).
TEST(Optimizer, DirectRouteWritesWhatSubstitutionWrites)
{
    // The fixed seed makes the sampled targets the same in every run, so a failing index can be
    // reproduced.
    std::mt19937 rng(20261231);
    const std::vector<ex> syms = {q0, q1, q2, q3};
    std::vector<ex> targets;
    for (int i = 0; i < 12; ++i)
        targets.push_back(sample_targets::random_expression(rng, syms, 4));
    for (int i = 0; i < 6; ++i)
        targets.push_back(sample_targets::random_matrix(rng, syms, 2, 3, 3));
    // sums whose sign GiNaC flips while they are rebuilt, so substitution leaves them whole
    targets.push_back(sample_targets::chain(4).bordered());
    targets.push_back(deep_target());
    targets.push_back(GiNaC::sin(q0) * GiNaC::Pi + GiNaC::sqrt(ex(2)) * q1 + GiNaC::pow(2, q2));
    // one node written with an exact and with a floating-point number (-1 and -1.0 compare
    // equal): the counting traversal decides which of the two forms the line shows
    targets.push_back(column({-1.0 + q0 + 2 * q1, -1 + q0 + 2 * q1}));
    targets.push_back(column({-1.0 + q0 + 2 * q1, (-1 + q0 + 2 * q1) * q2}));

    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(i);
        // Constructed before either child is forked, so both routes start from identical copies of
        // the optimizer and of GiNaC's serial counter.
        optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
        const ex t = targets[i];
        const std::string literal =
            print_check::in_child([&] { return printed_by_substitution(opt, t, "M(*,*)"); });
        const std::string direct = print_check::in_child([&] { return printed(opt, t, "M(*,*)"); });
        // Two empty strings would compare equal, so this makes sure that the comparison below is
        // made on real output.
        EXPECT_FALSE(direct.empty());
        EXPECT_EQ(direct, literal);
    }
}

// the lines still compute the target, after the limit line
TEST(Optimizer, DeepNestingWritesLimitLineAndGoesOn)
{
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    std::string lines;
    // The printed lines go to the helper's own string stream and the limit message to std::cout,
    // so the two are captured separately.
    const std::string out = stdout_of([&] { lines = printed(opt, deep_target(), "x"); });
    EXPECT_NE(out.find("ERROR in subs_recursive: reached max recursion level\n"), std::string::npos);
    print_check::check_temporaries(split_lines(lines));
}

TEST(Optimizer, DebugTrace)
{
    optimizer quiet("HybTemp*", "\\Upsilon_{*}", false), loud("HybTemp*", "\\Upsilon_{*}", true);
    const matrix target = column({GiNaC::sin(q0), q1 * GiNaC::sin(q0), 0});
    const std::string plain = print_check::in_child([&] { return printed(quiet, target, "RHS(*)"); });
    std::string traced;
    // An assignment to traced inside the child does not reach the parent's memory. The child
    // therefore returns the lines and the trace in one string, separated by a form feed, and the
    // parent splits it at the first one.
    const std::string trace = print_check::in_child([&] {
        std::string t = stdout_of([&] { traced = printed(loud, target, "RHS(*)"); });
        return traced + "\f" + t;
    });
    const auto cut = trace.find('\f');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(trace.substr(0, cut), plain); // the trace does not change the lines
    const std::string t = trace.substr(cut + 1);

    const std::vector<std::string> in_order = {
        "\\noindent \\verb@level@ $",
        "\\noindent \\verb@@ $HybTemp",
        "\n\\vspace{10pt} \\verb@recursive substitutions:@\n\n",
        "\n\\vspace{10pt} \\verb@final result:@\n\n",
        "\\noindent \\verb@is_a<matrix>:@ $1$\n\n\\noindent \\verb@is_a<lst>:@ $0$\n\n"
        "\\noindent \\verb@is_a<ex>:@ $0$\n\n\\noindent \\verb@is_a<numeric>:@ $0$\n\n"
        "\\noindent \\verb@is_a<constant>:@ $0$\n\n\\noindent \\verb@is_a<symbol>:@ $0$\n\n"
        "\\noindent \\verb@is_a<relational>:@ $0$\n\n\\noindent \\verb@is_a<exprseq>:@ $0$\n\n"
        "\\noindent \\verb@is_a<expairseq>:@ $0$\n\n\\noindent \\verb@is_a<add>:@ $0$\n\n"
        "\\noindent \\verb@is_a<mul>:@ $0$\n\n\\noindent \\verb@is_a<exvector>:@ $0$\n\n"
        "\\noindent \\verb@is_a<basic>:@ $1$\n\n",
        "\\noindent \\verb@RHS(*)(matrix)=@ $[[",
    };
    // The search for each piece starts after the end of the previous match, which checks the order
    // while allowing other text in between. A missing piece leaves the position unchanged, so the
    // remaining ones are still looked for.
    size_t at = 0;
    for (const auto& piece : in_order) {
        const size_t found = t.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece;
        if (found != std::string::npos)
            at = found + piece.size();
    }
}

// ---- printed code compiled and evaluated ---------------------------------------------------

struct compiled_case {
    // The target supplies the expected values, the name is the symbol looked up in the loaded
    // library, and the lines are shown when a check fails.
    ex target;
    std::string name;
    std::string lines;
};

// Works in two stages: every target is printed and wrapped in a C function of its own, all in one
// source text; that text is then compiled once, and each function is compared with GiNaC's value
// at five random points.
TEST(Optimizer, PrintedCodeComputesTheTarget)
{
    std::mt19937 rng(7);
    const std::vector<ex> syms = {q0, q1, q2, q3};
    std::vector<ex> targets;
    for (int i = 0; i < 25; ++i)
        targets.push_back(sample_targets::random_expression(rng, syms, 4));
    // The eight matrices walk through different sizes: i = 5 passes 3 and 2, i = 7 passes 2 and 3.
    for (int i = 0; i < 8; ++i)
        targets.push_back(sample_targets::random_matrix(rng, syms, 1 + i % 3, 1 + (i / 3) % 3, 3));
    targets.push_back(deep_target());
    targets.push_back(GiNaC::Pi * q0 + GiNaC::abs(q1) + GiNaC::pow(2, q2));

    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    std::ostringstream src;
    // The printed code refers to the constant by its GiNaC name, so the source has to define Pi
    // itself.
    src << "#include <cmath>\n#include <math.h>\nstatic const double Pi = M_PI;\n";
    std::vector<compiled_case> cases;
    for (size_t i = 0; i < targets.size(); ++i) {
        compiled_case c{targets[i], "target_" + std::to_string(i), ""};
        const bool is_matrix = GiNaC::is_a<matrix>(c.target);
        std::string out;
        // Here the redirection only keeps console messages, such as the pass-limit line of the
        // deep target, out of the test output; its result is dropped.
        stdout_of([&] { c.lines = printed(opt, c.target, is_matrix ? "OUT(*,*)" : "x"); });
        const auto lines = split_lines(c.lines);
        {
            SCOPED_TRACE(c.name);
            print_check::check_temporaries(lines);
        }
        // Starting at -1 means that a target without temporaries declares none; a highest number
        // of 3 declares four.
        int highest = -1;
        for (int t : print_check::temps_in(c.lines))
            highest = std::max(highest, t);
        const unsigned cols = is_matrix ? GiNaC::ex_to<matrix>(c.target).cols() : 1;
        // C linkage keeps the function name unmangled, so dlsym can find it by the stored name.
        src << "extern \"C\" double " << c.name << "(const double* x, double* out) {\n"
            << "(void)out;\nconst double q0 = x[0], q1 = x[1], q2 = x[2], q3 = x[3];\n"
            << "(void)q0; (void)q1; (void)q2; (void)q3;\n";
        for (int t = 0; t <= highest; ++t)
            src << "double HybTemp" << t << ";\n";
        // Maps a cell to row-major storage: with 3 columns, OUT(1,2) is out[5]. The macro is
        // undefined after each function because the next may have another column count. Matrix
        // lines only fill cells and need the added return; scalar lines bring their own.
        src << "#define OUT(i, j) out[(i) * " << cols << " + (j)]\n" << c.lines
            << "#undef OUT\n" << (is_matrix ? "return 0;\n" : "") << "}\n";
        cases.push_back(c);
    }

    print_check::scratch_dir dir;
    std::string errors;
    // The temporaries are declared without values, so the uninitialized warning, raised to an
    // error, can reject code that reads one before assigning it.
    void* lib = print_check::compile_and_load(dir.path, src.str(), "-Wall -Werror=uninitialized", errors);
    ASSERT_NE(lib, nullptr) << errors;

    std::uniform_real_distribution<double> coord(-1.5, 1.5);
    for (const compiled_case& c : cases) {
        SCOPED_TRACE(c.name + "\n" + c.lines);
        using fn = double (*)(const double*, double*);
        const fn f = reinterpret_cast<fn>(dlsym(lib, c.name.c_str()));
        ASSERT_NE(f, nullptr);
        for (int point = 0; point < 5; ++point) {
            const double x[4] = {coord(rng), coord(rng), coord(rng), coord(rng)};
            // Pairs the coordinates in the same order as the generated function unpacks them, q0
            // from x[0] up to q3 from x[3].
            const GiNaC::lst at = {q0 == x[0], q1 == x[1], q2 == x[2], q3 == x[3]};
            std::vector<ex> expected;
            if (GiNaC::is_a<matrix>(c.target)) {
                for (size_t k = 0; k < c.target.nops(); ++k)
                    expected.push_back(c.target.op(k).subs(at).evalf());
            } else {
                expected.push_back(c.target.subs(at).evalf());
            }
            // A cell the compiled code never writes stays NaN, and NaN fails every nearness check.
            std::vector<double> out(expected.size(), NAN);
            const double ret = f(x, out.data());
            // A scalar comes back as the return value, so it is moved into the first cell and one
            // loop compares both kinds.
            if (!GiNaC::is_a<matrix>(c.target))
                out[0] = ret;
            for (size_t k = 0; k < expected.size(); ++k) {
                // ex_to does not check the type, so the value must be known to be numeric before
                // it is converted.
                ASSERT_TRUE(GiNaC::is_a<GiNaC::numeric>(expected[k])) << expected[k];
                const double want = GiNaC::ex_to<GiNaC::numeric>(expected[k]).to_double();
                // doubles printed with 17 digits and evaluated in another order: a few ulps
                // of the largest intermediate, bounded here by the value's magnitude
                EXPECT_NEAR(out[k], want, 1e-9 * (1 + std::fabs(want))) << "cell " << k;
            }
        }
    }
    // Unloading invalidates the function pointers, so it comes after the last call.
    dlclose(lib);
}

} // namespace
