// tolbin2's thirteen compiled-in parameter sets and the selection mechanism they use: the
// sets against the model's description (set 10 in full, the others by their differences
// from it, value and kind), the initial values chosen for sets 1 to 9 against the stance
// constraints of their own geometry, and the values as they reach the algebra library.

#include "parameter_sets.h"
#include "tolbin2_expected.h"
#include "tolbin2_sets.h"

#include "hopper_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using parameter_sets::value;
using std::string;
using std::vector;

// A value as the description writes it: an exact integer or a floating-point number.
struct V {
    // The kind is compared as well as the number, so I(0) and D(0.0) are two different
    // expectations.
    bool exact;
    double v;
};
// Every int of the usual 32 bits fits a double without rounding, so holding exact integers in the
// double member loses nothing.
V I(int v) { return {true, double(v)}; }
V D(double v) { return {false, v}; }

// Checks kind and number separately and without stopping the test, so one run can report both
// mismatches for a value and still go on to the next one.
void expect_value(const value& got, const V& want, const string& what)
{
    EXPECT_EQ(got.exact(), want.exact) << what << (want.exact ? " must be an exact integer"
                                                              : " must be a floating-point number");
    // Equality without a tolerance: a literal such as 5.400000000000004 has to round to the very
    // double the set declares, so its digits must not be shortened.
    EXPECT_EQ(got.as_double(), want.v) << what;
}

TEST(Tolbin2Sets, TheSelectorNamesExactlyTheSetsZeroToTwelve)
{
    // The range runs two past each end, so -2, -1, 13 and 14 have to be refused while 0 to 12 are
    // accepted.
    for (int k = -2; k <= 14; ++k)
        EXPECT_EQ(parameter_sets::names_set(tolbin2::sets, k), k >= 0 && k <= 12) << k;
    // Position and number must agree because the tests below index the array directly: sets[k] is
    // taken to be set k.
    for (int k = 0; k <= 12; ++k)
        EXPECT_EQ(tolbin2::sets[k].number, k);
    // the program's selection, evaluated at compile time
    static_assert(&parameter_sets::selected<tolbin2::sets, 10>() == &tolbin2::sets[10]);
    // A wrong selection stops the build here instead of failing when the tests run.
    static_assert(parameter_sets::selected<tolbin2::sets, 10>().number == 10);
}

TEST(Tolbin2Sets, ANumberCarriedTwiceNamesNoSet)
{
    // The two entries numbered 4 are not adjacent: 5 stands between them, so the duplicate has to
    // be found across the whole array.
    static constexpr parameter_sets::parameter_set<1, 1> twice[] = {
        {4, {{1}}, {{0.0}}}, {5, {{2}}, {{0.0}}}, {4, {{3}}, {{0.0}}}};
    EXPECT_FALSE(parameter_sets::names_set(twice, 4));
    EXPECT_TRUE(parameter_sets::names_set(twice, 5));
    // A number carried by no entry gives the same answer as one carried twice; only exactly one
    // match names a set.
    EXPECT_FALSE(parameter_sets::names_set(twice, 0));
}

TEST(Tolbin2Sets, SetTenIsTheSelectedSetAsDeclared)
{
    const auto& s = tolbin2::sets[10];
    // Pairs are formed by position, so the expected table must list its entries in the order of
    // the set's own array. The loop covers as many parameters as the table holds.
    for (size_t j = 0; j < tolbin2_expected::set10_parameters.size(); ++j) {
        const tolbin2_expected::Entry& e = tolbin2_expected::set10_parameters[j];
        expect_value(s.parameters[j], {e.exact, e.value}, e.name);
    }
    for (size_t i = 0; i < tolbin2_expected::set10_initial_values.size(); ++i) {
        const tolbin2_expected::Entry& e = tolbin2_expected::set10_initial_values[i];
        expect_value(s.initial_values[i], {e.exact, e.value}, e.name);
    }
}

