// What tolbin2 declares, written out from its model description for the tests: the names and
// values of its selected parameter set (set 10), the map and the printable columns.
#pragma once

#include <string>
#include <vector>

namespace tolbin2_expected {

// One declared value: an exact integer or a floating-point number.
struct Entry {
    std::string name;
    bool exact;
    double value;
};

// Set 10 in index order: Parameters(j) is entry j.
inline const std::vector<Entry> set10_parameters = {
    {"m0", false, 1.0},        {"i0", false, 0.5257},     {"m1", false, 0.0242},
    {"i1", false, 0.0048},     {"r0x", false, -0.0935},   {"r0z", false, 0.0492},
    {"r1x", false, 0.0},       {"r1z", false, 0.3875},    {"l1", false, 1.0},
    {"rfoot", false, 0.08366}, {"alpha", false, 0.0},     {"g", false, 1.0},
    {"gamma", false, 0.079},   {"EI", false, 0.4491},     {"LSpring", false, 0.2608},
    {"ODMult", false, 1.0},    {"SD", false, 10.0},       {"ISFFlag", true, 0},
    {"ISF", true, 0},          {"ISFNumer", true, 0},     {"ISFDenom", true, 0},
    {"CtrlFlag", true, 0},     {"CtrlGain", false, 10.0}, {"Ctrlgamma", false, 0.045},
    {"CtrlKE", false, 0.09}};

// Set 10's initial values in state-vector order.
inline const std::vector<Entry> set10_initial_values = {
    {"q0", false, -0.2651116199662845},    {"q1", false, 6.058207194138838},
    {"q2", false, 0.9482270322760932},     {"q3", false, -0.2330453642322682},
    {"q4", false, 6.043481099502781},      {"q5", false, 0.5982041890090588},
    {"q0_t", false, -0.01923020773027317}, {"q1_t", false, 0.4201675176291432},
    {"q2_t", false, -0.1918378372677973},  {"q3_t", false, 0.3554034359269493},
    {"q4_t", false, 0.2126038241597137},   {"q5_t", false, 0.04340583813772839}};

// The names of entries, in order.
inline std::vector<std::string> names(const std::vector<Entry>& entries)
{
    std::vector<std::string> n;
    for (const Entry& e : entries)
        n.push_back(e.name);
    return n;
}

// Parameter indices (the order of set 10 above).
enum Par {
    m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma_, EI, LSpring, ODMult, SD,
    ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, CtrlGain, Ctrlgamma, CtrlKE, NPar
};

} // namespace tolbin2_expected
