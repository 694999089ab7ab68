// Global symbol table: names, distinctness, parsing by name, the implicit functions.
#include "symbols.h"

#include <set>
#include <sstream>

#include "test_support.h"

using namespace GiNaC;

using test_support::printed;

namespace {

// GiNaC orders symbols by their serial numbers, handed out at construction; the protected
// member is reached through a pointer to member of a derived class.
struct serial_of : symbol {
    static unsigned get(const symbol& s) { return s.*(&serial_of::serial); }
};

} // namespace

TEST(Symbols, FamiliesPrintByNameAndTexName)
{
    for (unsigned i = 0; i < toolkit_symbol_count; ++i) {
        SCOPED_TRACE(i);
        const std::string n = std::to_string(i);
        const struct {
            const symbol* s;
            std::string name, tex;
        } rows[] = {
            {toolkit_coordinate_family[i][0], "q" + n, "q_{" + n + "}"},
            {toolkit_coordinate_family[i][1], "q" + n + "_t", "\\dot{q}_{" + n + "}"},
            {toolkit_coordinate_family[i][2], "q" + n + "_tt", "\\ddot{q}_{" + n + "}"},
            {toolkit_coordinate_family[i][3], "delta_q" + n + "_t", "\\delta\\dot{q}_{" + n + "}"},
        };
        for (const auto& r : rows) {
            EXPECT_EQ(printed(*r.s, false), r.name);
            EXPECT_EQ(printed(*r.s, true), r.tex);
        }
    }
    // A few by their global names.
    EXPECT_EQ(printed(q3_t, true), "\\dot{q}_{3}");
    EXPECT_EQ(printed(q17, true), "q_{17}");
    EXPECT_EQ(printed(q32_tt, true), "\\ddot{q}_{32}");
    EXPECT_EQ(printed(delta_q5_t, true), "\\delta\\dot{q}_{5}");
    EXPECT_EQ(printed(implicit_diff_var, false), "implicit_diff_var");
    EXPECT_EQ(printed(implicit_diff_var, true), "idvar");
}

TEST(Symbols, AllDistinct)
{
    std::set<ex, ex_is_less> seen;
    for (unsigned i = 0; i < toolkit_symbol_count; ++i)
        for (unsigned k = 0; k < 4; ++k)
            seen.insert(*toolkit_coordinate_family[i][k]);
    seen.insert(implicit_diff_var);
    EXPECT_EQ(seen.size(), 4u * 33u + 1u);
}

TEST(Symbols, ParsingAgainstTableYieldsTheGlobal)
{
    lst table{q0, q3_t, q3_tt};
    const ex parsed("q3_t", table);
    EXPECT_TRUE(parsed.is_equal(q3_t));
    const symbol other("q3_t");
    EXPECT_FALSE(parsed.is_equal(other));
}

TEST(Symbols, ImplicitFunctionsParseByNameAndStayFormal)
{
    const ex f("implicit_diff_function5(implicit_diff_var)", implicit_diff_var_list);
    EXPECT_TRUE(f.is_equal(implicit_diff_function5(implicit_diff_var)));
    const ex d = f.diff(implicit_diff_var);
    EXPECT_TRUE(is_a<fderivative>(d));
    EXPECT_TRUE(d.has(implicit_diff_var));
    const ex last("implicit_diff_function32(implicit_diff_var)", implicit_diff_var_list);
    EXPECT_TRUE(last.is_equal(implicit_diff_function32(implicit_diff_var)));
}

TEST(Symbols, NoFunctionBeyondIndex32)
{
    // The table ends at 32: the parser does not know a 34th function.
    bool threw = false;
    try {
        const ex f("implicit_diff_function33(implicit_diff_var)", implicit_diff_var_list);
    } catch (const std::exception&) {
        threw = true;
    }
    EXPECT_TRUE(threw);
}

TEST(Symbols, CreationOrderFixesTheSerials)
{
    // The canonical term order of every printed expression follows the symbols' serials, so
    // the table is made in one fixed order: implicit_diff_var, then the coordinates, the
    // velocities, the accelerations and the velocity variations, each family in index order.
    std::vector<unsigned> serials{serial_of::get(implicit_diff_var)};
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned i = 0; i < toolkit_symbol_count; ++i)
            serials.push_back(serial_of::get(*toolkit_coordinate_family[i][k]));
    ASSERT_EQ(serials.size(), 133u);
    for (size_t j = 1; j < serials.size(); ++j)
        EXPECT_LT(serials[j - 1], serials[j]) << "position " << j;

    // The implicit functions are registered in index order.
    const unsigned functions[] = {
        implicit_diff_function0_SERIAL::serial,  implicit_diff_function1_SERIAL::serial,
        implicit_diff_function2_SERIAL::serial,  implicit_diff_function15_SERIAL::serial,
        implicit_diff_function16_SERIAL::serial, implicit_diff_function31_SERIAL::serial,
        implicit_diff_function32_SERIAL::serial};
    for (size_t j = 1; j < sizeof functions / sizeof functions[0]; ++j)
        EXPECT_LT(functions[j - 1], functions[j]);
    EXPECT_EQ(implicit_diff_function32_SERIAL::serial - implicit_diff_function0_SERIAL::serial,
              32u);
}
