// Indexed names and generated symbols.
#include "names.h"

#include <sstream>

#include "test_support.h"

using namespace GiNaC;

using test_support::printed;

namespace {

} // namespace

// Each test feeds patterns with a * marker to the name generators and checks the text, symbols or
// parsed expressions that come back. Names are compared as strings, symbols with is_equal, because
// two GiNaC symbols can print alike and still be different.
TEST(Names, InsertIntIn)
{
    // Only the first marker is replaced, so MAT(*,*) with 4 gives MAT(4,*). A minus sign goes in
    // with the digits: q* with -1 gives q-1.
    const struct {
        const char* pattern;
        int n;
        const char* expected;
    } rows[] = {
        {"q*_t", 3, "q3_t"},
        {"HybTemp*", 12, "HybTemp12"},
        {"\\Upsilon_{*}", 12, "\\Upsilon_{12}"},
        {"q*", -1, "q-1"},
        {"MAT(*,*)", 4, "MAT(4,*)"},
        {"*", 0, "0"},
        {"x*", 1234567, "x1234567"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pattern);
        EXPECT_EQ(insert_int_in(r.pattern, r.n, '*'), r.expected);
    }
}

TEST(Names, InsertTwoInts)
{
    EXPECT_EQ(insert_2ints_in("MAT(*,*)", 0, 1, '*'), "MAT(0,1)");
    // With a single marker the first number takes it and the second is dropped.
    EXPECT_EQ(insert_2ints_in("RHS(*)", 2, 5, '*'), "RHS(2)");
    EXPECT_EQ(insert_2ints_in("result(*,*)", 10, 11, '*'), "result(10,11)");
}

TEST(Names, SymbolListNamesAndFreshness)
{
    const lst a = generate_symbol_list(3, "Variables(*)", "\\eta_{*}", 6);
    const lst b = generate_symbol_list(3, "Variables(*)", "\\eta_{*}", 6);
    ASSERT_EQ(a.nops(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(printed(a.op(i), false), "Variables(" + std::to_string(6 + i) + ")");
        EXPECT_EQ(printed(a.op(i), true), "\\eta_{" + std::to_string(6 + i) + "}");
        EXPECT_EQ(printed(b.op(i), false), printed(a.op(i), false));
        // The same arguments make new symbols on each call, so equal names do not mean equal
        // symbols.
        EXPECT_FALSE(a.op(i).is_equal(b.op(i)));
    }
    const matrix v = generate_symbol_vector(2, "x*", "x_{*}", 0);
    EXPECT_EQ(v.rows(), 2u);
    EXPECT_EQ(v.cols(), 1u);
    EXPECT_EQ(printed(v(1, 0), false), "x1");
}

TEST(Names, EmptyGenerators)
{
    EXPECT_EQ(generate_symbol_list(0, "x*", "x*", 0).nops(), 0u);
    const matrix v = generate_symbol_vector(0, "x*", "x*", 0);
    // An empty vector still has its one column: the shape is 0 x 1.
    EXPECT_EQ(v.rows(), 0u);
    EXPECT_EQ(v.cols(), 1u);
}

TEST(Names, ParsedVectorsAreTheGlobals)
{
    // The parser resolves names through this list, so it has to hold the global symbols themselves
    // for the is_equal checks to pass.
    lst table;
    for (unsigned i = 0; i < toolkit_symbol_count; ++i)
        for (unsigned k = 0; k < 4; ++k)
            table.append(*toolkit_coordinate_family[i][k]);
    const matrix v = generate_ex_vector(2, "q*_t", table);
    ASSERT_EQ(v.rows(), 2u);
    EXPECT_TRUE(v(0, 0).is_equal(q0_t));
    EXPECT_TRUE(v(1, 0).is_equal(q1_t));
    const matrix w = generate_ex_vector(3, "delta_q*_t", table);
    EXPECT_TRUE(w(2, 0).is_equal(delta_q2_t));
}

TEST(Names, ParsedListOfImplicitFunctions)
{
    const lst f =
        generate_ex_list(2, "implicit_diff_function*(implicit_diff_var)", implicit_diff_var_list);
    ASSERT_EQ(f.nops(), 2u);
    EXPECT_TRUE(f.op(0).is_equal(implicit_diff_function0(implicit_diff_var)));
    EXPECT_TRUE(f.op(1).is_equal(implicit_diff_function1(implicit_diff_var)));
}
