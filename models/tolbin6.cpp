// tolbin6: planar hopping robot, version 6, the first declared parameter by parameter. Main
// body and leg joined by a slot and a leaf spring, rolling foot, contact states stance /
// freefall / sliding.
//
// What sets this version apart: 28 parameters (no SlopeFlag); the leaf spring damped by
// R^T diag(c1, c2) R, the coefficients unsquared and the matrix not printed; modal damping
// SD = 10.0 on the stiffer spring mode; no slope deviation and no RealTime.
// Geometry, mechanics, events and the shared function texts come from hopper_common.h.
//
// The declaration order fixes the parameter indices, the order of the initial values, the
// function registry and so the generated files; do not reorder.

#include "hopper_common.h"
#include "Hybrid_Code_Generator.h"

using GiNaC::lst;
using GiNaC::symbol;

namespace {

// Returns true; the countdown of CtrlFlag at impacts is switched off by its leading false.
const char* const controller_text =
    "if(false && Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     "
    "if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     return(true);";

} // namespace

int main()
{
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005, library_variant::tolbin6);

    // Parameters: the position in this list is the index in Parameters(*).
    symbol m0("m0", "m0");                   //  0 mass of the main body
    symbol i0("i0", "i0");                   //  1 pitch inertia of the main body
    symbol m1("m1", "m1");                   //  2 mass of the leg
    symbol i1("i1", "i1");                   //  3 pitch inertia of the leg
    symbol r0x("r0x", "r0x");                //  4 attachment point on the main body, x; slot offset
    symbol r0z("r0z", "r0z");                //  5 attachment point on the main body, z
    symbol r1x("r1x", "r1x");                //  6 attachment point on the leg, x
    symbol r1z("r1z", "r1z");                //  7 attachment point on the leg, z
    symbol l1("l1", "l1");                   //  8 attachment point of the leg to the foot sole
    symbol rfoot("rfoot", "rfoot");          //  9 radius of the rolling foot
    symbol alpha("alpha", "alpha");          // 10 rest angle of the leaf spring
    symbol g("g", "g");                      // 11 magnitude of gravity
    symbol gamma("gamma", "gamma");          // 12 slope angle
    symbol EI("EI", "EI");                   // 13 bending stiffness of the leaf spring
    symbol LSpring("LSpring", "LSpring");    // 14 length of the leaf spring
    symbol ODMult("ODMult", "ODMult");       // 15 multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");                   // 16 modal damping coefficient
    symbol c1("c1", "c1");                   // 17 first principal damping coefficient
    symbol c2("c2", "c2");                   // 18 second principal damping coefficient
    symbol c3("c3", "c3");                   // 19 angle of the principal damping axes
    symbol ISFFlag("ISFFlag", "ISFFlag");    // 20 sliding-force flag
    symbol ISF("ISF", "ISF");                // 21 sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer"); // 22 its numerator
    symbol ISFDenom("ISFDenom", "ISFDenom"); // 23 its denominator
    symbol CtrlFlag("CtrlFlag", "CtrlFlag"); // 24 map iterations under launch control
    symbol PerN("PerN", "PerN");             // 25 section at every PerN-th impact
    symbol CtrlVel("CtrlVel", "CtrlVel");    // 26 target forward speed of the launch control
    symbol CtrlGain("CtrlGain", "CtrlGain"); // 27 gain of the launch control

    // Values with a decimal point are floating-point numbers; the sliding-force terms and
    // CtrlFlag are exact zeros.
    hopper::add_parameters(eom, lst{m0 == 1.0,
                                    i0 == 0.61374346351177,
                                    m1 == 0.02360248447205,
                                    i1 == 0.0037757257191533,
                                    r0x == -0.08,
                                    r0z == 0.0925,
                                    r1x == 0.0,
                                    r1z == 0.3875,
                                    l1 == 1.0,
                                    rfoot == 0.083661417322835,
                                    alpha == 0.0,
                                    g == 1.0,
                                    gamma == 0.079,
                                    EI == 0.39193907096003,
                                    LSpring == 0.26082677165354,
                                    ODMult == 1.0,
                                    SD == 10.0,
                                    c1 == 1.0,
                                    c2 == 1.0,
                                    c3 == 0.0,
                                    ISFFlag == 0,
                                    ISF == 0,
                                    ISFNumer == 0,
                                    ISFDenom == 0,
                                    CtrlFlag == 0,
                                    PerN == 1.0,
                                    CtrlVel == 0.045,
                                    CtrlGain == 0.09});
    hopper::add_variables(eom, hopper::initial_values());
    eom.Set_Poincare_Map(hopper::poincare_section());

    // bodies, spring with the damping R^T diag(c1, c2) R (not printed), gravity,
    // constraints, initial state stance
    const hopper::mechanics mech = hopper::declare_damped_mechanics(
        eom, {m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma, EI, LSpring, ODMult},
        {c1, c2, c3}, hopper::damping_form::plain, false);

    // User functions, Map_Function first and add_isf last.
    hopper::add_map_function(eom);
    eom.Add_Function<char const*>("inline bool", "Controller", "", controller_text);
    hopper::add_printables(eom, mech.geo, false);
    eom.Add_OnTheFly_Force<char const*>("inline void", "launchcontrol(InVec)", "dcovector InVec",
                                        hopper::texts::launchcontrol_map_count);
    hopper::add_common_tail(eom, mech, hopper::texts::add_nmdamp_always);

    // touch-down, lift-off, end of sliding
    hopper::add_events(eom);

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
