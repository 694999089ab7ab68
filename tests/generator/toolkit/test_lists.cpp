// Lists, vectors, matrices and substitution maps.
#include "lists.h"

#include "test_support.h"

using namespace GiNaC;
using test_support::exactly_equal;
using test_support::run_in_child;

namespace {

const symbol a("a"), b("b"), c("c"), d("d"), e("e"), f("f"), g("g"), h("h"), x("x"), y("y"), z("z");

bool same_list(const ex& got, const lst& expected)
{
    if (got.nops() != expected.nops())
        return false;
    for (size_t i = 0; i < got.nops(); ++i)
        if (!got.op(i).is_equal(expected.op(i)))
            return false;
    return true;
}

} // namespace

TEST(Lists, ConcatListsReadsEveryListLikeArgument)
{
    const struct {
        const char* what;
        ex first, second;
        lst expected;
    } rows[] = {
        {"two lists", lst{a, b}, lst{c}, lst{a, b, c}},
        {"matrix row-major", matrix(2, 2, lst{1, 2, 3, 4}), lst{a}, lst{1, 2, 3, 4, a}},
        {"symbol has no operands", x, lst{y}, lst{y}},
        {"relation gives both sides", x == 1, lst{y}, lst{x, 1, y}},
        {"column vector", matrix(2, 1, lst{a, b}), matrix(1, 1, lst{c}), lst{a, b, c}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(same_list(concat_lists(r.first, r.second), r.expected));
    }
}

TEST(Lists, LongConcatListsEqualFlatConcatenation)
{
    const lst all{a, b, c, d, e, f, g, h};
    auto one = [](const symbol& s) { return lst{s}; };
    EXPECT_TRUE(same_list(concat_lists(one(a), one(b), one(c)), lst{a, b, c}));
    EXPECT_TRUE(same_list(concat_lists(one(a), one(b), one(c), one(d)), lst{a, b, c, d}));
    EXPECT_TRUE(
        same_list(concat_lists(one(a), one(b), one(c), one(d), one(e)), lst{a, b, c, d, e}));
    EXPECT_TRUE(same_list(concat_lists(one(a), one(b), one(c), one(d), one(e), one(f)),
                          lst{a, b, c, d, e, f}));
    EXPECT_TRUE(same_list(concat_lists(one(a), one(b), one(c), one(d), one(e), one(f), one(g)),
                          lst{a, b, c, d, e, f, g}));
    EXPECT_TRUE(same_list(
        concat_lists(one(a), one(b), one(c), one(d), one(e), one(f), one(g), one(h)), all));
    // Uneven argument lengths keep the flat order too.
    EXPECT_TRUE(same_list(concat_lists(lst{a, b}, lst{}, lst{c, d, e}, lst{f}, lst{g, h}), all));
}

TEST(Lists, ConcatVectors)
{
    const matrix v3(3, 1, lst{a, b, c});
    const matrix r = concat_vectors(matrix(0, 0), v3);
    ASSERT_EQ(r.rows(), 3u);
    ASSERT_EQ(r.cols(), 1u);
    EXPECT_TRUE(r(2, 0).is_equal(c));
    const matrix r4 = concat_vectors(matrix(2, 1, lst{a, b}), matrix(2, 1, lst{c, d}));
    EXPECT_EQ(r4.rows(), 4u);
    EXPECT_TRUE(same_list(matrix_to_lst(r4), lst{a, b, c, d}));
    EXPECT_TRUE(same_list(matrix_to_lst(concat_vectors(lst{a}, lst{b}, lst{c})), lst{a, b, c}));
    EXPECT_TRUE(
        same_list(matrix_to_lst(concat_vectors(lst{a}, lst{b}, lst{c}, lst{d})), lst{a, b, c, d}));
}

TEST(Lists, Conversions)
{
    EXPECT_TRUE(same_list(matrix_to_lst(matrix(2, 2, lst{1, 2, 3, 4})), lst{1, 2, 3, 4}));
    EXPECT_TRUE(same_list(vector_to_list(matrix(3, 1, lst{a, b, c})), lst{a, b, c}));
    EXPECT_TRUE(same_list(lhs_list(lst{x == 1, y == 2}), lst{x, y}));
    EXPECT_TRUE(same_list(rhs_list(lst{x == 1, y == 2}), lst{1, 2}));
}

TEST(Lists, VectorToListRefusesSeveralColumns)
{
    const auto r = run_in_child([] { vector_to_list(matrix(1, 3, lst{a, b, c})); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: vector_to_lst: object not a vector, cols>1\n");
    EXPECT_EQ(r.err, "");
}

TEST(Lists, Matsimp)
{
    const matrix A(3, 3, lst{1, 2, 0, 0, a, 1, b, 0, 1});
    const matrix v(3, 1, lst{x, y, z});
    const matrix w(3, 1, lst{1, 2, 3});
    const matrix r = matsimp(A * v + w);
    ASSERT_EQ(r.rows(), 3u);
    EXPECT_TRUE(exactly_equal(r(0, 0), x + 2 * y + 1));
    EXPECT_TRUE(exactly_equal(r(1, 0), a * y + z + 2));
    EXPECT_TRUE(exactly_equal(r(2, 0), b * x + z + 3));
    // The transpose of a product.
    const matrix t = matsimp(v.transpose() * A.transpose());
    EXPECT_EQ(t.rows(), 1u);
    EXPECT_TRUE(exactly_equal(t(0, 1), a * y + z));
}

TEST(Lists, BlockMatrix)
{
    const matrix A(2, 2, lst{1, 2, 3, 4});
    const matrix B(3, 3, lst{5, 6, 7, 8, 9, 10, 11, 12, 13});
    const matrix M = blockmatrix_to_matrix(2, 2, lst{A, matrix(2, 3), matrix(3, 2), B});
    ASSERT_EQ(M.rows(), 5u);
    ASSERT_EQ(M.cols(), 5u);
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned j = 0; j < 5; ++j) {
            ex expected = 0;
            if (i < 2 && j < 2)
                expected = A(i, j);
            if (i >= 2 && j >= 2)
                expected = B(i - 2, j - 2);
            EXPECT_TRUE(M(i, j).is_equal(expected)) << i << "," << j;
        }
    // One block, given as an unevaluated product: evaluated.
    const matrix one = blockmatrix_to_matrix(1, 1, lst{A * A});
    EXPECT_TRUE(one(0, 0).is_equal(7));
    EXPECT_TRUE(one(1, 1).is_equal(22));
    // Growing an empty matrix by a block: blocks without rows or columns contribute nothing.
    const matrix grown =
        blockmatrix_to_matrix(2, 2, lst{matrix(0, 0), matrix(0, 3), matrix(3, 0), B});
    EXPECT_EQ(grown.rows(), 3u);
    EXPECT_EQ(grown.cols(), 3u);
    EXPECT_TRUE(grown(2, 1).is_equal(12));
    // Stacking column blocks: a 2 x 3 and a 1 x 3 block.
    const matrix st = blockmatrix_to_matrix(2, 1, lst{matrix(2, 3), matrix(1, 3, lst{a, b, c})});
    EXPECT_EQ(st.rows(), 3u);
    EXPECT_TRUE(st(2, 2).is_equal(c));
}

TEST(Lists, BlockMatrixRefusesBlocksThatDoNotFit)
{
    // The second block row is taller in its second column than its first block says.
    const auto r = run_in_child([] {
        blockmatrix_to_matrix(2, 2, lst{matrix(1, 1), matrix(1, 1), matrix(1, 1), matrix(2, 2)});
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "blockmatrix_to_matrix: block does not fit the block layout\n");
}

TEST(Lists, MapBuildersAndWhichOccurrenceWins)
{
    // First occurrence wins in lst_to_exmap, the last in generate_exmap.
    EXPECT_TRUE(lst_to_exmap(lst{x == 1, x == 2}, false)[x].is_equal(1));
    EXPECT_TRUE(generate_exmap(lst{x == 1, x == 2}, false)[x].is_equal(2));
    EXPECT_TRUE(generate_exmap(lst{x, x}, lst{1, 2})[x].is_equal(2));
    EXPECT_TRUE(lst_to_exmap(lst{x == 1, y == 1}, true)[1].is_equal(x));
    EXPECT_TRUE(generate_exmap(lst{x == 1, y == 1}, true)[1].is_equal(y));
    EXPECT_TRUE(generate_exmap_inverse(lst{x == 1, y == 1})[1].is_equal(y));
    EXPECT_TRUE(lst_to_exmap(lst{}, false).empty());

    exmap m = generate_exmap(lst{x, y}, lst{1, 2, 3});
    EXPECT_EQ(m.size(), 2u);
    EXPECT_TRUE(m[x].is_equal(1));
    EXPECT_TRUE(m[y].is_equal(2));
}

TEST(Lists, NamePatternMapMakesFreshSymbols)
{
    exmap m = generate_exmap(lst{x, y}, "Var(*)", "v_{*}");
    ASSERT_EQ(m.size(), 2u);
    std::ostringstream os;
    os << m[y];
    EXPECT_EQ(os.str(), "Var(1)");
    EXPECT_TRUE(is_a<symbol>(m[x]));
}

TEST(Lists, ExmapRoundTrips)
{
    exmap m;
    m[x] = 1;
    m[y] = 2;
    const lst rels = exmap_to_lst(m);
    ASSERT_EQ(rels.nops(), 2u);
    exmap back = generate_exmap(rels, false);
    EXPECT_TRUE(back[x].is_equal(1));
    EXPECT_TRUE(back[y].is_equal(2));
    exmap inv = invert_exmap(m);
    EXPECT_EQ(inv.size(), 2u);
    EXPECT_TRUE(inv[1].is_equal(x));
    EXPECT_TRUE(inv[2].is_equal(y));
    EXPECT_EQ(exmap_to_lst(exmap()).nops(), 0u);
}

TEST(Lists, Position)
{
    EXPECT_EQ(position(y, lst{x, y, y}), 1);
    EXPECT_EQ(position(z, lst{x, y}), -1);
    EXPECT_EQ(position(2 * x, lst{x + x}), 0);
    EXPECT_EQ(position(q1_t, matrix(2, 1, lst{q0_t, q1_t})), 1);
    EXPECT_EQ(position(x, lst{}), -1);
}

TEST(Lists, ErrorLines)
{
    const struct {
        const char* what;
        std::function<void()> call;
        const char* line;
    } rows[] = {
        {"relations, empty", [] { generate_exmap(lst{}, false); },
         "generate_exmap: require non-empty structure\n"},
        {"inverse, empty", [] { generate_exmap_inverse(lst{}); },
         "generate_exmap: require non-empty structure\n"},
        {"invert_exmap, empty", [] { invert_exmap(exmap()); },
         "generate_exmap: require non-empty structure\n"},
        {"no keys", [] { generate_exmap(lst{}, lst{1}); },
         "generate_exmap: require non-empty structures\n"},
        {"no values", [] { generate_exmap(lst{x}, lst{}); },
         "generate_exmap: require non-empty structures\n"},
        {"name pattern, no keys", [] { generate_exmap(lst{}, "v*", "v*"); },
         "generate_exmap: require non-empty structures\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto res = run_in_child(r.call);
        EXPECT_TRUE(res.exited);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, r.line);
        EXPECT_EQ(res.out, "");
    }
}
