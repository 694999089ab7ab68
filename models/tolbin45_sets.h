// The five parameter sets of tolbin4 and tolbin5, numbered 0 to 4; each program uses the one
// its selector names. Both versions carry the same numbers; they differ in the names of the
// controller's last two parameters (tolbin4 CtrlE, CtrlK; tolbin5 CtrlVel, CtrlGain).
//
// Parameter values in index order (the order handed to the generator, so value j becomes
// Parameters(j)):
//   list 1: m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma
//   list 2: EI, LSpring, ODMult, SD, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, PerN,
//           and the controller's two: CtrlE, CtrlK (tolbin4) or CtrlVel, CtrlGain (tolbin5)
// Initial values in state-vector order: q0 .. q5, q0_t .. q5_t.
// A value without a decimal point is an exact integer, one with a decimal point a double.
#pragma once

#include "parameter_sets.h"

namespace tolbin45 {

inline constexpr std::size_t parameter_count = 25; // list 1 and list 2
inline constexpr std::size_t list1_count = 13;
inline constexpr std::size_t initial_value_count = 12;

using set_type = parameter_sets::parameter_set<parameter_count, initial_value_count>;

inline constexpr set_type sets[] = {
    // set 0: the first geometry (i0 0.21, EI 0.3102), with exact integers among its values
    {0,
     {{1, 0.21, 0.185, 0.0103, -0.068, 0.23, 0, 0.335, 1, 0, 0, 1, 0.079, 0.3102, 0.25, 1,
       7.299999999999999, 0, 0, -2.811554563734951, 2.650169031615853, 0, 1, 0.045, 0.09}},
     {{-0.2770843226811053, 3.781470037283043, 0.7585321894055638, -0.2862182136447087,
       3.748249135808366, 0.6379467564876095, -0.1597026156967996, 1.414533488020739,
       -0.4174826809856976, 1.209999999999162, 0.7719155753494727, 0.2271738696065099}}},
    // set 1: set 0 with ISFFlag 1, its own ISFNumer, ISFDenom and initial state
    {1,
     {{1, 0.21, 0.185, 0.0103, -0.068, 0.23, 0, 0.335, 1, 0, 0, 1, 0.079, 0.3102, 0.25, 1,
       7.299999999999999, 1, 0, -0.4839631693442196, 1.707858757780747, 0, 1, 0.045, 0.09}},
     {{-0.2789855470123375, 7.502698626789488, 0.7534045983791521, -0.3186543338170845,
       7.480697484607414, 0.631522476960962, -0.208644109531526, 2.104692513871461,
       -0.4194994911402255, 1.862600348966504, 1.176273985967679, 0.3880488171042469}}},
    // set 2: the second geometry, SD 10.0
    {2,
     {{1.0, 0.5257, 0.0242, 0.0048, -0.0935, 0.0492, 0.0, 0.3875, 1.0, 0.08366, 0.0, 1.0, 0.079,
       0.4491, 0.2608, 1.0, 10.0, 0, 0, 0, 0, 0, 1.0, 0.045, 0.09}},
     {{-0.2651116199662845, 6.058207194138838, 0.9482270322760932, -0.2330453642322682,
       6.043481099502781, 0.5982041890090588, -0.01923020773027317, 0.4201675176291432,
       -0.1918378372677973, 0.3554034359269493, 0.2126038241597137, 0.04340583813772839}}},
    // set 3: the third geometry, SD 10.0
    {3,
     {{1.0, 0.61374346351177, 0.02360248447205, 0.0037757257191533, -0.08, 0.0925, 0.0, 0.3875,
       1.0, 0.083661417322835, 0.0, 1.0, 0.079, 0.39193907096003, 0.26082677165354, 1.0, 10.0,
       0, 0, 0, 0, 0, 1.0, 0.045, 0.09}},
     {{-0.2726334745519226, 8.737161825993345, 0.9027867872536133, -0.2324767343033931,
       8.723081043557833, 0.5982735532585686, -0.01725310834505359, 0.4635473286530952,
       -0.1931738964876633, 0.3942341569407376, 0.2358598698888313, 0.04803292473436813}}},
    // set 4: set 3 with SD 11.98625, the controller's last two parameters 1.0 and 0.2
    {4,
     {{1.0, 0.61374346351177, 0.02360248447205, 0.0037757257191533, -0.08, 0.0925, 0.0, 0.3875,
       1.0, 0.083661417322835, 0.0, 1.0, 0.079, 0.39193907096003, 0.26082677165354, 1.0,
       11.98625, 0, 0, 0, 0, 0, 1.0, 1.0, 0.2}},
     {{-0.2758830061930304, 3.5340973572107, 0.9053923009780404, -0.1890642464190454,
       3.5016190153816, 0.6030763770268502, -0.02278084819151346, 0.6378366722544531,
       -0.2105966200897547, 0.5576707550759071, 0.336318058545006, 0.05542682358342253}}},
};

} // namespace tolbin45