// The other sets by the parameters in which they differ from set 10.
TEST(Tolbin2Sets, OtherSetsDifferFromSetTenOnlyWhereListed)
{
    // The complete list of differences for set 5, which is also the starting point for sets 6, 7
    // and 8. A change here alters the expectations of all four sets.
    const std::map<string, V> set5 = {
        {"m0", I(1)}, {"i0", D(0.21)}, {"m1", D(0.185)}, {"i1", D(0.0103)}, {"r0x", D(-0.068)},
        {"r0z", D(0.23)}, {"r1x", I(0)}, {"r1z", D(0.335)}, {"l1", I(1)}, {"rfoot", D(0.23)},
        {"alpha", I(0)}, {"g", I(1)}, {"EI", D(0.155)}, {"LSpring", D(0.25)}, {"ODMult", I(1)},
        {"SD", D(5.400000000000004)}, {"ISFNumer", D(-5.014637755325593)},
        {"ISFDenom", D(2.424614614958334)}, {"CtrlGain", I(10)}};
    // Works on a copy of set5, in which a change replaces an entry or adds one. For set 8, rfoot
    // goes from D(0.23) to I(0), and ISFFlag, absent from set5, is added.
    auto as_set5 = [&set5](std::map<string, V> changes) {
        std::map<string, V> d = set5;
        for (const auto& [n, v] : changes)
            d[n] = v;
        return d;
    };
    // A parameter left out is expected to equal that of set 10 in value and kind, so the empty map
    // of set 9 demands all of set 10's parameters. Keys must be spelled as in set10_parameters,
    // since the lookup goes by those names. Set 10 has no entry, being the base.
    const std::map<int, std::map<string, V>> differences = {
        {0, {{"m0", D(41.8)}, {"i0", I(9)}, {"m1", D(1.4)}, {"i1", D(0.0262)}, {"r0x", D(-0.019)},
             {"r0z", D(0.01)}, {"r1x", I(0)}, {"r1z", D(0.08)}, {"l1", D(0.195)}, {"rfoot", D(0.0)},
             {"alpha", D(0.1)}, {"g", D(0.098)}, {"gamma", D(0.045)}, {"EI", D(0.088)},
             {"LSpring", D(0.053)}, {"ODMult", I(1)}}},
        {1, {{"i0", D(5.662353840491492)}, {"m1", D(0.033492822966507)}, {"i1", D(0.016483741180097)},
             {"r0x", D(-0.097435897435897)}, {"r0z", D(0.051282051282051)}, {"r1z", D(0.41025641025641)},
             {"rfoot", D(0.0)}, {"alpha", D(0.1)}, {"gamma", D(0.045)}, {"EI", D(0.56495140358645)},
             {"LSpring", D(0.27179487179487)}, {"ODMult", I(1)}}},
        {2, {{"i0", D(0.21)}, {"m1", D(0.185)}, {"i1", D(0.0103)}, {"r0x", D(-0.068)}, {"r0z", D(0.23)},
             {"r1z", D(0.335)}, {"rfoot", D(0.0)}, {"alpha", D(0.1)}, {"EI", D(0.305)},
             {"LSpring", D(0.25)}, {"ODMult", I(1)}}},
        {3, {{"i0", D(0.5359)}, {"i1", D(0.00403)}, {"r0x", D(-0.097435897435897)},
             {"r0z", D(0.051282051282051)}, {"rfoot", D(0.0)}, {"alpha", D(0.1)},
             {"EI", D(1.1299028071729)}, {"LSpring", D(0.27179487179487)}, {"ODMult", I(1)}}},
        {4, {{"i0", D(0.21)}, {"m1", D(0.185)}, {"i1", D(0.0103)}, {"r0x", D(-0.068)}, {"r0z", D(0.23)},
             {"r1z", D(0.335)}, {"rfoot", D(0.0)}, {"EI", D(0.155)}, {"LSpring", D(0.25)},
             {"ODMult", I(1)}, {"SD", D(7.0)}}},
        {5, set5},
        {6, as_set5({{"rfoot", D(0.3000000000000001)}, {"SD", D(9.999999999999993)},
                     {"ISFNumer", D(-2.489981954401472)}, {"ISFDenom", D(3.147153926371328)}})},
        {7, as_set5({{"rfoot", I(0)}, {"EI", D(0.3102)}, {"SD", D(7.299999999999999)},
                     {"ISFNumer", D(-2.811554563734951)}, {"ISFDenom", D(2.650169031615853)}})},
        {8, as_set5({{"rfoot", I(0)}, {"EI", D(0.1551)}, {"SD", D(7.299999999999999)},
                     {"ISFFlag", I(1)}, {"ISFNumer", D(-0.4839631693442196)},
                     {"ISFDenom", D(1.707858757780747)}})},
        {9, {}},
        {11, {{"SD", D(0.0)}}},
        {12, {{"m0", D(0.0242)}, {"i0", D(0.0048)}, {"m1", D(1.0)}, {"i1", D(0.5257)}, {"r0x", D(0.0)},
              {"r0z", D(0.3875)}, {"r1x", D(-0.0935)}, {"r1z", D(0.0492)}, {"SD", D(0.0)}}}};
    for (const auto& [k, diff] : differences) {
        for (size_t j = 0; j < tolbin2_expected::set10_parameters.size(); ++j) {
            const tolbin2_expected::Entry& base = tolbin2_expected::set10_parameters[j];
            const auto it = diff.find(base.name);
            // For set 11 only SD is found, giving a floating-point 0.0; m0 and the rest fall back
            // to the entry of set 10.
            const V want = it == diff.end() ? V{base.exact, base.value} : it->second;
            expect_value(tolbin2::sets[k].parameters[j], want, "set " + std::to_string(k) + " " + base.name);
        }
    }
}

