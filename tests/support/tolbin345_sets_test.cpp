// The compiled-in parameter sets of tolbin3 (tolbin3_sets.h) and of tolbin4 and tolbin5
// (tolbin45_sets.h): every value of every set against the model's description, in value and
// kind; the selectors the programs are built with and the numbers that name no set; what the
// description says of how the sets differ; and the initial values against the stance
// constraints of their own geometry (hand formulas of the shared geometry).

#include "parameter_sets.h"
#include "tolbin3_sets.h"
#include "tolbin45_sets.h"

#include "hopper_model.h"
#include "described_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using parameter_sets::value;
using std::string;
using std::vector;

using set_type = parameter_sets::parameter_set<25, 12>;
static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<decltype(tolbin3::sets)>>, set_type> &&
              std::is_same_v<std::remove_cv_t<std::remove_extent_t<decltype(tolbin45::sets)>>, set_type>);

// index of a parameter in both versions' lists (the last two differ in name only)
enum : int { m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LSpring, ODMult, SD,
             ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, PerN, ctrl_a, ctrl_b };

struct Family {
    string name;
    const set_type* sets;
    size_t count;
    const vector<described_sets::described_set>* described;
    int selector;             // the one the program is built with
    vector<int> numbers;      // the numbers that name a set
};

vector<Family> families()
{
    // tolbin3's sets in its folder, the sets tolbin4 and tolbin5 share in tolbin4's
#if MODEL_NUMBER == 3
    return {{"tolbin3", tolbin3::sets, std::size(tolbin3::sets), &described_sets::tolbin3_sets(), 7, {0, 1, 2, 3, 4, 5, 6, 7, 20, 21}}};
#else
    return {{"tolbin45", tolbin45::sets, std::size(tolbin45::sets), &described_sets::tolbin45_sets(), 3, {0, 1, 2, 3, 4}}};
#endif
}

void PrintTo(const Family& f, std::ostream* os)
{
    *os << f.name;
}

const set_type& set_of(const Family& f, int number)
{
    for (size_t k = 0; k < f.count; ++k)
        if (f.sets[k].number == number)
            return f.sets[k];
    throw std::logic_error(f.name + ": no set " + std::to_string(number));
}

// value j of a set: the parameters, then the initial values
const value& at(const set_type& s, size_t j)
{
    return j < 25 ? s.parameters[j] : s.initial_values[j - 25];
}

class Tolbin345Sets : public ::testing::TestWithParam<Family> {};

// Every value as the description writes it: without a decimal point an exact integer, with
// one a double of exactly that decimal.
TEST_P(Tolbin345Sets, EverySetHoldsTheDescribedValuesInTheirKinds)
{
    const Family& f = GetParam();
    ASSERT_EQ(f.count, f.described->size());
    for (size_t k = 0; k < f.count; ++k) {
        const auto& d = (*f.described)[k];
        const set_type& s = f.sets[k];
        SCOPED_TRACE("set " + std::to_string(d.number));
        EXPECT_EQ(s.number, d.number); // in the described order
        ASSERT_EQ(d.values.size(), 37u);
        for (size_t j = 0; j < 37; ++j) {
            const bool exact = d.values[j].find('.') == string::npos;
            EXPECT_EQ(at(s, j).exact(), exact) << "value " << j << " " << d.values[j];
            EXPECT_EQ(at(s, j).as_double(), std::stod(d.values[j])) << "value " << j;
        }
    }
}

// The selection function names the sets of the family and nothing else; the programs'
// selectors are checked when they are compiled.
TEST_P(Tolbin345Sets, TheSelectorNamesExactlyTheNumberedSets)
{
    const Family& f = GetParam();
    const std::set<int> numbers(f.numbers.begin(), f.numbers.end());
    for (int k = -3; k <= 25; ++k)
        EXPECT_EQ(parameter_sets::names_set(vector<set_type>(f.sets, f.sets + f.count), k), numbers.count(k) == 1) << k;
    EXPECT_TRUE(numbers.count(f.selector));
}

#if MODEL_NUMBER == 3
TEST(Tolbin345Sets, ProgramsSelectTheirSetsAtCompileTime)
{
    static_assert(&parameter_sets::selected<tolbin3::sets, 7>() == &tolbin3::sets[7]);
    static_assert(parameter_sets::selected<tolbin3::sets, 20>().number == 20);
    static_assert(&parameter_sets::selected<tolbin45::sets, 3>() == &tolbin45::sets[3]);
    for (int k : {8, 12, 19, 22, -1})
        EXPECT_FALSE(parameter_sets::names_set(tolbin3::sets, k)) << k;
    for (int k : {5, -1, 7})
        EXPECT_FALSE(parameter_sets::names_set(tolbin45::sets, k)) << k;
}
#endif

