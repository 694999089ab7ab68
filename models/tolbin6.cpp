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

int main(int argc, char** argv)
{
    model_program_help(argc, argv);
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005, {shell_script::current, source_registration::none});

    // Parameters: the position in this list is the index in Parameters(*).
    symbol m0("m0", "m0");                   // mass of the main body
    symbol i0("i0", "i0");                   // pitch inertia of the main body
    symbol m1("m1", "m1");                   // mass of the leg
    symbol i1("i1", "i1");                   // pitch inertia of the leg
    symbol r0x("r0x", "r0x");                // attachment point on the main body, x; slot offset
    symbol r0z("r0z", "r0z");                // attachment point on the main body, z
    symbol r1x("r1x", "r1x");                // attachment point on the leg, x
    symbol r1z("r1z", "r1z");                // attachment point on the leg, z
    symbol l1("l1", "l1");                   // attachment point of the leg to the foot sole
    symbol rfoot("rfoot", "rfoot");          // radius of the rolling foot
    symbol alpha("alpha", "alpha");          // rest angle of the leaf spring
    symbol g("g", "g");                      // magnitude of gravity
    symbol gamma("gamma", "gamma");          // slope angle
    symbol EI("EI", "EI");                   // bending stiffness of the leaf spring
    symbol LSpring("LSpring", "LSpring");    // length of the leaf spring
    symbol ODMult("ODMult", "ODMult");       // multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");                   // modal damping coefficient
    symbol c1("c1", "c1");                   // first principal damping coefficient
    symbol c2("c2", "c2");                   // second principal damping coefficient
    symbol c3("c3", "c3");                   // angle of the principal damping axes
    symbol ISFFlag("ISFFlag", "ISFFlag");    // sliding-force flag
    symbol ISF("ISF", "ISF");                // sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer"); // its numerator
    symbol ISFDenom("ISFDenom", "ISFDenom"); // its denominator
    symbol CtrlFlag("CtrlFlag", "CtrlFlag"); // map iterations under launch control
    symbol PerN("PerN", "PerN");             // section at every PerN-th impact
    symbol CtrlVel("CtrlVel", "CtrlVel");    // target forward speed of the launch control
    symbol CtrlGain("CtrlGain", "CtrlGain"); // gain of the launch control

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