TEST(Tolbin2Sets, InitialValuesOfTheDescribedSets)
{
    // Twelve values, six positions followed by their six speeds. The speeds are exact zeros here,
    // unlike the floating-point ones required of sets 1 to 10.
    const vector<V> set0 = {D(-2.971519697592847e-13), D(0.5438236664954113), D(0.181),
                            D(-0.1499999999922758),    D(0.5367787170926834), D(0.1137086739627776),
                            I(0), I(0), I(0), I(0), I(0), I(0)};
    const vector<V> high = {I(0), I(0), D(10.3383), I(0), I(0), I(10), I(0), I(0), I(0), I(0), I(0), I(0)};
    // Sets 11 and 12 share one starting state although their parameters differ.
    const std::map<int, vector<V>> listed = {{0, set0}, {11, high}, {12, high}};
    for (const auto& [k, want] : listed)
        for (size_t i = 0; i < want.size(); ++i)
            expect_value(tolbin2::sets[k].initial_values[i], want[i],
                         "set " + std::to_string(k) + " " + tolbin2_expected::set10_initial_values[i].name);
}

// Sets 1 to 9: at rest in stance, upright at x = 0, the spring unloaded; every stance
// constraint holds in the set's own geometry (hand formulas of the shared geometry).
TEST(Tolbin2Sets, ChosenInitialValuesRestOnTheStanceConstraints)
{
    // Set 10 is included for the kind check only; the geometric checks below stop at set 9.
    for (int k = 1; k <= 10; ++k)
        for (const value& v : tolbin2::sets[k].initial_values)
            EXPECT_FALSE(v.exact()) << "set " << k << ": sets 1 to 10 give floating-point values";
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE("set " + std::to_string(k));
        const auto& s = tolbin2::sets[k];
        // tolbin2's first 17 parameters (m0 .. SD) have the indices of the 29-parameter versions
        hopper_hand::Model model{hopper_hand::layout29(), {}};
        // Sized for the whole layout and zeroed first, so the entries after SD, which the copy
        // below does not reach, are defined and contribute zero.
        model.p.assign(model.L.count, 0.0);
        for (int j = 0; j <= tolbin2_expected::SD; ++j)
            model.p[j] = s.parameters[j].as_double();
        vector<double> q, v;
        // Splits the state: entry i is a position and entry 6 + i its speed, so q[2] pairs with
        // v[2] from entry 8.
        for (int i = 0; i < 6; ++i) {
            q.push_back(s.initial_values[i].real());
            v.push_back(s.initial_values[6 + i].real());
            EXPECT_EQ(v.back(), 0.0);
        }
        EXPECT_EQ(q[0], 0.0);
        EXPECT_EQ(q[1], 0.0);
        // The position constraints combine several rounded parameters, so they get a tolerance of
        // 1e-15 instead of exact equality.
        EXPECT_NEAR(model.footz(q), 0.0, 1e-15);
        EXPECT_NEAR(model.slot(q), 0.0, 1e-15);
        // This one also takes the speeds, and since they are all exactly zero the result is
        // expected to be exactly zero too.
        EXPECT_EQ(model.footx(q, v), 0.0);
        EXPECT_NEAR(model.X0(q), 0.0, 1e-15);
        EXPECT_NEAR(model.X1(q), 0.0, 1e-15);
    }
}