// What the description says of every set: gamma the double 0.079, ISF and CtrlFlag exact
// zeros; sets 0 and 1 (the first geometry) with exact integers for m0, l1, g, ODMult, PerN,
// r1x, rfoot and alpha, the others with doubles there and exact zeros for the sliding terms.
TEST_P(Tolbin345Sets, KindsFollowTheGeometryOfTheSet)
{
    const Family& f = GetParam();
    for (int n : f.numbers) {
        SCOPED_TRACE("set " + std::to_string(n));
        const set_type& s = set_of(f, n);
        EXPECT_FALSE(s.parameters[gamma].exact());
        EXPECT_EQ(s.parameters[gamma].real(), 0.079);
        for (int j : {ISF, CtrlFlag}) {
            EXPECT_TRUE(s.parameters[j].exact()) << j;
            EXPECT_EQ(s.parameters[j].integer(), 0) << j;
        }
        const bool first_geometry = n <= 1;
        for (int j : {m0, l1, g, ODMult, PerN, r1x, rfoot, alpha})
            EXPECT_EQ(s.parameters[j].exact(), first_geometry) << j;
        if (first_geometry) {
            EXPECT_EQ(s.parameters[i0].real(), 0.21);
            EXPECT_EQ(s.parameters[EI].real(), 0.3102);
            EXPECT_EQ(s.parameters[SD].real(), 7.299999999999999);
            EXPECT_LT(s.parameters[SD].real(), 7.3); // the double next below 7.3
            EXPECT_EQ(std::nextafter(s.parameters[SD].real(), 8.0), 7.3);
            EXPECT_FALSE(s.parameters[ISFNumer].exact());
            EXPECT_FALSE(s.parameters[ISFDenom].exact());
            EXPECT_EQ(s.parameters[ISFFlag].integer(), n); // set 1: the sliding force switched on
        } else {
            for (int j : {ISFFlag, ISFNumer, ISFDenom}) {
                EXPECT_TRUE(s.parameters[j].exact()) << j;
                EXPECT_EQ(s.parameters[j].integer(), 0) << j;
            }
        }
    }
}