// The values reach the algebra library in their kind: an exact integer from the int, a
// floating-point number from the double, paired with the symbols in order.
TEST(Tolbin2Sets, RelationsKeepTheKindOfEveryValue)
{
    const GiNaC::symbol a("a"), b("b"), c("c");
    // The call below starts at index 1, so 7 must be skipped and a, b, c receive 0.0, 0 and -2.5.
    // If the offset were ignored, a would get 7 and the checks would fail.
    const std::array<value, 4> values = {value(7), value(0.0), value(0), value(-2.5)};
    const GiNaC::lst rels = parameter_sets::relations(GiNaC::lst{a, b, c}, values, 1);
    ASSERT_EQ(rels.nops(), 3u);
    const GiNaC::ex lhs[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(rels.op(k).lhs().is_equal(lhs[k])) << k;
    // ex_to does not convert, it only casts, so each right-hand side must already be a numeric.
    auto num = [&rels](int k) { return GiNaC::ex_to<GiNaC::numeric>(rels.op(k).rhs()); };
    // Both zeros pass is_zero, so rationality is what tells them apart: a floating-point number is
    // never rational in GiNaC, an integer is.
    EXPECT_FALSE(num(0).is_rational()); // 0.0: a floating-point zero
    EXPECT_TRUE(num(0).is_zero());
    EXPECT_TRUE(num(1).is_integer()); // 0: an exact zero
    EXPECT_TRUE(num(1).is_zero());
    EXPECT_FALSE(num(2).is_rational());
    EXPECT_EQ(num(2).to_double(), -2.5);
    // The 7 was skipped in the relations, so a nonzero integer is checked through to_ex directly.
    EXPECT_TRUE(GiNaC::ex_to<GiNaC::numeric>(value(7).to_ex()).is_integer());
    EXPECT_EQ(GiNaC::ex_to<GiNaC::numeric>(value(7).to_ex()).to_int(), 7);
    // both print differently in the generator's print mode
    std::ostringstream exact, real;
    // The print mode is a setting of the stream, so it has to be inserted before the expression.
    // Only the difference between the two texts is asserted, not their wording.
    exact << GiNaC::csrc_double << value(0).to_ex();
    real << GiNaC::csrc_double << value(0.0).to_ex();
    EXPECT_NE(exact.str(), real.str());
}

// The DeathTest ending makes GoogleTest run this suite before the others. Each statement runs in a
// child process, whose exit code and stderr are checked.
TEST(Tolbin2SetsDeathTest, MoreSymbolsThanValuesEndTheProgram)
{
    const std::array<value, 2> values = {value(1), value(2.0)};
    const GiNaC::symbol a("a"), b("b");
    // Two values less the one skipped leave a single value for two symbols.
    EXPECT_EXIT(parameter_sets::relations(GiNaC::lst{a, b}, values, 1), ::testing::ExitedWithCode(1),
                "parameter_sets::relations: 2 symbols for 1 values");
    // A start beyond the end (3 of 2 values) must be reported as 0 values left, not as a negative
    // or wrapped-around count.
    EXPECT_EXIT(parameter_sets::relations(GiNaC::lst{a}, values, 3), ::testing::ExitedWithCode(1),
                "1 symbols for 0 values");
}

} // namespace