// Sets that the description relates: b is a with the parameters of changes changed.
void expect_same_but(const set_type& a, const set_type& b, const std::map<int, double>& changes, bool same_state)
{
    for (int j = 0; j < 25; ++j) {
        SCOPED_TRACE("parameter " + std::to_string(j));
        const auto it = changes.find(j);
        if (it == changes.end()) {
            EXPECT_EQ(b.parameters[j].exact(), a.parameters[j].exact());
            EXPECT_EQ(b.parameters[j].as_double(), a.parameters[j].as_double());
        } else {
            EXPECT_EQ(b.parameters[j].as_double(), it->second);
        }
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(b.initial_values[i].as_double() == a.initial_values[i].as_double(), same_state) << "q " << i;
}

#if MODEL_NUMBER == 3
TEST(Tolbin345Sets, Tolbin3SetsDifferAsDescribed)
{
    const Family f = families()[0];
    SCOPED_TRACE("set 1 from 0");
    expect_same_but(set_of(f, 0), set_of(f, 1), {{ISFFlag, 1}, {ISFNumer, -0.4839631693442196}, {ISFDenom, 1.707858757780747}},
                    false);
    const std::map<int, std::pair<double, double>> sd_pern = {
        {2, {10.0, 1.0}}, {3, {10.0, 1.0}}, {4, {14.0, 2.0}}, {5, {14.55, 4.0}}, {6, {14.81, 8.0}}, {7, {14.89, 1.0}}};
    for (const auto& [n, v] : sd_pern) {
        SCOPED_TRACE("set " + std::to_string(n) + " from 3");
        expect_same_but(set_of(f, 3), set_of(f, n), {{SD, v.first}, {PerN, v.second}}, n == 3);
    }
    EXPECT_FALSE(set_of(f, 2).initial_values[0].as_double() == set_of(f, 3).initial_values[0].as_double());
    // set 20: set 7 without modal damping, at rest: exact zeros but q2 (a double) and q5 (exact 10)
    {
        SCOPED_TRACE("set 20 from 7");
        const set_type& s20 = set_of(f, 20);
        expect_same_but(set_of(f, 7), s20, {{SD, 0.0}}, false);
        EXPECT_FALSE(s20.parameters[SD].exact());
        for (int i = 0; i < 12; ++i) {
            const value& v = s20.initial_values[i];
            EXPECT_EQ(v.exact(), i != 2) << i;
            EXPECT_EQ(v.as_double(), i == 2 ? 10.3383 : i == 5 ? 10.0 : 0.0) << i;
        }
    }
    // set 21: set 20 with the main body's and the leg's data exchanged
    {
        SCOPED_TRACE("set 21 from 20");
        const set_type& a = set_of(f, 20);
        const std::map<int, int> swapped = {{m0, m1}, {m1, m0}, {i0, i1}, {i1, i0}, {r0x, r1x}, {r1x, r0x}, {r0z, r1z}, {r1z, r0z}};
        std::map<int, double> changes;
        for (const auto& [j, k] : swapped)
            changes[j] = a.parameters[k].as_double();
        expect_same_but(a, set_of(f, 21), changes, true);
        EXPECT_EQ(set_of(f, 21).parameters[m0].real(), 0.0242);
        EXPECT_EQ(set_of(f, 21).parameters[r1x].real(), -0.0935);
    }
    // the controller's own two: Ctrlgamma 0.045 and CtrlKE 0.09 in every set
    for (int n : f.numbers) {
        EXPECT_EQ(set_of(f, n).parameters[ctrl_a].real(), 0.045) << n;
        EXPECT_EQ(set_of(f, n).parameters[ctrl_b].real(), 0.09) << n;
    }
    // the applied set
    const set_type& s7 = set_of(f, 7);
    EXPECT_EQ(s7.initial_values[0].real(), -0.2706082636733065);
    EXPECT_EQ(s7.initial_values[9].real(), 0.6);
    EXPECT_EQ(s7.initial_values[11].real(), 0.07778193820273373);
}

#else
TEST(Tolbin345Sets, Tolbin45SetsDifferAsDescribed)
{
    const Family f = families()[0];
    expect_same_but(set_of(f, 0), set_of(f, 1), {{ISFFlag, 1}, {ISFNumer, -0.4839631693442196}, {ISFDenom, 1.707858757780747}},
                    false);
    expect_same_but(set_of(f, 3), set_of(f, 4), {{SD, 11.98625}, {ctrl_a, 1.0}, {ctrl_b, 0.2}}, false);
    EXPECT_EQ(set_of(f, 2).parameters[i0].real(), 0.5257);
    EXPECT_EQ(set_of(f, 2).parameters[EI].real(), 0.4491);
    EXPECT_EQ(set_of(f, 3).parameters[i0].real(), 0.61374346351177);
    EXPECT_EQ(set_of(f, 3).parameters[EI].real(), 0.39193907096003);
    // only set 1 switches the sliding force on
    for (int n : f.numbers)
        EXPECT_EQ(set_of(f, n).parameters[ISFFlag].as_double(), n == 1 ? 1.0 : 0.0) << n;
    const set_type& s3 = set_of(f, 3);
    EXPECT_EQ(s3.initial_values[0].real(), -0.2726334745519226);
    EXPECT_EQ(s3.initial_values[11].real(), 0.04803292473436813);
}

#endif

// The initial states are states of stance: the foot on the ground and rolling, the slot
// closed, their rates zero (to the digits the sets carry). Not so tolbin3's sets 20 and 21,
// which start at rest with the foot about 9 above the ground and the slot open by 0.0935
// (the difference of r0x and r1x).
TEST_P(Tolbin345Sets, InitialStatesLieOnTheStanceConstraints)
{
    const Family& f = GetParam();
    for (int n : f.numbers) {
        SCOPED_TRACE("set " + std::to_string(n));
        const set_type& s = set_of(f, n);
        hopper_hand::Model model{hopper_hand::layout25(), {}};
        for (const value& v : s.parameters)
            model.p.push_back(v.as_double());
        vector<double> q, v;
        for (int i = 0; i < 6; ++i) {
            q.push_back(s.initial_values[i].as_double());
            v.push_back(s.initial_values[6 + i].as_double());
        }
        auto rate = [&](auto fn) {
            double r = 0.0;
            for (int j = 0; j < 6; ++j) {
                vector<hopper_hand::cplx> z(q.begin(), q.end());
                z[j] += hopper_hand::cplx(0.0, 1e-20);
                r += fn(z).imag() / 1e-20 * v[j];
            }
            return r;
        };
        const double footz_t = rate([&](const vector<hopper_hand::cplx>& z) { return model.footz(z); });
        const double slot_t = rate([&](const vector<hopper_hand::cplx>& z) { return model.slot(z); });
        if (f.name == "tolbin3" && n >= 20) {
            EXPECT_GT(model.footz(q), 9.0);
            EXPECT_NEAR(std::fabs(model.slot(q)), 0.0935, 1e-15);
            EXPECT_EQ(model.footx(q, v), 0.0);
            continue;
        }
        EXPECT_NEAR(model.footz(q), 0.0, 1e-7);
        EXPECT_NEAR(model.slot(q), 0.0, 1e-11);
        EXPECT_NEAR(model.footx(q, v), 0.0, 1e-7);
        EXPECT_NEAR(footz_t, 0.0, 1e-6);
        EXPECT_NEAR(slot_t, 0.0, 1e-7);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Tolbin345Sets, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Family>& info) { return info.param.name; });

} // namespace
